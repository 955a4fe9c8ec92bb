#pragma once
// The surface over the remote picture that catches mouse, wheel and key events and hands each one
// on as the core's input record (kern::Eingabe): a move, a left or right press or release, a
// scroll (vertical and horizontal lines) or a key press or release (its key code or none, the
// modifier mask, the key's characters in UTF-8); positions are fractions of the picture as fitted
// into the surface (centred, letterboxed), origin top left. The layers below it (video, hint plate) are its
// children, so their events reach it. It reports once that it exists, and the sizes of window,
// surface and picture after each size change.
//
// While it has the keyboard focus every key goes to the remote side: Tab and Shift+Tab do not move
// the focus, and the application's shortcuts do not take keys away. A key with Control sends its
// own character with the modifier bits (never a control character); keys without a character
// (F1-F35, Insert, forward Delete, Home, End, Page Up and Down) send the desktop's private-use
// characters for them. Auto-repeated presses are sent like any other press; a key goes up with
// what it went down with, and when the surface loses the focus or is hidden every key still held
// goes up.

#include <kern/eingabe.hpp>

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QStackedLayout;

namespace telvarin::ansichten {

using kern::Eingabe;
using kern::Eingabeart;

class EingabeFlaeche final : public QWidget {
  Q_OBJECT
 public:
  using Senden = std::function<void(const Eingabe&)>;
  using Bereit = std::function<void(bool)>;
  using Masse = std::function<void(QSizeF fenster, QSizeF flaeche, QSizeF bild)>;

  EingabeFlaeche(std::optional<QSizeF> bildgroesse, Senden senden, Bereit bereit, Masse masse,
                 QWidget* parent = nullptr);

  // Puts a layer under the surface, filling it; later layers lie above earlier ones.
  void unterlegen(QWidget* schicht);
  void setzeBildgroesse(std::optional<QSizeF> bildgroesse);

  // The picture fitted into the surface: centred, keeping the picture's proportions (the surface's
  // own before the first picture).
  static QRectF bildrechteck(QSizeF flaeche, std::optional<QSizeF> bild);
  // Key code and modifier mask as the remote side expects them.
  static std::int32_t tastencode(int qtTaste);
  static std::int32_t modifikatoren(Qt::KeyboardModifiers m);
  // The characters a key sends: the private-use character of a key without one, else the text of
  // the event unless it is a control character (Control held), then the key's own character.
  static QString tastentext(int qtTaste, Qt::KeyboardModifiers m, const QString& text);
  // A scroll amount: precise deltas divided by ten, halves away from zero.
  static std::int32_t rollweite(double delta, bool praezise);

 protected:
  bool event(QEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void focusOutEvent(QFocusEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  // The position as fractions of the picture; none outside unless clamped.
  std::optional<QPointF> lage(QPointF punkt, bool klemmen) const;
  void melden(const Eingabe& e);
  void taste(QKeyEvent* e, bool ab);
  // Sends the release of every key still held.
  void tastenLoesen();
  void vermessen();

  // A key that went down: what its release sends.
  struct Gehalten {
    std::int32_t code;
    std::int32_t maske;
    QByteArray text;
  };

  std::optional<QSizeF> bildgroesse_;
  Senden senden_;
  Masse masse_;
  // What the last size report named: the surface's size and the picture's.
  QSizeF letzterInhalt_{0, 0};
  QSizeF letztesBild_{0, 0};
  QStackedLayout* schichten_;
  bool linksGehalten_ = false;
  bool rechtsGehalten_ = false;
  std::map<quint32, Gehalten> gehalten_;  // by the key's scan code (its Qt key without one)
};

}  // namespace telvarin::ansichten
