#pragma once
// Lines of the session log, the colour families of their tag words, and the filter and copy
// text of the log window.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace telvarin::kern {

struct Protokollzeile {
  enum class Stufe {
    beleg,    // a line the core wrote
    hinweis,  // an ordinary event of the application
    fehler,   // a failure or an unexpected event
  };
  QUuid id;
  QDateTime zeit;
  Stufe stufe = Stufe::hinweis;
  QString text;

  // A line with a fresh id.
  static Protokollzeile neu(Stufe stufe, QString text, QDateTime zeit = QDateTime::currentDateTime());
};

namespace Protokollfarbe {

enum class Familie { zustand, zugang, sicherheit, weg, zwischenablage, datei, eingabe };
inline constexpr std::array<Familie, 7> alleFamilien{Familie::zustand, Familie::zugang,         Familie::sicherheit,
                                                     Familie::weg,     Familie::zwischenablage, Familie::datei,
                                                     Familie::eingabe};

enum class Erscheinung { hell, dunkel };

// The raw value of a family: its case name.
QString rohwert(Familie f);
// The six hex digits of a family's colour in one appearance.
QString hex(Familie f, Erscheinung e);
QColor farbe(Familie f, Erscheinung e);
// Six hex digits as an opaque sRGB colour; anything else shows as magenta.
QColor farbeAusHex(const QString& text);

// The text up to the first blank (U+0020); other whitespace does not end it.
QString praefix(const QString& text);
// What stands before the first "-", or the whole text.
QString stamm(QStringView wort);
// The family of a tag word by its stem, or none.
std::optional<Familie> familie(QStringView wort);
// The family of a whole line: familie(praefix(text)).
std::optional<Familie> familieDerZeile(const QString& text);

}  // namespace Protokollfarbe

struct Protokollfilter {
  using Uhrzeitformat = std::function<QString(const QDateTime&)>;

  // The filter as the user typed it.
  QString text;

  // Whether a line's text contains the trimmed filter; a capital letter in the filter makes the
  // search case-sensitive, and an empty filter passes everything.
  bool passt(const Protokollzeile& zeile) const;
  std::vector<Protokollzeile> anwenden(const std::vector<Protokollzeile>& zeilen) const;

  // Each line as its time, a tab and its text; lines joined by one line feed.
  static QString kopiertext(const std::vector<Protokollzeile>& zeilen, const Uhrzeitformat& uhrzeit);
  // The local time of day with two-digit hours, minutes and seconds, in the locale's separator.
  static QString uhrzeit(const QDateTime& zeit);
};

}  // namespace telvarin::kern
