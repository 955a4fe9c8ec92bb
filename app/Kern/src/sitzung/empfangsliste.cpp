/*
 * Keeps the list of file transfers shown to the user and words their progress. Events enter
 * through aufnehmen, which finds the matching open entry by name, newest first, or appends a new
 * one; versandBeginnt adds an entry for a send started here. On the way messen smooths the byte
 * rate, from which restSekunden and zusatz derive the remaining time and the status line. Entries
 * stand in order of arrival, and anhaengen drops the oldest beyond hoechstzahl.
 */
#include "kern/empfangsliste.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace telvarin::kern {

namespace {

// Sizes in the program's language whatever the process's locale ("2,5 MB", as the other figures
// on the screens write their decimals): the C locale's "2.5 MB" stood beside "84,5 s".
QString groesse(std::uint64_t n) {
  static const QLocale deutsch(QLocale::German, QLocale::Germany);
  if (n < 1000) return deutsch.toString(static_cast<qulonglong>(n)) + QStringLiteral(" Byte");
  static constexpr const char* einheiten[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double wert = static_cast<double>(n) / 1000;
  std::size_t i = 0;
  // The limit is 999.95 because one decimal would round anything above it to "1000,0". So 999950
  // bytes become 999.95 kB, are divided once more and show as "1,0 MB".
  while (wert >= 999.95 && i + 1 < std::size(einheiten)) {
    wert /= 1000;
    ++i;
  }
  return deutsch.toString(wert, 'f', 1) + u' ' + QLatin1String(einheiten[i]);
}

// The newest entry that satisfies the test, or nullptr.
template <class Test>
Uebertragung* neuestes(std::vector<Uebertragung>& eintraege, Test&& test) {
  // New entries go to the back, so searching from the back finds the newest.
  const auto it = std::find_if(eintraege.rbegin(), eintraege.rend(), test);
  return it == eintraege.rend() ? nullptr : &*it;
}

// Names compare by canonical equivalence: a composed and a decomposed umlaut name the same file.
bool gleicherName(const QString& a, const QString& b) {
  return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Reports closer than this only move the bytes; the rate waits for a longer stretch.
constexpr std::chrono::milliseconds messabstand{200};
// Weight of the newest stretch in the smoothed rate.
constexpr double neuesGewicht = 0.4;

// A new byte count at jetzt: the rate over the stretch since the last measuring point.
void messen(Uebertragung& u, std::uint64_t bytes, std::chrono::steady_clock::time_point jetzt) {
  // The first report, or a count that went backwards, only sets a new measuring point; subtracting
  // would wrap around in the unsigned type.
  if (u.messzeit == std::chrono::steady_clock::time_point{} || bytes < u.messbytes) {
    u.messzeit = jetzt;
    u.messbytes = bytes;
    return;
  }
  // The measuring point stays where it is, so short stretches add up. With reports every 50 ms the
  // rate is worked out at each fourth one.
  if (jetzt - u.messzeit < messabstand) return;
  const double sekunden = std::chrono::duration<double>(jetzt - u.messzeit).count();
  const double strecke = static_cast<double>(bytes - u.messbytes) / sekunden;
  // The first stretch is taken as it is, later ones are blended: an old rate of 1000000 and a new
  // stretch at 2000000 give 600000 + 800000 = 1400000 bytes per second.
  u.rate = u.rate > 0 ? (1 - neuesGewicht) * u.rate + neuesGewicht * strecke : strecke;
  u.messzeit = jetzt;
  u.messbytes = bytes;
}

// "12 s", "4 min", "1 h 05 min": rounded up, so that "0 s" never shows while bytes are missing.
QString dauer(std::int64_t sekunden) {
  if (sekunden < 60) return QString::number(sekunden) + QStringLiteral(" s");
  // Adding 59 rounds up: 61 s gives 120 / 60 = 2 min, and 3541 s gives 60 minutes, shown as "1 h
  // 00 min".
  const std::int64_t minuten = (sekunden + 59) / 60;
  if (minuten < 60) return QString::number(minuten) + QStringLiteral(" min");
  return QString::number(minuten / 60) + QStringLiteral(" h ") +
         QStringLiteral("%1").arg(minuten % 60, 2, 10, QChar(u'0')) + QStringLiteral(" min");
}

}  // namespace

bool Uebertragung::offen() const { return phase == Dateiphase::beginnt || phase == Dateiphase::fortschritt; }

std::optional<std::int64_t> Uebertragung::restSekunden() const {
  if (rate <= 0 || gesamt == 0 || !offen()) return std::nullopt;
  // More bytes than announced count as nothing left; the plain unsigned difference would wrap to a
  // huge number.
  const std::uint64_t rest = gesamt > bytes ? gesamt - bytes : 0;
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(rest) / rate));
}

QString Uebertragung::zusatz() const {
  // A reason takes precedence over the phase, so a failed entry shows why it failed.
  if (!grund.isEmpty()) return grundText(grund);
  switch (phase) {
    case Dateiphase::beginnt:
    case Dateiphase::fortschritt: {
      QString text = gesamt != 0 ? groesse(bytes) + QStringLiteral(" von ") + groesse(gesamt)
                                 : groesse(bytes) + QStringLiteral(" — Größe noch unbekannt");
      if (rate > 0) {
        text += QStringLiteral(" · ") + groesse(static_cast<std::uint64_t>(rate)) + QStringLiteral("/s");
        // The total may still be unknown here; then the rate is shown without a remaining time.
        if (const auto rest = restSekunden()) text += QStringLiteral(" · noch ") + dauer(*rest);
      }
      return text;
    }
    case Dateiphase::empfangen: return groesse(bytes) + QStringLiteral(" empfangen");
    case Dateiphase::gesendet:
      // Below 1 the figure counts as not reported and is left out.
      if (mbitS >= 1) {
        return groesse(bytes) + QStringLiteral(" gesendet, ") + QString::number(mbitS) + QStringLiteral(" Mbit/s");
      }
      return groesse(bytes) + QStringLiteral(" gesendet");
    // Reached only when the refusal carried no reason.
    case Dateiphase::abgelehnt: return QStringLiteral("abgebrochen");
  }
  return {};
}

QString Uebertragung::grundText(const QString& code) {
  if (code == u"mtu_zu_klein") {
    return QStringLiteral("Dateiübertragung über diese Verbindung nicht möglich (kleine MTU).");
  }
  if (code == u"zu_gross") return QStringLiteral("Die Datei ist größer, als diese Verbindung annimmt.");
  if (code == u"kein_platz") return QStringLiteral("Auf der Platte ist nicht genug Platz für diese Datei.");
  if (code == u"zu_viele") {
    return QStringLiteral("Es laufen schon zu viele Übertragungen — eine muss erst fertig werden.");
  }
  if (code == u"kein_ordner") return QStringLiteral("Der Empfangsordner ließ sich nicht anlegen.");
  if (code == u"nicht_anlegbar") {
    return QStringLiteral("Im Empfangsordner ließ sich keine Datei mit diesem Namen anlegen.");
  }
  if (code == u"kopf_unplausibel") return QStringLiteral("Die Gegenstelle hat die Übertragung falsch angekündigt.");
  if (code == u"pruefsumme" || code == u"luecke" || code == u"groesse" || code == u"chunks" ||
      code == u"nicht_bestaetigt") {
    return QStringLiteral("Die Datei kam nicht unversehrt an und wurde verworfen.");
  }
  if (code == u"ueber_groesse") {
    return QStringLiteral("Die Gegenstelle schickte mehr, als sie angekündigt hatte — die Datei wurde verworfen.");
  }
  if (code == u"zeitlimit" || code == u"keine_quittung") {
    return QStringLiteral("Die Übertragung kam zu lange nicht weiter und wurde beendet.");
  }
  if (code == u"verbindung_weg") return QStringLiteral("Die Verbindung brach ab, bevor die Datei ganz ankam.");
  if (code == u"nicht_sendbar" || code == u"kanal_zu") {
    return QStringLiteral("Die Verbindung nahm die Datei nicht mehr an — die Übertragung wurde beendet.");
  }
  if (code == u"nicht_lesbar") return QStringLiteral("Die Datei ließ sich auf diesem Rechner nicht lesen.");
  if (code == u"schreibfehler") return QStringLiteral("Die Datei ließ sich im Empfangsordner nicht schreiben.");
  if (code == u"doppelter_kopf") {
    return QStringLiteral("Die Gegenstelle kündigte dieselbe Übertragung zweimal an — sie wurde verworfen.");
  }
  // An unknown code is shown as it is, so a new reason from the core does not vanish.
  return QStringLiteral("Abgebrochen: ") + code;
}

void Empfangsliste::anhaengen(Uebertragung u) {
  // The id is given here, whatever the caller filled in.
  u.id = QUuid::createUuid();
  eintraege.push_back(std::move(u));
  if (eintraege.size() > hoechstzahl) {
    // Removes from the front whether or not those entries are still open. Erasing moves the
    // others, so pointers from neuestes do not survive a call to anhaengen.
    eintraege.erase(eintraege.begin(), eintraege.end() - static_cast<std::ptrdiff_t>(hoechstzahl));
  }
}

QUuid Empfangsliste::versandBeginnt(const QString& name, std::uint64_t gesamt, Zeitpunkt jetzt) {
  Uebertragung u;
  u.name = name;
  u.richtung = Uebertragungsrichtung::versand;
  u.phase = Dateiphase::beginnt;
  u.gesamt = gesamt;
  // Sets the measuring point at the start, so the first progress report can already yield a rate.
  messen(u, 0, jetzt);
  anhaengen(std::move(u));
  // The new entry is last, as anhaengen only trims at the front.
  return eintraege.back().id;
}

void Empfangsliste::aufnehmen(const Dateiereignis& e, Zeitpunkt jetzt) {
  switch (e.phase) {
    case Dateiphase::beginnt: {
      Uebertragung u;
      u.name = e.name;
      u.gesamt = e.gesamt;
      messen(u, 0, jetzt);
      anhaengen(std::move(u));
      return;
    }
    case Dateiphase::fortschritt: {
      // Direction is not compared for progress: the newest open entry of that name takes the
      // report, sent or received.
      const auto offenGleich = [&](const Uebertragung& x) { return x.offen() && gleicherName(x.name, e.name); };
      if (auto* u = neuestes(eintraege, offenGleich)) {
        u->phase = Dateiphase::fortschritt;
        messen(*u, e.bytes, jetzt);
        u->bytes = e.bytes;
        // A report without a total must not wipe out one already known.
        if (e.gesamt != 0) u->gesamt = e.gesamt;
        return;
      }
      // Progress for a transfer whose start was not seen opens its own entry.
      Uebertragung u;
      u.name = e.name;
      u.phase = Dateiphase::fortschritt;
      u.bytes = e.bytes;
      u.gesamt = e.gesamt;
      messen(u, e.bytes, jetzt);
      anhaengen(std::move(u));
      return;
    }
    case Dateiphase::empfangen:
    case Dateiphase::gesendet: {
      const auto richtung =
          e.phase == Dateiphase::empfangen ? Uebertragungsrichtung::empfang : Uebertragungsrichtung::versand;
      // Keeps the total from falling below the bytes: gesamt 0 with 8192 bytes gives 8192.
      const std::uint64_t gesamt = std::max(e.gesamt, e.bytes);
      if (auto* u = neuestes(eintraege, [&](const Uebertragung& x) {
            // Here the phase tells the direction, so a finished receipt does not close a send of
            // the same name.
            return x.offen() && gleicherName(x.name, e.name) && x.richtung == richtung;
          })) {
        u->phase = e.phase;
        u->bytes = e.bytes;
        u->gesamt = gesamt;
        // Fields the event leaves empty keep what the entry already holds.
        if (!e.zielName.isEmpty()) u->zielName = e.zielName;
        if (!e.sha8.isEmpty()) u->sha8 = e.sha8;
        if (e.mbitS >= 1) u->mbitS = e.mbitS;
        return;
      }
      // An end without an open entry is added as already finished; the leading empty id is filled
      // in by anhaengen.
      anhaengen(Uebertragung{{}, e.name, richtung, e.phase, e.bytes, gesamt, e.zielName, e.sha8, {}, e.mbitS});
      return;
    }
    case Dateiphase::abgelehnt: {
      // The core names the failed transfer where it knows it: that entry fails, not merely the
      // newest one that runs.
      auto* offen = e.name.isEmpty() ? nullptr : neuestes(eintraege, [&](const Uebertragung& x) {
        return x.offen() && gleicherName(x.name, e.name);
      });
      // With no name, or one that fits no open entry, the newest open transfer takes the failure.
      if (!offen) offen = neuestes(eintraege, [](const Uebertragung& x) { return x.offen(); });
      if (offen) {
        offen->phase = Dateiphase::abgelehnt;
        offen->grund = e.grund;
        return;
      }
      // Nothing is open, so the failure gets an entry of its own, listed as a send.
      Uebertragung u;
      u.name = e.name;
      u.richtung = Uebertragungsrichtung::versand;
      u.phase = Dateiphase::abgelehnt;
      u.grund = e.grund;
      anhaengen(std::move(u));
      return;
    }
  }
}

std::vector<Uebertragung> Empfangsliste::offene() const {
  std::vector<Uebertragung> liste;
  std::copy_if(eintraege.begin(), eintraege.end(), std::back_inserter(liste),
               [](const Uebertragung& u) { return u.offen(); });
  return liste;
}

}  // namespace telvarin::kern
