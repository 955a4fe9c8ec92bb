#pragma once
// The window the desktop's screen-sharing dialog belongs to. The desktop portal shows that dialog as
// a window of its own; without a parent, GNOME's focus rules stack it below the window the user
// looks at (ours), where nobody sees it. Named as the portal names windows: "x11:<hex XID>", or on
// Wayland "wayland:<handle>" of an xdg-foreign export, which holds while the window is shown.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace telvarin::ansichten {

class Freigabefenster final : public QObject {
  Q_OBJECT
 public:
  // Follows fenster: each time it is shown its name goes to melden, and "" when it is hidden.
  static void folgen(QWidget* fenster, std::function<void(const QString&)> melden);

  // The portal's name of a shown window; empty where it has none (a Wayland compositor without
  // xdg-foreign, a platform other than X11 or Wayland). The export it makes lives with halter.
  static QString benennen(QWidget* fenster, std::shared_ptr<void>& halter);

 protected:
  bool eventFilter(QObject* objekt, QEvent* ereignis) override;

 private:
  Freigabefenster(QWidget* fenster, std::function<void(const QString&)> melden);
  std::function<void(const QString&)> melden_;
  std::shared_ptr<void> export_;
};

}  // namespace telvarin::ansichten
