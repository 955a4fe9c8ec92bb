#pragma once
// What only the host screens draw: the platform's named colours, labels that fit their text to
// their width, a soft rounded fill, and the two surfaces of their capsules.

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/kappzeile.hpp"
#include "gestaltung/kapsel.hpp"

#include <QColor>
#include <QLabel>
#include <QPainterPath>
#include <QString>
#include <QWidget>

class QPainter;

namespace telvarin::ansichten::gestalt {

// The platform's named colours, as its light appearance shows them.
QColor orange();
QColor rot();
QColor systemgruen();

QColor mitDeckung(QColor c, double deckung);
// The secondary text colour: the widget's text colour at 60 % cover.
QColor zweitrangig(const QWidget& w);

// A soft rounded fill in the text colour behind a block of rows.
class Rundflaeche : public QWidget {
 public:
  Rundflaeche(double radius, double deckung, QWidget* eltern = nullptr)
      : QWidget(eltern), radius_(radius), deckung_(deckung) {}

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double radius_;
  double deckung_;
};

// A one-line label whose font shrinks to fit its width, down to mindestmass of its size.
class Schrumpftext : public QLabel {
 public:
  Schrumpftext(QFont schrift, double mindestmass, QWidget* eltern = nullptr);
  void setText(const QString& text);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void einpassen();
  QFont schrift_;
  double mindestmass_;
};

using ansichten::Kappzeile;

// A capsule (stadium) filling the rectangle.
using ansichten::kapselform;
// The theme's surface (strong or plain fill, hairline border) without shadow.
void flaeche(QPainter& p, const QWidget& w, const QPainterPath& form, bool kraeftig);
// The theme's password capsule.
void passwortkapsel(QPainter& p, const QWidget& w, const QRectF& r);

}  // namespace telvarin::ansichten::gestalt
