#pragma once
// Windows that fit their screen: the room a window has in its screen's work area, a window shrunk
// and moved into it, and a scroll area for a window's content that asks for no more than that
// room, so that a small screen or a large text scale scrolls what does not fit instead of pushing
// the window's lower rows off the screen. Qt's own dialogs (message boxes, the file dialog) size
// themselves when they show; Eingepasst fits them into the work area after that.

#include <QScrollArea>
#include <QShowEvent>
#include <QSize>

class QDialog;
class QWidget;

namespace telvarin::ansichten {

// The room a session window gives the viewer's picture or the host's session rows where its screen
// has it; a smaller screen gets a smaller window, not a larger minimum.
inline constexpr QSize sitzungsflaeche{900, 620};

// The work area of the window's screen less the window's frame (as far as it is known yet).
QSize fensterplatz(const QWidget& fenster);
// Shrinks the window to its room; a shown window reaching past the work area is moved back in.
void einpassen(QWidget& fenster);

// Fits a shown dialog of Qt's into its room: a message box too wide for it sets its buttons one
// under the other, and what still reaches past the work area is shrunk and moved back in.
void dialogEinpassen(QDialog& dialog);

// A dialog of Qt's that fits itself into its screen's work area each time it shows.
template <class Dialog>
class Eingepasst final : public Dialog {
 public:
  using Dialog::Dialog;

 protected:
  void showEvent(QShowEvent* e) override {
    Dialog::showEvent(e);
    dialogEinpassen(*this);
  }
};

// Scrolls its content where the room it is given is smaller than the content's minimum; where the
// room allows, it asks for that minimum, so that the window keeps it as before.
class Rollflaeche final : public QScrollArea {
 public:
  explicit Rollflaeche(QWidget* eltern = nullptr);
  // The content, in place of setWidget(): that fills the content's ground with the palette's plain
  // window colour, which would cover the window's own ground (its gradient) behind it.
  void setzeInhalt(QWidget* inhalt);
  // The most the content may ask of the window; an empty size sets no bound.
  void setzeRaum(QSize raum);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  bool viewportEvent(QEvent* ereignis) override;

 private:
  QSize raum_;
};

}  // namespace telvarin::ansichten
