/*
 * Creates log lines, maps them to colours and narrows them down by a search text. The colour path
 * runs from a line's text to its first word, to the part before a hyphen, to a family, and from
 * there through a fixed table to a hex string and a QColor. The filter judges line by line and can
 * join a list of lines into tab-separated text for copying. The two halves share no changing
 * state.
 */
#include "kern/protokoll.hpp"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace telvarin::kern {

Protokollzeile Protokollzeile::neu(Stufe stufe, QString text, QDateTime zeit) {
  // The fresh random UUID keeps two lines apart even when level, text and time are equal.
  return Protokollzeile{QUuid::createUuid(), std::move(zeit), stufe, std::move(text)};
}

namespace Protokollfarbe {

namespace {

struct Familientext {
  const char* name;
  const char* hell;
  const char* dunkel;
};

// Rows must stand in the order of Familie's enumerators, because texte() uses the enumerator's
// value as the index. Colours are six hex digits without '#', the one form farbeAusHex() accepts.
constexpr std::array<Familientext, 7> familientexte{{
    {"zustand", "8e8e93", "98989d"},
    {"zugang", "2fa84f", "30d158"},
    {"sicherheit", "9a4fd0", "bf5af2"},
    {"weg", "007aff", "0a84ff"},
    {"zwischenablage", "0f93ad", "40c8e0"},
    {"datei", "4f4dc9", "8a87ff"},
    {"eingabe", "8a6c46", "b59e7d"},
}};

// Built on the first call and shared from then on. Keys match exactly, case included, so "weg"
// finds nothing.
const QHash<QString, Familie>& zuordnung() {
  static const QHash<QString, Familie> tabelle{
      {QStringLiteral("ZUSTAND"), Familie::zustand},
      {QStringLiteral("QUARANTAENE"), Familie::zustand},
      {QStringLiteral("EMPFANG"), Familie::zustand},
      {QStringLiteral("EMPFAENGER"), Familie::zustand},
      {QStringLiteral("SITZUNGSENDE"), Familie::zustand},
      {QStringLiteral("APP"), Familie::zustand},
      {QStringLiteral("ANZEIGE"), Familie::zustand},
      {QStringLiteral("ATTRAPPE"), Familie::zustand},
      {QStringLiteral("ZUGANG"), Familie::zugang},
      {QStringLiteral("SICHERHEIT"), Familie::sicherheit},
      {QStringLiteral("FREIGABE"), Familie::sicherheit},
      {QStringLiteral("WEG"), Familie::weg},
      {QStringLiteral("SIGNALING"), Familie::weg},
      {QStringLiteral("VERBINDUNGSWEG"), Familie::weg},
      {QStringLiteral("ZWISCHENABLAGE"), Familie::zwischenablage},
      {QStringLiteral("DATEI"), Familie::datei},
      {QStringLiteral("EINGABE"), Familie::eingabe},
      {QStringLiteral("HOST"), Familie::eingabe},
  };
  return tabelle;
}

const Familientext& texte(Familie f) { return familientexte[static_cast<std::size_t>(f)]; }

}  // namespace

QString rohwert(Familie f) { return QString::fromLatin1(texte(f).name); }

QString hex(Familie f, Erscheinung e) {
  return QString::fromLatin1(e == Erscheinung::dunkel ? texte(f).dunkel : texte(f).hell);
}

QColor farbe(Familie f, Erscheinung e) { return farbeAusHex(hex(f, e)); }

QColor farbeAusHex(const QString& text) {
  bool ok = false;
  // With any other length ok stays false, so this 0 is not mistaken for black. "007aff" is split
  // further down into 0, 122 and 255.
  const uint wert = text.size() == 6 ? text.toUInt(&ok, 16) : 0;
  // toUInt would also take a sign or a "0x" prefix; only six plain hex digits count.
  const bool nurZiffern = std::all_of(text.begin(), text.end(), [](QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
  // Unreadable input shows up as opaque magenta instead of an invalid colour.
  if (!ok || !nurZiffern) return QColor::fromRgbF(1, 0, 1, 1);
  return QColor::fromRgb((wert >> 16) & 0xff, (wert >> 8) & 0xff, wert & 0xff);
}

QString praefix(const QString& text) {
  const qsizetype blank = text.indexOf(u' ');
  return blank < 0 ? text : text.left(blank);
}

QString stamm(QStringView wort) {
  const qsizetype strich = wort.indexOf(u'-');
  return (strich < 0 ? wort : wort.left(strich)).toString();
}

// "DATEI-7 fertig" is cut to "DATEI-7" by praefix() and to "DATEI" by stamm(), which gives
// Familie::datei. A text that begins with a blank has an empty first word and therefore no family.
std::optional<Familie> familie(QStringView wort) {
  const auto& tabelle = zuordnung();
  const auto it = tabelle.constFind(stamm(wort));
  if (it == tabelle.constEnd()) return std::nullopt;
  return *it;
}

std::optional<Familie> familieDerZeile(const QString& text) { return familie(praefix(text)); }

}  // namespace Protokollfarbe

namespace {

// The second test catches characters that are not uppercase letters by category but still have a
// lowercase form, such as the Roman numeral Ⅳ.
bool istGross(char32_t c) { return QChar::isUpper(c) || (QChar::toLower(c) != c && QChar::toUpper(c) == c); }

}  // namespace

bool Protokollfilter::passt(const Protokollzeile& zeile) const {
  const QString gesucht = text.trimmed();
  if (gesucht.isEmpty()) return true;
  bool gross = false;
  // One capital makes the search case-sensitive: "weg" also finds "WEG", while "Weg" finds only
  // "Weg". Whole code points are tested, since half of a surrogate pair has no case.
  for (uint c : gesucht.toUcs4()) gross = gross || istGross(char32_t(c));
  return zeile.text.contains(gesucht, gross ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

std::vector<Protokollzeile> Protokollfilter::anwenden(const std::vector<Protokollzeile>& zeilen) const {
  if (text.trimmed().isEmpty()) return zeilen;
  std::vector<Protokollzeile> ergebnis;
  for (const auto& z : zeilen) {
    if (passt(z)) ergebnis.push_back(z);
  }
  return ergebnis;
}

// Line breaks go between lines only, so the result has none at its end and an empty list gives an
// empty text.
QString Protokollfilter::kopiertext(const std::vector<Protokollzeile>& zeilen, const Uhrzeitformat& uhrzeit) {
  QString text;
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    if (i > 0) text += u'\n';
    text += uhrzeit(zeilen[i].zeit) + u'\t' + zeilen[i].text;
  }
  return text;
}

QString Protokollfilter::uhrzeit(const QDateTime& zeit) {
  // The locale's short time format shows its separator right after the hour ("." in some locales).
  const QString format = QLocale().timeFormat(QLocale::ShortFormat);
  QChar trenner = u':';
  qsizetype i = 0;
  while (i < format.size() && format[i] != u'h' && format[i] != u'H') ++i;
  while (i < format.size() && (format[i] == u'h' || format[i] == u'H')) ++i;
  // "HH.mm" yields '.', "h:mm" yields ':'. A blank, letter, digit or quote after the hour keeps
  // the ':' default; letters and quotes would also be read as format syntax in the string built
  // below.
  if (i < format.size() && !format[i].isLetterOrNumber() && format[i] != u'\'' && !format[i].isSpace()) {
    trenner = format[i];
  }
  const QString t(trenner);
  return QLocale::c().toString(zeit.toLocalTime().time(),
                               QStringLiteral("HH") + t + QStringLiteral("mm") + t + QStringLiteral("ss"));
}

}  // namespace telvarin::kern
