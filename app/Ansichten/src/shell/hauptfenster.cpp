/*
 * Keeps the program running behind its status item when the main window is closed. anmelden
 * registers the window and gives it a Fensterwache, whose event filter turns an ordinary close
 * into verstecken; zeigen brings the window back. A quit is let through, because the Quit event
 * sets a process-wide flag before the windows receive their close events. Without a status area
 * the close ends the program.
 */
#include "ansichten/hauptfenster.hpp"

#include "ansichten/menueleistensymbol.hpp"
#include "einstellungen/anmeldestart.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace telvarin::ansichten {

namespace {

// Set while the application quits: its quit closes every window, and those closes are meant.
bool& programmEndet() {
  static bool endet = false;
  return endet;
}

}  // namespace

namespace Hauptfenster {
void melde(const QString& text);
}  // namespace Hauptfenster

Fensterwache::Fensterwache(QWidget* fenster) : QObject(fenster) {
  fenster->installEventFilter(this);
  QCoreApplication* anwendung = QCoreApplication::instance();
  // The Quit event goes to the application object, so a filter on the window alone would miss it.
  // In return the events of other objects pass through here too, hence the comparison with
  // parent() in eventFilter.
  anwendung->installEventFilter(this);
  // The flag is static and outlives the application object; left set, it would let closes through
  // under a later application in the same process.
  connect(anwendung, &QCoreApplication::aboutToQuit, this, [] { programmEndet() = false; });
}

bool Fensterwache::eventFilter(QObject* objekt, QEvent* ereignis) {
  if (ereignis->type() == QEvent::Quit && objekt == QCoreApplication::instance()) {
    programmEndet() = true;
    return false;
  }
  if (ereignis->type() == QEvent::Close && objekt == parent() && !programmEndet()) {
    if (!Hauptfenster::statusbereichVorhanden()) {
      // Hidden, the window could not come back: the close ends the program instead.
      Hauptfenster::melde(QStringLiteral("MENUELEISTE fenster=geschlossen grund=kein_statusbereich"));
      QCoreApplication::quit();
      return false;
    }
    // A close event starts out accepted, and QWidget::close reads that state after delivery.
    // Swallowing the event with true is therefore not enough: without ignore() the window would
    // still count as closed.
    ereignis->ignore();
    Hauptfenster::verstecken(static_cast<QWidget*>(objekt));
    return true;
  }
  return false;
}

namespace Hauptfenster {

namespace {

// The QPointer turns null when the window is destroyed, so fenster() never compares against a
// dangling pointer.
QPointer<QWidget>& angemeldet() {
  static QPointer<QWidget> fenster;
  return fenster;
}

std::function<void(const QString&)>& melder() {
  static std::function<void(const QString&)> m;
  return m;
}

std::function<bool()>& statusbereich() {
  static std::function<bool()> s;
  return s;
}

}  // namespace

void melde(const QString& text) {
  if (melder()) melder()(text);
}

bool statusbereichVorhanden() { return statusbereich() ? statusbereich()() : QSystemTrayIcon::isSystemTrayAvailable(); }

void setzeMelden(std::function<void(const QString&)> melden) { melder() = std::move(melden); }

// Replaces the query of the system tray; an empty function brings that query back.
void setzeStatusbereich(std::function<bool()> vorhanden) { statusbereich() = std::move(vorhanden); }

void anmelden(QWidget* fenster) {
  if (fenster == nullptr) return;
  angemeldet() = fenster;
  fenster->setObjectName(QString::fromLatin1(kennung));
  Anmeldestart::gemeinsam().fensterZurichten(fenster);
  // Registering the same window again must not add a second filter.
  if (fenster->findChild<Fensterwache*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
  new Fensterwache(fenster);
}

QWidget* fenster() {
  const auto fenster = QApplication::topLevelWidgets();
  // The registered window counts only while it is still a top-level widget; after that the object
  // name set by anmelden decides.
  if (QWidget* w = angemeldet(); w != nullptr && fenster.contains(w)) return w;
  for (QWidget* w : fenster) {
    if (w->objectName() == QLatin1String(kennung)) return w;
  }
  return nullptr;
}

bool zeigen() {
  QWidget* w = fenster();
  if (w == nullptr) {
    melde(QStringLiteral("MENUELEISTE fenster=fehlt weg=swiftui"));
    return false;
  }
  w->show();
  w->raise();
  w->activateWindow();
  melde(QStringLiteral("MENUELEISTE fenster=gezeigt"));
  return true;
}

void verstecken(QWidget* fenster) {
  fenster->hide();
  melde(QStringLiteral("MENUELEISTE fenster=versteckt"));
  auto& symbol = Menueleistensymbol::gemeinsam();
  QSettings& merker = symbol.merker();
  if (merker.value(QString::fromLatin1(Menueleistensymbol::schliesshinweisSchluessel), false).toBool()) {
    symbol.melden(QStringLiteral("MENUELEISTE hinweis=uebersprungen grund=symbol_gefunden"));
    return;
  }
  // Shown at every close until the user has opened the status item once: a hint missed once
  // would otherwise leave the program gone without a trace.
  symbol.hinweisZeigen();
}

}  // namespace Hauptfenster

}  // namespace telvarin::ansichten
