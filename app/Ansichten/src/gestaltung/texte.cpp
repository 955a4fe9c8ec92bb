/*
 * Writes single lines to standard output and trims text at its ends.
 */
#include "gestaltung/texte.hpp"

#include <cstdio>

namespace telvarin::ansichten {

void ausgeben(const QString& zeile) {
  const QByteArray bytes = zeile.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  // When stdout is a pipe it is block-buffered, and a line would wait there without the flush.
  std::fflush(stdout);
}

// Inner blanks stay; text made of nothing but blanks becomes empty.
QString ohneRaender(const QString& text, bool zeilen) {
  auto rand = [zeilen](QChar c) { return c == u' ' || c == u'\t' || (zeilen && (c == u'\n' || c == u'\r')); };
  qsizetype anfang = 0, ende = text.size();
  while (anfang < ende && rand(text[anfang])) ++anfang;
  while (ende > anfang && rand(text[ende - 1])) --ende;
  return text.mid(anfang, ende - anfang);
}

}  // namespace telvarin::ansichten
