/*
 * Turns the session's values into words: fixed tokens for states, roles and kinds of access, and
 * German sentences for the screen. It also shortens security strings for reading and splits a file
 * message into name and checksum. The functions hold no state of their own. Input that does not
 * have the expected form is mostly handed back unchanged rather than rejected, so callers get
 * something to show.
 */
#include "kern/werte.hpp"

#include <QStringList>

namespace telvarin::kern {

QString wort(Sitzungszustand z) {
  switch (z) {
    case Sitzungszustand::leer: return QStringLiteral("leer");
    case Sitzungszustand::signaling: return QStringLiteral("signaling");
    case Sitzungszustand::wartet: return QStringLiteral("wartet");
    case Sitzungszustand::prueftZugang: return QStringLiteral("prueft_zugang");
    case Sitzungszustand::verbunden: return QStringLiteral("verbunden");
    case Sitzungszustand::bildLaeuft: return QStringLiteral("bild_laeuft");
    case Sitzungszustand::getrennt: return QStringLiteral("getrennt");
    case Sitzungszustand::abgewiesen: return QStringLiteral("abgewiesen");
    case Sitzungszustand::gesperrt: return QStringLiteral("gesperrt");
  }
  // Reached only by a value outside the enumerators; the caller then gets an empty string.
  return {};
}

QString wort(Sitzungsrolle r) { return r == Sitzungsrolle::host ? QStringLiteral("host") : QStringLiteral("viewer"); }

QString wort(Zugangsart a) {
  switch (a) {
    case Zugangsart::festesPasswort: return QStringLiteral("fest");
    case Zugangsart::einmalcode: return QStringLiteral("einmalcode");
    case Zugangsart::beides: return QStringLiteral("beides");
  }
  return {};
}

QString wort(Freigabeart a) {
  return a == Freigabeart::bedienungshilfen ? QStringLiteral("bedienungshilfen") : QStringLiteral("bildschirmaufnahme");
}

namespace {

struct Probefalltext {
  Probefall fall;
  const char* name;
  const char* beschriftung;
};

// The rows must stand in the order of the Probefall values, because texte() uses the value as an
// index. A case inserted in the middle of the enum needs its row at the same place, and the array
// size must follow.
constexpr std::array<Probefalltext, 13> probefalltexte{{
    {Probefall::ablauf, "ablauf", "Normaler Ablauf bis „Bild läuft“"},
    {Probefall::einmalcode, "einmalcode", "Einmalcode anzeigen"},
    {Probefall::abgewiesen, "abgewiesen", "Zugang verweigert (falsches Passwort)"},
    {Probefall::gesperrt, "gesperrt", "Gesperrt für 30 s"},
    {Probefall::fingerprintGeaendert, "fingerprintGeaendert", "Fingerprint hat sich geändert"},
    {Probefall::getrennt, "getrennt", "Verbindung abgerissen"},
    {Probefall::freigabeFehlt, "freigabeFehlt", "Bedienungshilfen fehlen"},
    {Probefall::freigabeAufnahme, "freigabeAufnahme", "Bildschirmaufnahme fehlt (Host-Rolle)"},
    {Probefall::geraetelauf, "geraetelauf", "Gerätelauf 1 nachspielen"},
    {Probefall::datenkanal, "datenkanal", "Datei und Zwischenablage (Scheibe D)"},
    {Probefall::zahlen, "zahlen", "Lebende Zahlen (Fußleiste, Empfänger)"},
    {Probefall::zahlenHost, "zahlenHost", "Lebende Zahlen (Fußleiste, Host)"},
    {Probefall::klingeln, "klingeln", "Es klingelt (Freigeben: warten, Sitzung, Ende)"},
}};

// The index is not checked, so a Probefall without a row here would read past the table.
const Probefalltext& texte(Probefall p) { return probefalltexte[static_cast<std::size_t>(p)]; }

bool istHexziffer(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

QString rohwert(Probefall p) { return QString::fromUtf8(texte(p).name); }

// Searches by name instead of by index and compares exactly, including case; an unknown name gives
// nullopt.
std::optional<Probefall> probefallAus(const QString& name) {
  for (const auto& t : probefalltexte) {
    if (name == QLatin1StringView(t.name)) return t.fall;
  }
  return std::nullopt;
}

QString beschriftung(Probefall p) { return QString::fromUtf8(texte(p).beschriftung); }

// Splits a code of six digits into two groups of three, so "123456" becomes "123 456". Any other
// length, or a character that is not a number, returns the string untouched.
QString Sicherheitsangaben::sasLesbar() const {
  // Counted in code points, so a character that takes two UTF-16 units still counts as one.
  const QList<uint> zeichen = sas.toUcs4();
  if (zeichen.size() != 6) return sas;
  for (uint c : zeichen) {
    if (!QChar::isNumber(char32_t(c))) return sas;
  }
  const QString links = QString::fromUcs4(reinterpret_cast<const char32_t*>(zeichen.constData()), 3);
  // links.size() is in UTF-16 units, as mid() expects; a fixed 3 would cut wrongly if the digits
  // took two units each.
  return links + u' ' + sas.mid(links.size());
}

QString Sicherheitsangaben::fingerprintKurz() const {
  const QStringList gruppen = fingerprint.split(u':', Qt::SkipEmptyParts);
  // Four groups from each end are shown, so shortening needs at least nine to leave something out.
  // With 32 groups the middle 24 give way to the ellipsis; eight or fewer come back whole.
  if (gruppen.size() < 9) return fingerprint;
  return gruppen.mid(0, 4).join(u':') + QStringLiteral(" … ") + gruppen.mid(gruppen.size() - 4).join(u':');
}

// Expects a name followed by eight hex digits in brackets: "a.txt (1a2b3c4d)" gives "a.txt" and
// "1a2b3c4d". If any part of that form is missing, the whole text is the name and the second value
// is empty.
std::pair<QString, QString> Dateiereignis::nameUndSha(const QString& text) {
  // The last opening bracket counts, so a name such as "a (2).txt" keeps its own brackets.
  const qsizetype auf = text.lastIndexOf(QStringLiteral(" ("));
  if (!text.endsWith(u')') || auf < 0) return {text, QString()};
  // Skips the space and bracket in front and leaves off the closing one: in the example auf is 5
  // and the size 16, so 8 characters are taken from position 7.
  const QString innen = text.mid(auf + 2, text.size() - auf - 3);
  if (innen.size() != 8) return {text, QString()};
  for (QChar c : innen) {
    if (!istHexziffer(c)) return {text, QString()};
  }
  return {text.left(auf), innen};
}

QString Zwischenablagegrund::text(const QString& code) {
  if (code == u"flag") return QStringLiteral("hier umgeschaltet");
  if (code == u"unbeaufsichtigt") return QStringLiteral("eigenes Gerät (festes Passwort)");
  if (code == u"begleitet") return QStringLiteral("begleitete Sitzung (Einmalcode)");
  if (code == u"plattform_fehlt") return QStringLiteral("auf diesem System nicht verfügbar");
  if (code == u"mainqueue_fehlt") return QStringLiteral("die App bedient ihre Programmschleife nicht");
  if (code == u"desktop_fehlt")
    return QStringLiteral(
        "dieser Desktop lässt seine Zwischenablage nicht lesen und nicht schreiben (GNOME nur über Xwayland): "
        "hier Kopiertes kommt nicht bei der Gegenstelle an");
  // An unknown code is shown as it came.
  return code;
}

QString Zwischenablagegrund::gegenstelleTeiltNicht() {
  return QStringLiteral("Die Gegenstelle teilt die Zwischenablage gerade nicht.");
}

QString Zwischenablagegrund::nichtUebertragen(const QString& grund, std::int64_t laenge, bool gesendet) {
  if (grund == u"gegenstelle_aus")
    return QStringLiteral(
        "Die Gegenstelle teilt die Zwischenablage gerade nicht — der kopierte Text ist dort nicht "
        "angekommen.");
  if (grund == u"gegenstelle_schreibfehler")
    return QStringLiteral(
        "Der kopierte Text kam bei der Gegenstelle an, ließ sich dort aber nicht in die Zwischenablage legen.");
  if (grund == u"gegenstelle_desktop_fehlt")
    return QStringLiteral(
        "Der Desktop der Gegenstelle lässt seine Zwischenablage nicht lesen und nicht schreiben (GNOME nur über "
        "Xwayland): dort kopierte Texte kommen hier nicht an, hier kopierte nicht dort.");
  if (grund == u"zu_gross") {
    // Below 1,048,576 the length is given in bytes, from there on in MB with one decimal.
    // QString::number writes a point, which is replaced by the German comma: 1,572,864 becomes
    // "1,5 MB".
    const QString groesse =
        laenge < 1'048'576 ? QString::number(laenge) + QStringLiteral(" Byte")
                           : QString::number(static_cast<double>(laenge) / 1'048'576.0, 'f', 1).replace(u'.', u',') +
                                 QStringLiteral(" MB");
    return (gesendet ? QStringLiteral("Der kopierte Text ist mit ")
                     : QStringLiteral("Ein Text der Gegenstelle ist mit ")) +
           groesse + QStringLiteral(" zu groß für die Zwischenablage (höchstens 1 MB) und wurde nicht übertragen.");
  }
  // Reasons not matched above end in a general sentence that depends only on the direction.
  return gesendet ? QStringLiteral("Der kopierte Text kam nicht bei der Gegenstelle an.")
                  : QStringLiteral("Ein Text der Gegenstelle ließ sich hier nicht einsetzen.");
}

}  // namespace telvarin::kern
