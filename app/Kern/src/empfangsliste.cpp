/*
 * Keeps a bounded list of file transfers up to date from incoming events and turns entries into
 * German text for the user. aufnehmen() finds the entry an event belongs to chiefly by name, the
 * newest match first, and appends a new one when nothing fits. An entry is open while it begins or
 * progresses; once received, sent or refused it is no longer matched, so later events leave it
 * alone. New entries pass through anhaengen(), which gives them an id and keeps the list within
 * its limit.
 */
#include "kern/empfangsliste.hpp"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace telvarin::kern {

namespace {

// The size is capped at the largest qint64 before the cast, since a greater value would turn
// negative. SI units count in thousands: 1500000 bytes show as 1.5 MB, with the decimal sign of
// the default locale.
QString groesse(std::uint64_t n) {
  const auto begrenzt = static_cast<qint64>(std::min<std::uint64_t>(n, std::numeric_limits<qint64>::max()));
  return QLocale().formattedDataSize(begrenzt, 1, QLocale::DataSizeSIFormat);
}

// The newest entry that satisfies the test, or nullptr.
template <class Test>
Uebertragung* neuestes(std::vector<Uebertragung>& eintraege, Test&& test) {
  // The pointer goes into the vector, so it holds only until the next anhaengen().
  const auto it = std::find_if(eintraege.rbegin(), eintraege.rend(), test);
  return it == eintraege.rend() ? nullptr : &*it;
}

// Names compare by canonical equivalence: a composed and a decomposed umlaut name the same file.
bool gleicherName(const QString& a, const QString& b) {
  return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

}  // namespace

bool Uebertragung::offen() const { return phase == Dateiphase::beginnt || phase == Dateiphase::fortschritt; }

QString Uebertragung::zusatz() const {
  if (!grund.isEmpty()) return grundText(grund);
  switch (phase) {
    case Dateiphase::beginnt:
    case Dateiphase::fortschritt:
      // A total of 0 stands for a size not yet known.
      if (gesamt != 0) return groesse(bytes) + QStringLiteral(" von ") + groesse(gesamt);
      return groesse(bytes) + QStringLiteral(" — Größe noch unbekannt");
    case Dateiphase::empfangen: return groesse(bytes) + QStringLiteral(" empfangen");
    case Dateiphase::gesendet:
      if (mbitS >= 1) {
        return groesse(bytes) + QStringLiteral(" gesendet, ") + QString::number(mbitS) + QStringLiteral(" Mbit/s");
      }
      return groesse(bytes) + QStringLiteral(" gesendet");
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
  // A code without a sentence of its own is shown verbatim, so it is not lost.
  return QStringLiteral("Abgebrochen: ") + code;
}

// Trimming takes from the front, where the oldest entries stand, whether or not they are still
// open. The new entry stays at the back, which versandBeginnt() relies on when it reads the id
// there.
void Empfangsliste::anhaengen(Uebertragung u) {
  u.id = QUuid::createUuid();
  eintraege.push_back(std::move(u));
  if (eintraege.size() > hoechstzahl) {
    eintraege.erase(eintraege.begin(), eintraege.end() - static_cast<std::ptrdiff_t>(hoechstzahl));
  }
}

QUuid Empfangsliste::versandBeginnt(const QString& name, std::uint64_t gesamt) {
  Uebertragung u;
  u.name = name;
  u.richtung = Uebertragungsrichtung::versand;
  u.phase = Dateiphase::beginnt;
  u.gesamt = gesamt;
  anhaengen(std::move(u));
  return eintraege.back().id;
}

void Empfangsliste::aufnehmen(const Dateiereignis& e) {
  switch (e.phase) {
    case Dateiphase::beginnt: {
      Uebertragung u;
      u.name = e.name;
      u.gesamt = e.gesamt;
      anhaengen(std::move(u));
      return;
    }
    case Dateiphase::fortschritt: {
      // Name and open state decide; the direction is not compared here, unlike at completion.
      const auto offenGleich = [&](const Uebertragung& x) { return x.offen() && gleicherName(x.name, e.name); };
      if (auto* u = neuestes(eintraege, offenGleich)) {
        u->phase = Dateiphase::fortschritt;
        u->bytes = e.bytes;
        // A total of 0 must not wipe out one that is already known.
        if (e.gesamt != 0) u->gesamt = e.gesamt;
        return;
      }
      Uebertragung u;
      u.name = e.name;
      u.phase = Dateiphase::fortschritt;
      u.bytes = e.bytes;
      u.gesamt = e.gesamt;
      anhaengen(std::move(u));
      return;
    }
    case Dateiphase::empfangen:
    case Dateiphase::gesendet: {
      const auto richtung =
          e.phase == Dateiphase::empfangen ? Uebertragungsrichtung::empfang : Uebertragungsrichtung::versand;
      // The total never falls below the bytes moved: an event with 700 bytes and total 0 stores
      // 700 for both.
      const std::uint64_t gesamt = std::max(e.gesamt, e.bytes);
      // The direction must match too, so that a file received does not close the entry of one
      // being sent under the same name.
      if (auto* u = neuestes(eintraege, [&](const Uebertragung& x) {
            return x.offen() && gleicherName(x.name, e.name) && x.richtung == richtung;
          })) {
        u->phase = e.phase;
        u->bytes = e.bytes;
        u->gesamt = gesamt;
        if (!e.zielName.isEmpty()) u->zielName = e.zielName;
        if (!e.sha8.isEmpty()) u->sha8 = e.sha8;
        if (e.mbitS >= 1) u->mbitS = e.mbitS;
        return;
      }
      // The values follow the member order of Uebertragung; the first empty braces are the id,
      // which anhaengen() sets, the second the reason.
      anhaengen(Uebertragung{{}, e.name, richtung, e.phase, e.bytes, gesamt, e.zielName, e.sha8, {}, e.mbitS});
      return;
    }
    case Dateiphase::abgelehnt: {
      // The core names the failed transfer where it knows it: that entry fails, not merely the
      // newest one that runs.
      auto* offen = e.name.isEmpty() ? nullptr : neuestes(eintraege, [&](const Uebertragung& x) {
        return x.offen() && gleicherName(x.name, e.name);
      });
      // Without a name, or when no open entry bears it, the failure goes to the newest open
      // transfer of any name.
      if (!offen) offen = neuestes(eintraege, [](const Uebertragung& x) { return x.offen(); });
      if (offen) {
        offen->phase = Dateiphase::abgelehnt;
        offen->grund = e.grund;
        return;
      }
      // With nothing open, the refusal gets an entry of its own, counted as sending.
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
