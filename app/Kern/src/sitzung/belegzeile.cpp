/*
 * Turns the core's text lines into typed findings. A line is a leading tag followed by key=value
 * fields split by spaces; wert picks out one field, and zahlenfeld and ganzzahlfeld turn it into a
 * number. The function lesen tries the known forms one after another and returns the first that
 * fits, or monostate. Beside it stand a masker for one-time codes and the texts shown for timeouts
 * and an unreachable relay server.
 */
#include "kern/belegzeile.hpp"

#include <QRegularExpression>

#include "zeichen.hpp"

#include <QByteArray>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <memory>

namespace telvarin::kern::Belegzeile {

namespace {

// strtod in the C locale whatever locale Qt has set for the process.
std::optional<double> gleitzahl(const QString& text) {
  // strtod skips leading blanks and would read an empty text as 0 with the end check below still
  // passing, so both are turned away first.
  if (text.isEmpty() || text.front().isSpace()) return std::nullopt;
  struct Freigabe {
    void operator()(locale_t l) const { freelocale(l); }
  };
  // Built once on first use and kept until the process ends; a failed newlocale makes every number
  // unreadable.
  static const std::unique_ptr<std::remove_pointer_t<locale_t>, Freigabe> c(newlocale(LC_ALL_MASK, "C", nullptr));
  if (!c) return std::nullopt;
  const QByteArray bytes = text.toUtf8();
  char* ende = nullptr;
  const double d = strtod_l(bytes.constData(), &ende, c.get());
  // The whole text must be used up: "30.1" passes, "30.1x" does not.
  if (ende != bytes.constData() + bytes.size()) return std::nullopt;
  return d;
}

std::optional<std::int64_t> ganzzahlfeld(const QString& zeile, const QString& schluessel) {
  const auto w = wert(zeile, schluessel);
  if (!w) return std::nullopt;
  return zeichen::ganzzahl(*w);
}

}  // namespace

std::optional<QString> wert(const QString& zeile, const QString& schluessel) {
  // The "=" belongs to the prefix, so looking for "fps" does not hit "fps_max=3". The first
  // matching field wins, and "fps=" gives an empty string, not nullopt.
  const QString anfang = schluessel + u'=';
  for (QStringView stueck : QStringView(zeile).split(u' ', Qt::SkipEmptyParts)) {
    if (stueck.startsWith(anfang)) return stueck.mid(anfang.size()).toString();
  }
  return std::nullopt;
}

Zahlenfeld zahlenfeld(const QString& zeile, const QString& schluessel) {
  const auto w = wert(zeile, schluessel);
  if (!w) return Zahlenfeld::ohne(Zahlenfeld::Art::fehlt);
  if (*w == u"-") return Zahlenfeld::ohne(Zahlenfeld::Art::strich);
  if (const auto z = gleitzahl(*w)) return Zahlenfeld::mit(*z);
  // Text that is no number is treated like a missing field; only a bare "-" counts as strich.
  return Zahlenfeld::ohne(Zahlenfeld::Art::fehlt);
}

std::optional<std::int64_t> ersteZahl(const QString& text) {
  // Works on whole code points, so digits beyond the 16-bit range are not split. In "noch 12 von
  // 40" the run is "12"; ganzzahl then decides whether it is a valid number.
  const QList<uint> punkte = text.toUcs4();
  qsizetype i = 0;
  while (i < punkte.size() && !QChar::isNumber(char32_t(punkte[i]))) ++i;
  if (i == punkte.size()) return std::nullopt;
  qsizetype ende = i;
  while (ende < punkte.size() && QChar::isNumber(char32_t(punkte[ende]))) ++ende;
  const QString lauf = QString::fromUcs4(reinterpret_cast<const char32_t*>(punkte.constData()) + i, ende - i);
  return zeichen::ganzzahl(lauf);
}

// Replaces the value after "einmalcode=" by its length, so a line can be shown without the code. A
// value that zerlegen splits into 6 parts becomes "<6 Zeichen>", and the rest of the line stays.
QString ohneGeheimnis(const QString& zeile) {
  static const QString schluessel = QStringLiteral("einmalcode=");
  const qsizetype stelle = zeile.indexOf(schluessel);
  if (stelle < 0) return zeile;
  const qsizetype anfang = stelle + schluessel.size();
  qsizetype ende = anfang;
  while (ende < zeile.size()) {
    char32_t c = zeile[ende].unicode();
    qsizetype breite = 1;
    // A surrogate pair is joined for the blank test and stepped over as one, so the cut cannot
    // fall inside a character.
    if (zeile[ende].isHighSurrogate() && ende + 1 < zeile.size() && zeile[ende + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(zeile[ende], zeile[ende + 1]);
      breite = 2;
    }
    if (zeichen::istLeerraum(c)) break;
    ende += breite;
  }
  // With no value after the key there is nothing to hide.
  if (ende == anfang) return zeile;
  const qsizetype n = zeichen::zerlegen(zeile.mid(anfang, ende - anfang)).size();
  return zeile.left(anfang) + u'<' + QString::number(n) + QStringLiteral(" Zeichen>") + zeile.mid(ende);
}

std::optional<std::int64_t> gesperrtSekunden(const QString& zeile) {
  if (!zeile.startsWith(QStringLiteral("ZUGANG gesperrt_s="))) return std::nullopt;
  return ganzzahlfeld(zeile, QStringLiteral("gesperrt_s"));
}

std::optional<EmpfaengerZwischenstand> empfaengerZwischenstand(const QString& zeile) {
  if (!zeile.startsWith(QStringLiteral("EMPFAENGER-ZWISCHENSTAND "))) return std::nullopt;
  EmpfaengerZwischenstand stand;
  // A figure the core has not got yet is "-"; a missing or garbled field spoils the line.
  for (auto [schluessel, ziel] :
       {std::pair{QStringLiteral("fps"), &stand.fps}, std::pair{QStringLiteral("lat_med_ms"), &stand.latMedMs}}) {
    const Zahlenfeld f = zahlenfeld(zeile, schluessel);
    if (f.art == Zahlenfeld::Art::fehlt) return std::nullopt;
    // For "-" the member keeps its default and the line still counts.
    if (f.art == Zahlenfeld::Art::zahl) *ziel = f.zahl;
  }
  const Zahlenfeld dauer = zahlenfeld(zeile, QStringLiteral("dauer_s"));
  // Unlike the two figures above, the duration must be a real number; "-" spoils the line here.
  if (dauer.art != Zahlenfeld::Art::zahl) return std::nullopt;
  stand.dauerS = dauer.zahl;
  const auto decoded = ganzzahlfeld(zeile, QStringLiteral("decoded"));
  if (!decoded) return std::nullopt;
  stand.decoded = *decoded;
  return stand;
}

std::optional<HostZwischenstand> hostZwischenstand(const QString& zeile) {
  if (!zeile.startsWith(QStringLiteral("HOST-ZWISCHENSTAND "))) return std::nullopt;
  const auto injizierte = ganzzahlfeld(zeile, QStringLiteral("injizierte"));
  const auto getippt = ganzzahlfeld(zeile, QStringLiteral("zeichen"));
  if (!injizierte || !getippt) return std::nullopt;
  return HostZwischenstand{*injizierte, *getippt};
}

std::optional<Zwischenablagemodus> zwischenablageModus(const QString& zeile) {
  // The core reports its own mode and the peer's with different prefixes; the flag keeps them
  // apart in the result.
  const bool gegenstelle = zeile.startsWith(QStringLiteral("ZWISCHENABLAGE gegenstelle modus="));
  if (!gegenstelle && !zeile.startsWith(QStringLiteral("ZWISCHENABLAGE modus="))) return std::nullopt;
  const auto modus = wert(zeile, QStringLiteral("modus"));
  // Any other word rejects the line rather than being read as off.
  if (!modus || (*modus != u"an" && *modus != u"aus")) return std::nullopt;
  return Zwischenablagemodus{*modus == u"an", wert(zeile, QStringLiteral("grund")).value_or(QString()), gegenstelle};
}

const QHash<QString, QString>& timeoutGrundText() {
  static const QHash<QString, QString> tabelle{
      {QStringLiteral("zugang_unbestaetigt"),
       QStringLiteral("Der Zugang wurde nie bestätigt — falsches Passwort, andere Zugangsart, oder die "
                      "Gegenstelle hat abgewiesen.")},
      {QStringLiteral("medien_ausgeblieben"),
       QStringLiteral("Der Zugang stand, aber es kam kein Bild von der Gegenstelle.")},
  };
  return tabelle;
}

QString vermittlungUnerreichbar(const QString& fehlertext) {
  static const QRegularExpression relayfehler(
      QStringLiteral("(ließ sich nicht auflösen|ergab keine Adresse|Verbindung zu \\S+ fehlgeschlagen|"
                     "TLS-Handshake mit \\S+ fehlgeschlagen|WebSocket-Handshake mit \\S+ fehlgeschlagen)"));
  // An empty result means the text is no relay failure, so the caller can use it as the test.
  if (!relayfehler.match(fehlertext).hasMatch()) return {};
  return QStringLiteral("Telvarin erreicht die Vermittlung nicht (") + fehlertext +
         QStringLiteral(
             "). Prüfe die Netzverbindung dieses Rechners und in den Einstellungen unter Netz die Adresse "
             "der Vermittlung; eine selbst betriebene muss laufen und ihren Port offen haben.");
}

// Order matters, as the first form that fits wins. The tags compared here end in a blank, so one
// tag cannot match the beginning of a longer one.
Zeilenbefund lesen(const QString& zeile) {
  auto rest = [&](QStringView tag) -> std::optional<QString> {
    if (!zeile.startsWith(tag)) return std::nullopt;
    return zeile.mid(tag.size());
  };
  // Empty both when the tag differs and when the field is missing; in either case lesen moves on
  // to the next form.
  auto feld = [&](QStringView tag, const char* schluessel) -> std::optional<QString> {
    if (!zeile.startsWith(tag)) return std::nullopt;
    return wert(zeile, QString::fromLatin1(schluessel));
  };
  if (const auto s = gesperrtSekunden(zeile)) return Befund::Gesperrt{*s};
  if (auto g = feld(u"ZUGANG verweigert ", "grund")) return Befund::Verweigert{std::move(*g)};
  if (auto g = feld(u"ZUGANG timeout ", "grund")) return Befund::Zeitueberschreitung{std::move(*g)};
  if (auto a = feld(u"SITZUNGSENDE ", "art")) return Befund::Sitzungsende{std::move(*a)};
  if (const auto e = empfaengerZwischenstand(zeile)) return *e;
  if (const auto h = hostZwischenstand(zeile)) return *h;
  if (auto m = zwischenablageModus(zeile)) return std::move(*m);
  if (zeile.startsWith(u"DATEN bereit ")) return Befund::DatenBereit{};
  if (zeile.startsWith(u"BITRATE-START ")) return Befund::BildStart{};
  if (zeile.startsWith(u"BILD-HINAUS ")) return Befund::BildHinaus{};
  // The words follow the fields after " — ".
  const auto worte = [&] {
    const auto strich = zeile.indexOf(QStringLiteral(" — "));
    // The separator is three characters long: blank, dash, blank.
    return strich < 0 ? QString() : zeile.mid(strich + 3);
  };
  if (auto am = feld(u"BILD-FEHLT ", "am")) return Befund::BildFehlt{*am == u"host", worte()};
  if (zeile.startsWith(u"FREIGABE-BENACHRICHTIGUNG ")) return Befund::NurBenachrichtigung{worte()};
  if (auto t = rest(u"HOST-DISPLAY ")) return Befund::HostAnzeige{std::move(*t)};
  if (zeile.startsWith(u"HOST-EVENT-TAP ")) {
    const auto aktiv = wert(zeile, QStringLiteral("aktiv"));
    // On Wayland the compositor takes input without a tap: ready unless NUR-ANSICHT says otherwise.
    const bool wayland = wert(zeile, QStringLiteral("grund")) == u"wayland";
    // Without an aktiv field the readiness stays unknown, even on Wayland.
    return Befund::HostEingabeBereit{aktiv ? std::optional<bool>(*aktiv == u"ja" || wayland) : std::nullopt};
  }
  if (zeile.startsWith(u"NUR-ANSICHT ")) return Befund::NurAnsicht{};
  if (auto t = rest(u"HOST-EINGABE ")) return Befund::HostEingabe{std::move(*t)};
  if (auto t = rest(u"HOST-TASTATUR ")) return Befund::HostTastatur{std::move(*t)};
  if (zeile.startsWith(u"EINGABE-NICHT-TIPPBAR ")) return Befund::NichtTippbar{};
  if (zeile.startsWith(u"EINGABE-OHNE-FREIGABE ")) return Befund::OhneFreigabe{};
  if (auto am = feld(u"FREIGABE-DIALOG ", "am")) {
    const auto s = ganzzahlfeld(zeile, QStringLiteral("frist_s"));
    // A missing or unreadable deadline becomes 0 seconds.
    return Befund::FreigabeDialog{*am == u"host", s.value_or(0)};
  }
  return std::monostate{};
}

}  // namespace telvarin::kern::Belegzeile
