#pragma once
// The place where the core shows the remote picture: a native child window with a black
// background that the core draws into. Its handle goes to the core once, through the action given
// at construction, when the window first exists on screen; detaching is the session view's job.

#include <kern/werte.hpp>

#include <QWidget>

#include <functional>

namespace telvarin::ansichten {

class VideoFlaeche final : public QWidget {
  Q_OBJECT
 public:
  using Anhaengen = std::function<void(kern::Anzeigeflaeche*)>;

  explicit VideoFlaeche(Anhaengen anhaengen, QWidget* parent = nullptr);

  // What the core receives as its display layer: the native window's id carried in the pointer
  // value (an X11 window on Linux); never dereferenced on this side.
  static kern::Anzeigeflaeche* alsFlaeche(WId fenster);
  bool angehaengt() const { return angehaengt_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  Anhaengen anhaengen_;
  bool angehaengt_ = false;
};

}  // namespace telvarin::ansichten
