#pragma once
// The main window registry. Closing the main window only hides it (the program keeps running in
// the menu bar); the menu-bar item brings it back. One guard per window turns the close into a
// hide; the first hide ever shows the menu-bar item's close hint.

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace telvarin::ansichten {

// Turns a close of its window into a hide.
class Fensterwache final : public QObject {
  Q_OBJECT
 public:
  explicit Fensterwache(QWidget* fenster);

 protected:
  bool eventFilter(QObject* objekt, QEvent* ereignis) override;
};

namespace Hauptfenster {

inline constexpr char kennung[] = "hauptfenster";

// Registers the main window: names it, lets the windowless start deal with it, and gives it its
// guard once.
void anmelden(QWidget* fenster);
// The registered window while it lives, else the first top-level window named "hauptfenster".
QWidget* fenster();
// Shows and raises the main window; false when there is none.
bool zeigen();
// Hides the window; the first time ever also shows the close hint.
void verstecken(QWidget* fenster);
// Where the registry's lines go; none drops them.
void setzeMelden(std::function<void(const QString&)> melden);

}  // namespace Hauptfenster

}  // namespace telvarin::ansichten
