#pragma once
// The main window's content while this machine is shared and no viewer is connected: which
// password lets a viewer in, the own number and description, the password capsule with its lock
// button, at most one problem panel and a footer with the session state. Being shown refreshes
// whether an access file exists and starts waiting; a change of the access kind while shown
// restarts the wait with a new session password. A pending permission notice shows its sheet.

#include <kern/sitzungsmodell.hpp>

#include <QWidget>

#include <optional>

class QLabel;

namespace telvarin::ansichten {

class EinmalcodeFeld;
class FestesPasswortKapsel;
class FreigabeKopf;

class FreigebenAnsicht : public QWidget {
  Q_OBJECT
 public:
  explicit FreigebenAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern = nullptr);
  // Grows with what the screen shows: nothing is squeezed or cut.
  QSize minimumSizeHint() const override;

  // The footer keeps free at its trailing edge the room that Fusszeilenrand names for this screen.

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  // A step of the constructor: the footer with the state dot and text.
  void fusszeileBauen();
  class Tafel;
  void auffrischen();
  void randFolgen();

  kern::Sitzungsmodell& modell_;
  QLabel* titel_;
  QLabel* untertitel_;
  FreigabeKopf* kopf_;
  EinmalcodeFeld* einmalcode_;
  FestesPasswortKapsel* festes_;
  Tafel* tafel_;
  QWidget* fusszeile_;
  QLabel* punkt_;
  QLabel* zustand_;
  QWidget* randHalter_;
  QWidget* bandBereit_;
  QWidget* bandWartend_;
};

}  // namespace telvarin::ansichten
