#pragma once
// The symbols of every screen by their names. Most are drawn as text: the name stays on the widget
// (property "symbol") and a Unicode sign that fits stands in for the picture. A padlock and the
// settings screens' few small pictures are drawn, since no font here has them.

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QPainter;
class QRectF;
class QFont;
class QWidget;

namespace telvarin::ansichten {

// The viewer screens show a few symbols with other signs than the rest of the application.
enum class Zeichensatz { standard, betrachter };

// The sign that stands for a symbol name; "•" for a name without one.
QString glyphe(const QString& name, Zeichensatz satz = Zeichensatz::standard);
// Every sign that glyphe can give, each once.
QStringList alleGlyphen();
// Gives a label or button the symbol: its name as the "symbol" property, its sign as the text.
void symbolSetzen(QLabel& label, const QString& name, Zeichensatz satz = Zeichensatz::standard);
void symbolSetzen(QAbstractButton& knopf, const QString& name);
// A label showing the symbol at that size (layout points), hidden from accessibility.
QLabel* symbolLabel(const QString& name, double punkte, QWidget* eltern);
// Draws the symbol centred in the field; a padlock ("lock", "lock.fill") as a drawn shape.
void symbolMalen(QPainter& p, const QRectF& feld, const QString& name, const QColor& farbe, const QFont& schrift);

// A label that shows one symbol, hidden from accessibility.
class Symbol final : public QLabel {
  Q_OBJECT
 public:
  explicit Symbol(const QString& name = {}, Zeichensatz satz = Zeichensatz::standard, QWidget* parent = nullptr);
  void setzen(const QString& name);
  QString name() const { return property("symbol").toString(); }

 protected:
  // The exclamation circle is drawn: no font here has one (a circled i would say something else).
  void paintEvent(QPaintEvent* ereignis) override;

 private:
  Zeichensatz satz_;
};

namespace symbole {

// A magnifying glass in the given colour.
QPixmap lupe(int groesse, const QColor& farbe);
// A filled disc with a white up-arrow.
QPixmap pfeilKreis(int groesse, const QColor& farbe);
// The symbol's sign as a picture of that edge length (for menu entries, which show pictures).
QPixmap zeichenbild(const QString& name, int groesse, const QColor& farbe, Zeichensatz satz = Zeichensatz::standard);

}  // namespace symbole

}  // namespace telvarin::ansichten
