#pragma once
// The application: the session model and the update model of the process, the main window with
// its menu commands, and the log and settings windows opened by identifier.

#include "kern/aktualisierung.hpp"
#include "kern/sitzungsmodell.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QApplication;
class QMenu;
class QWidget;

namespace telvarin::ansichten {

class HauptAnsicht;

// What the application asks of the platform at launch: it keeps running without windows, and it
// decides from its arguments whether this is a windowless login launch.
namespace Programmdelegat {
void einrichten(QApplication& anwendung);
// Installs Qt's German strings for its own dialogs (file chooser, message boxes) from Qt's
// translations folder; false when they are not installed (qt6-translations-l10n).
bool qtTexteLaden(QApplication& anwendung);
}  // namespace Programmdelegat

class TelvarinApp final : public QObject {
  Q_OBJECT
 public:
  // The session model of a normal run: the real core, the keychain unless
  // TELVARIN_OHNE_SCHLUESSELBUND is "1", the stored network settings.
  static std::unique_ptr<kern::Sitzungsmodell> programmodell();

  // The update model of a normal run: the self-update engine, the stored update channel.
  static std::unique_ptr<kern::Aktualisierungsmodell> programmaktualisierung();

  // Without models, the program's own (programmodell and programmaktualisierung).
  explicit TelvarinApp(std::unique_ptr<kern::Sitzungsmodell> modell = {},
                       std::unique_ptr<kern::Aktualisierungsmodell> aktualisierung = {});
  ~TelvarinApp() override;

  kern::Sitzungsmodell& modell() const { return *modell_; }
  kern::Aktualisierungsmodell& aktualisierung() const { return *aktualisierung_; }
  HauptAnsicht& hauptfenster() const { return *hauptfenster_; }

  // Runs the main window's start-up and shows it, unless the launch was windowless.
  void starten();
  // Shows the window "protokoll" or "einstellungen", or brings it to the front when open.
  void fensterOeffnen(const QString& kennung);
  QWidget* fenster(const QString& kennung) const;

 private:
  void befehleAufbauen();
  void ueber();

  std::unique_ptr<kern::Sitzungsmodell> modell_;
  std::unique_ptr<kern::Aktualisierungsmodell> aktualisierung_;
  std::unique_ptr<HauptAnsicht> hauptfenster_;
  QPointer<QWidget> protokoll_;
  QPointer<QWidget> einstellungen_;
  QAction* aktualisierungsbefehl_ = nullptr;
  // The commands with a shortcut; every window of the program carries them, so they work in each.
  QList<QAction*> kuerzelbefehle_;
};

}  // namespace telvarin::ansichten
