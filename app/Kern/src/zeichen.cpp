#include "zeichen.hpp"

#include <QTextBoundaryFinder>

#include <charconv>

namespace telvarin::kern::zeichen {

QStringList zerlegen(const QString& text) {
  QStringList teile;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype anfang = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype ende = finder.position();
    if (ende > anfang) teile.append(text.mid(anfang, ende - anfang));
    anfang = ende;
  }
  return teile;
}

bool istLeerraum(char32_t c) {
  // Qt's space test is exactly the White_Space property: controls 9-13, 0x85 and the
  // space, line and paragraph separator categories.
  return QChar::isSpace(c);
}

std::optional<std::int64_t> ganzzahl(QStringView text) {
  if (text.isEmpty() || text.size() > 40) return std::nullopt;
  char puffer[41] = {};
  qsizetype n = 0;
  for (QChar c : text) {
    if (c.unicode() > 0x7f) return std::nullopt;
    puffer[n++] = static_cast<char>(c.unicode());
  }
  const char* anfang = puffer;
  const char* ende = puffer + n;
  // from_chars takes a "-" but no "+"; after a "+" a digit must follow, so "+-1" stays unread.
  if (*anfang == '+') {
    ++anfang;
    if (anfang == ende || *anfang < '0' || *anfang > '9') return std::nullopt;
  }
  std::int64_t wert = 0;
  const auto [stelle, fehler] = std::from_chars(anfang, ende, wert, 10);
  if (fehler != std::errc() || stelle != ende) return std::nullopt;
  return wert;
}

}  // namespace telvarin::kern::zeichen
