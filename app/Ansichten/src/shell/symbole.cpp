/*
 * Draws named symbols as text characters and sets widget fonts. A name is looked up in a fixed
 * table, and the sign found becomes the text of a label or button. A new label gets its font first
 * and then goes through the same setter as later changes.
 */
#include "symbole.hpp"

#include "kern/fassung.hpp"

#include <QAbstractButton>
#include <QLabel>

#include <map>

namespace telvarin::ansichten {

QString glyphe(const QString& name) {
  static const std::map<QString, QString> zeichen{
      {QStringLiteral("circle.dashed"), QStringLiteral("◌")},
      {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("◉")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("✓")},
      {QStringLiteral("display"), QStringLiteral("▭")},
      {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("↯")},
      {QStringLiteral("hand.raised"), QStringLiteral("✋")},
      {QStringLiteral("lock"), QStringLiteral("⊘")},
      {QStringLiteral("arrow.up.right.video"), QStringLiteral("↗")},
      {QStringLiteral("cursorarrow.rays"), QStringLiteral("➚")},
      {QStringLiteral("arrow.right"), QStringLiteral("→")},
      {QStringLiteral("slider.horizontal.3"), QStringLiteral("☰")},
      {QStringLiteral("macwindow"), QStringLiteral("▢")},
      {QStringLiteral("power"), QStringLiteral("✕")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("❐")},
      {QStringLiteral("checkmark"), QStringLiteral("✓")},
      {QStringLiteral("pause.circle"), QStringLiteral("⏸")},
  };
  const auto it = zeichen.find(name);
  // An unknown or empty name gives a bullet, so the widget does not go blank.
  return it == zeichen.end() ? QStringLiteral("•") : it->second;
}

QLabel* symbolLabel(const QString& name, double punkte, QWidget* eltern) {
  auto* label = new QLabel(eltern);
  schriftSetzen(label, punkte);
  label->setAccessibleName(QString());
  symbolSetzen(label, name);
  return label;
}

void symbolSetzen(QLabel* label, const QString& name) {
  // The name is stored because the sign cannot be turned back into it: "checkmark" and
  // "checkmark.circle" share one.
  label->setProperty("symbol", name);
  label->setText(glyphe(name));
}

void symbolSetzen(QAbstractButton* knopf, const QString& name) {
  knopf->setProperty("symbol", name);
  knopf->setText(glyphe(name));
}

}  // namespace telvarin::ansichten

namespace telvarin::ansichten {

void schriftSetzen(QWidget* widget, double punkte, QFont::Weight gewicht) {
  QFont schrift = widget->font();
  // Turns logical pixels into points at 96 dpi: a scaled size of 12 becomes 9 points.
  schrift.setPointSizeF(kern::Schriftmass::mass(punkte) * 0.75);
  schrift.setWeight(gewicht);
  widget->setFont(schrift);
}

}  // namespace telvarin::ansichten
