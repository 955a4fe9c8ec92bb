#pragma once
// Whether a text renders with real glyphs in a font, the fonts it falls back to included: a
// character that no installed font has comes out as glyph 0, the empty box.

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QStringList>
#include <QTextLayout>

// The characters of the text that come out as the empty box, each once.
inline QStringList fehlendeGlyphen(const QString& text, const QFont& schrift) {
  QStringList fehlend;
  const auto zeichen = text.toUcs4();
  for (const char32_t c : zeichen) {
    if (c < 0x80 || c == U'\n' || c == 0xFE0F) continue;
    const QString einzeln = QString::fromUcs4(&c, 1);
    QTextLayout satz(einzeln, schrift);
    satz.beginLayout();
    satz.createLine();
    satz.endLayout();
    bool leer = satz.glyphRuns().isEmpty();
    for (const QGlyphRun& lauf : satz.glyphRuns()) {
      for (const quint32 g : lauf.glyphIndexes()) leer = leer || g == 0;
    }
    if (leer && !fehlend.contains(einzeln)) fehlend << einzeln;
  }
  return fehlend;
}
