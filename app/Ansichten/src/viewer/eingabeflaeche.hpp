#pragma once
// The surface over the remote picture that catches mouse, wheel and key events and hands each one
// on as the core's input record: kind 0 move, 1/2 left press/release, 3/4 right press/release,
// 5 scroll (i1 vertical, i2 horizontal), 6/7 key press/release (i1 key code or -1, i2 modifier
// mask, text the key's characters); nx, ny are fractions of the picture as fitted into the surface
// (centred, letterboxed), origin top left. The layers below it (video, hint plate) are its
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

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QStackedLayout;

namespace telvarin::ansichten {

// One input record as the core takes it.
struct Eingabe {
  std::int32_t kind = 0;
  double nx = 0;
  double ny = 0;
  std::int32_t i1 = 0;
  std::int32_t i2 = 0;
  std::optional<QString> text;
  friend bool operator==(const Eingabe&, const Eingabe&) = default;
};

// The context of the plain callback: it carries the forwarding action.
struct EingabeKoordinator {
  std::function<void(const Eingabe&)> senden;
  QSizeF letzterInhalt{0, 0};
  QSizeF letztesBild{0, 0};
};

// The plain function a native input view calls, once per event, on the main thread; a null
// context drops the event.
void eingabeRueckruf(void* ctx, std::int32_t kind, double nx, double ny, std::int32_t i1, std::int32_t i2,
                     const char* text);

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
  void melden(std::int32_t kind, QPointF lage, std::int32_t i1 = 0, std::int32_t i2 = 0);
  void taste(QKeyEvent* e, std::int32_t kind);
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
  EingabeKoordinator koordinator_;
  Masse masse_;
  QStackedLayout* schichten_;
  bool linksGehalten_ = false;
  bool rechtsGehalten_ = false;
  std::map<quint32, Gehalten> gehalten_;  // by the key's scan code (its Qt key without one)
};

}  // namespace telvarin::ansichten
