#pragma once
// The main window registry. Closing the main window only hides it (the program keeps running in
// the desktop's status area); the status item brings it back. One guard per window turns the close
// into a hide; the first hide ever shows the status item's close hint. A desktop without a status
// area could never bring a hidden window back: there closing the main window ends the program.

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace telvarin::ansichten {

// Turns a close of its window into a hide, or into the end of the program without a status area.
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
// Whether the desktop has a status area to keep the program in; none: QSystemTrayIcon's answer.
void setzeStatusbereich(std::function<bool()> vorhanden);
bool statusbereichVorhanden();

}  // namespace Hauptfenster

}  // namespace telvarin::ansichten
