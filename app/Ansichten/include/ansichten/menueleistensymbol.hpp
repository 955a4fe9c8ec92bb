#pragma once
// The program's item in the desktop's status area (system tray): the ring icon with a dot for
// "host waiting" or "in a session" and a badge for a found update, a tooltip that says the same,
// a panel that opens on click, and the close hint shown the first time the main window is closed.
// One shared instance for the whole process.

#include "ansichten/menueleistenmodell.hpp"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace telvarin::kern {
class Aktualisierungsmodell;
class Sitzungsmodell;
class Wecker;
}  // namespace telvarin::kern

namespace telvarin::ansichten {

class Menueleistentafel;

class Menueleistensymbol final : public QObject {
  Q_OBJECT
 public:
  static constexpr char schliesshinweisSchluessel[] = "menueleiste.schliesshinweis.gezeigt";
  static constexpr int kante = 18;

  static Menueleistensymbol& gemeinsam();

  // Where a panel or hint of that size goes for an item at eintrag (invalid: unknown, then beside
  // the pointer at zeiger): centred below the item, above it where the screen's free area ends
  // below (a panel at the bottom edge), and kept inside that area.
  static QPoint ort(QSize groesse, QRect eintrag, QPoint zeiger, QRect frei);

  // Remembers the models and the settings opener; creates the item the first time.
  void einrichten(kern::Sitzungsmodell& modell, kern::Aktualisierungsmodell& aktualisierung,
                  std::function<void()> einstellungenOeffnen);
  // A new snapshot: applied and logged when it differs from the stored one.
  void stand(const Menueleistenmodell& neu);
  const Menueleistenmodell& stand() const { return stand_; }

  void tafelOeffnen();
  void tafelSchliessen();
  void geklickt();
  void hinweisZeigen();
  // Removes the item, its menu, panel and hint; the program does this as it ends.
  void abbauen();
  // A line on standard output and in the session log; dropped while no session model lives.
  void melden(const QString& text);

  // The store that keeps the close-hint flag (set once the user opened the item's panel or menu:
  // from then on a close no longer shows the hint); the user's settings unless replaced.
  QSettings& merker();
  void setzeMerker(std::shared_ptr<QSettings> merker);
  // The timers of the close hint; Qt timers unless replaced.
  void setzeWecker(std::shared_ptr<kern::Wecker> wecker);

  QSystemTrayIcon* eintrag() const { return eintrag_.get(); }
  QMenu* menue() const { return menue_.get(); }
  Menueleistentafel* tafel() const;
  QWidget* hinweis() const { return hinweis_.get(); }

  // The ring icon at that edge length; the dot and the badge drawn on it.
  static QIcon ringbild(int laenge, Zustandspunkt punkt = Zustandspunkt::keiner, bool plakette = false,
                        bool dunkel = false);

 private:
  Menueleistensymbol();
  ~Menueleistensymbol() override;
  void anwenden();
  void hinweisSchliessen();
  // The user has found the item: closing the window no longer needs the hint.
  void gefunden();
  void menueAufbauen();

  std::unique_ptr<QSystemTrayIcon> eintrag_;
  std::unique_ptr<QMenu> menue_;
  std::unique_ptr<Menueleistentafel> tafel_;
  std::unique_ptr<QWidget> hinweis_;
  std::uint64_t hinweisTakt_ = 0;
  Menueleistenmodell stand_;
  QPointer<kern::Sitzungsmodell> modell_;
  QPointer<kern::Aktualisierungsmodell> aktualisierung_;
  std::function<void()> einstellungenOeffnen_;
  std::shared_ptr<QSettings> merker_;
  std::shared_ptr<kern::Wecker> wecker_;
};

}  // namespace telvarin::ansichten
