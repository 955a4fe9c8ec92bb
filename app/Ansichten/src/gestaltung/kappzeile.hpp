#pragma once
// A one-line label that cuts a text too long for it with an ellipsis "…", so a long name or
// description never runs under its neighbours.

#include <QLabel>

namespace telvarin::ansichten {

class Kappzeile : public QLabel {
 public:
  using QLabel::QLabel;
  // Where the cut falls: the end (default) or the middle (file names).
  void setzeKappung(Qt::TextElideMode art) { art_ = art; }
  // As narrow as one character: the rest is cut.
  QSize minimumSizeHint() const override;
  // Whether the text does not fit whole and shows cut.
  bool gekappt() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  Qt::TextElideMode art_ = Qt::ElideRight;
};

}  // namespace telvarin::ansichten
