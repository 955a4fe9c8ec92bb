#pragma once
// The main window. It shows, by the session state, the role and the start-screen flag, one of the
// screens (start screen, waiting screen, connect form, host window, session view) over the night
// sky, carries the role toolbar outside a session, keeps the menu-bar item and the update model
// informed, runs the start-up task and, once a session is up, the scripted actions.

#include "gestaltung/farbwelt.hpp"
#include "kern/werte.hpp"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class QToolBar;

namespace telvarin::ansichten {
class Rollflaeche;
}  // namespace telvarin::ansichten

namespace telvarin::kern {
class Aktualisierungsmodell;
class Sitzungsmodell;
}  // namespace telvarin::kern

namespace telvarin::ansichten {

class HauptAnsicht final : public QMainWindow {
  Q_OBJECT
 public:
  enum class Inhalt { hostSitzung, viewerSitzung, tuer, freigeben, verbinden };
  using Fensteroeffner = std::function<void(const QString& kennung)>;

  // Verbunden or bildLaeuft.
  static bool sitzungSteht(kern::Sitzungszustand zustand);
  static Inhalt inhaltFuer(kern::Sitzungszustand zustand, kern::Sitzungsrolle rolle, bool tuerOffen);
  static QString titelFuer(kern::Sitzungszustand zustand, const QString& zielId);
  // The window size that shows a picture of that size 1:1 with the rest (toolbar, footer) around
  // it when it fits the free screen area, else the largest one of the picture's aspect that fits;
  // never below the window's minimum.
  static QSize sitzungsgroesse(QSizeF bild, QSize rest, QSize platz, QSize mindestens);

  HauptAnsicht(kern::Sitzungsmodell& modell, kern::Aktualisierungsmodell& aktualisierung, Fensteroeffner fensterOeffnen,
               Darstellung darstellung = {}, QWidget* eltern = nullptr);

  // What runs when the window's content first appears: the update gate, the first snapshots and
  // the start-up task. Once per window.
  void starten();

  Inhalt inhalt() const { return inhalt_; }
  QWidget* bildschirm() const { return bildschirm_; }
  QToolBar* rollenleiste() const { return rollenleiste_; }
  double fusszeilenrand() const;
  // The lower-right row with the update capsule; hidden while a session stands.
  QWidget* kapselreihe() const { return kapselreihe_; }

 protected:
  bool eventFilter(QObject* objekt, QEvent* ereignis) override;
  // The window's own ground is the night sky too, so that the menu bar stands on it.
  void paintEvent(QPaintEvent* ereignis) override;
  // Shown or moved to another screen, the window fits that screen's work area.
  void showEvent(QShowEvent* ereignis) override;
  bool event(QEvent* ereignis) override;

 private:
  void kapselreiheSetzen();
  void kapselreiheLegen();
  void beobachten();
  void zustandGeaendert();
  void inhaltSetzen(Inhalt neu);
  void sitzungsfensterEinpassen();
  QSize raumFuerBildschirme() const;
  void platzAnpassen();
  QWidget* bauen(Inhalt inhalt);

  kern::Sitzungsmodell& modell_;
  kern::Aktualisierungsmodell& aktualisierung_;
  Fensteroeffner fensterOeffnen_;
  Darstellung darstellung_;
  Farbwelt::Nachthimmel* himmel_ = nullptr;
  QToolBar* rollenleiste_ = nullptr;
  Rollflaeche* rollflaeche_ = nullptr;
  // Set while a minimum held the window larger than its screen's room.
  bool nachpassen_ = false;
  QPointer<QWidget> bildschirm_;
  Inhalt inhalt_ = Inhalt::tuer;
  bool hatInhalt_ = false;
  bool gestartet_ = false;
  kern::Sitzungszustand letzterZustand_ = kern::Sitzungszustand::leer;
  QWidget* kapselreihe_ = nullptr;
  QWidget* kapsel_ = nullptr;
  // The window's size before a viewer session enlarged it; it returns to it afterwards.
  std::optional<QSize> vorSitzung_;
  std::optional<QString> kapselversion_;
  // The last measured width of the capsule row with its trailing padding.
  double kapselbreite_ = 0;
};

}  // namespace telvarin::ansichten
