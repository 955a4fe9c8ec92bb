/*
 * Assembles the desktop program: process-wide setup, the two models, the main window with its
 * menus, and the secondary windows. The models come first because the main window and the views
 * work on references to them. Menu actions call the models directly or go through fensterOeffnen,
 * which the main window also reaches by a callback. Secondary windows are held by guarded
 * pointers, so a closed one is simply built anew on the next request.
 */
#include "ansichten/telvarinapp.hpp"

#include "ansichten/hauptfenster.hpp"
#include "ansichten/menueleistensymbol.hpp"
#include "einstellungen/anmeldestart.hpp"
#include "einstellungen/netzeinstellungen.hpp"
#include "einstellungen/protokollansicht.hpp"
#include "einstellungen/updatedialog.hpp"
#include "gestaltung/fensterplatz.hpp"
#include "kern/anwendung.hpp"
#include "kern/belegschalter.hpp"
#include "kern/einstellungen.hpp"
#include "kern/fassung.hpp"
#include "kern/schluesselbund.hpp"
#include "kern/sitzungsmodell.hpp"
#include "kern/updaterrand.hpp"
#include "kern/wecker.hpp"
#include "shell/hauptansicht.hpp"
#include "shell/szenen.hpp"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

namespace telvarin::ansichten {

void Programmdelegat::einrichten(QApplication& anwendung) {
  // Closing or hiding every window never ends the program; quitting is explicit.
  anwendung.setQuitOnLastWindowClosed(false);
  // starten() later asks the same shared object whether to start without a window, so the
  // arguments are handed over here first.
  Anmeldestart::gemeinsam().beimStart(Startereignis::ausArgumenten(anwendung.arguments()), false);
}

bool Programmdelegat::qtTexteLaden(QApplication& anwendung) {
  auto texte = std::make_unique<QTranslator>();
  // On failure the unique_ptr still owns the translator and deletes it; nothing has been
  // installed.
  if (!texte->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  texte->setParent(&anwendung);  // the application owns it from here
  // installTranslator does not take ownership. The parent set above does, so the unique_ptr must
  // let go or the translator would be deleted twice.
  return QApplication::installTranslator(texte.release());
}

std::unique_ptr<kern::Sitzungsmodell> TelvarinApp::programmodell() {
  kern::Sitzungsmodell::Teile t;
  // With the switch set, the secret source stays at its default and no keychain source is created.
  if (!kern::Belegschalter::ohneSchluesselbund()) {
    const QString buendel = QString::fromLatin1(kern::buendelkennung);
    t.geheimnisquelle = std::make_shared<kern::SchluesselbundQuelle>(buendel + QStringLiteral(".zugang"),
                                                                     buendel + QStringLiteral(".turn"));
  }
  std::shared_ptr<QSettings> ablage = kern::einstellungsspeicher();
  // Loaded before the store is moved into the parts: after the move the local pointer is null and
  // must not be dereferenced.
  t.netz = kern::Netzeinstellungen::geladen(*ablage);
  t.ablage = std::move(ablage);
  return std::make_unique<kern::Sitzungsmodell>(std::move(t));
}

std::unique_ptr<kern::Aktualisierungsmodell> TelvarinApp::programmaktualisierung() {
  // The updater edge and the update model receive the same settings object, so both work on one
  // store.
  std::shared_ptr<QSettings> ablage = kern::einstellungsspeicher();
  return std::make_unique<kern::Aktualisierungsmodell>(
      kern::UpdaterRand::fuerProgramm(std::make_shared<kern::QtWecker>(),
                                      std::make_shared<Updatedialoge>(&Hauptfenster::fenster), ablage),
      ablage);
}

TelvarinApp::TelvarinApp(std::unique_ptr<kern::Sitzungsmodell> modell,
                         std::unique_ptr<kern::Aktualisierungsmodell> aktualisierung)
    : modell_(modell ? std::move(modell) : programmodell()),
      aktualisierung_(aktualisierung ? std::move(aktualisierung) : programmaktualisierung()) {
  // The main window receives both models by reference, so they have to outlive it. The callback
  // lets it open the other windows without knowing this class.
  hauptfenster_ = std::make_unique<HauptAnsicht>(*modell_, *aktualisierung_,
                                                 [this](const QString& kennung) { fensterOeffnen(kennung); });
  // Needs the finished main window for its menu bar, and both models for the titles and sample
  // cases it reads right away.
  befehleAufbauen();
}

TelvarinApp::~TelvarinApp() {
  // The item goes with the application, before its models.
  Menueleistensymbol::gemeinsam().abbauen();
}

void TelvarinApp::starten() {
  // Runs in a windowless start as well; only the show() below depends on the decision.
  hauptfenster_->starten();
  // Without a status area a windowless start would leave nothing to reach the program by.
  if (!Anmeldestart::gemeinsam().entscheidung().fensterlos || !Hauptfenster::statusbereichVorhanden())
    hauptfenster_->show();
}

// Gives null for a window not opened yet, for one deleted after closing, and for any other
// identifier, the main window's included.
QWidget* TelvarinApp::fenster(const QString& kennung) const {
  if (kennung == u"protokoll") return protokoll_;
  if (kennung == u"einstellungen") return einstellungen_;
  return nullptr;
}

void TelvarinApp::fensterOeffnen(const QString& kennung) {
  // Points at the member itself, not at its window, so that the window built below can be stored
  // through it.
  QPointer<QWidget>* platz = kennung == u"protokoll"       ? &protokoll_
                             : kennung == u"einstellungen" ? &einstellungen_
                                                           : nullptr;
  if (platz == nullptr) return;
  if (!*platz) {
    // A separate window owned by the main window; closing it discards its view, not the models.
    auto* fenster = new QWidget(hauptfenster_.get(), Qt::Window);
    // Deletion clears the guarded pointer, which is how the next call knows that it has to build
    // the window again.
    fenster->setAttribute(Qt::WA_DeleteOnClose);
    fenster->setObjectName(kennung);
    auto* spalte = new QVBoxLayout(fenster);
    spalte->setContentsMargins(0, 0, 0, 0);
    // On the main window's screen, in a scroll area that asks for no more than that screen's room.
    fenster->setScreen(hauptfenster_->screen());
    auto* rolle = new Rollflaeche(fenster);
    // A first value, taken before the window has a frame; it is set again after show().
    rolle->setzeRaum(fensterplatz(*fenster));
    spalte->addWidget(rolle);
    if (kennung == u"protokoll") {
      fenster->setWindowTitle(QStringLiteral("Protokoll"));
      rolle->setzeInhalt(new ProtokollAnsicht(*modell_));
    } else {
      fenster->setWindowTitle(QStringLiteral("Netz und Vermittlung"));
      rolle->setzeInhalt(new NetzEinstellungenAnsicht(*modell_, *aktualisierung_, {}));
    }
    // The default size may exceed the screen, so the window is fitted next, and centred only after
    // that because the move uses the resulting width and height. A log window left at 720 × 420
    // has its corner 360 to the left of and 210 above the main window's centre.
    fenster->resize(Szenen::standardgroesse(kennung));
    einpassen(*fenster);
    // Opened over the main window, as far as the work area lets it.
    const QRect haupt = hauptfenster_->frameGeometry();
    fenster->move(haupt.center() - QPoint(fenster->width() / 2, fenster->height() / 2));
    // These actions live in the main window's menus, and a shortcut by default works only in the
    // windows its action belongs to. Without this line the keys would do nothing while this window
    // is active.
    fenster->addActions(kuerzelbefehle_);
    *platz = fenster;
  }
  (*platz)->show();
  // Now that the window has its frame, its room is known.
  if (auto* rolle = (*platz)->findChild<Rollflaeche*>(QString(), Qt::FindDirectChildrenOnly); rolle != nullptr) {
    rolle->setzeRaum(fensterplatz(**platz));
    (*platz)->layout()->activate();
  }
  // Reached for a window that was already open too, so each request fits it to the work area
  // again.
  einpassen(**platz);
  (*platz)->raise();
  (*platz)->activateWindow();
}

void TelvarinApp::ueber() {
  const auto& t = kern::Fassung::teile();
  // As QMessageBox::about, but fitted into the work area, and over the main window without blocking.
  auto* box = new Eingepasst<QMessageBox>(hauptfenster_.get());
  // Nobody keeps a pointer to the box: it deletes itself on closing, and each call makes a new
  // one.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("ueberTelvarin"));
  box->setWindowTitle(QStringLiteral("Über Telvarin"));
  // Major 1, minor 4 and build 27 read "Telvarin 1.4 (27)".
  box->setText(QStringLiteral("Telvarin %1.%2 (%3)").arg(t.major).arg(t.minor).arg(t.bau));
  const QIcon symbol = box->windowIcon();
  // The size is an upper bound: an icon that only has smaller pictures is shown at its own size
  // and not blown up.
  box->setIconPixmap(symbol.pixmap(symbol.actualSize(QSize(64, 64))));
  box->open();
}

void TelvarinApp::befehleAufbauen() {
  QMenuBar* leiste = hauptfenster_->menuBar();

  QMenu* programm = leiste->addMenu(QStringLiteral("Telvarin"));
  programm->setObjectName(QStringLiteral("menueProgramm"));
  auto* ueber = programm->addAction(QStringLiteral("Über Telvarin"), this, &TelvarinApp::ueber);
  ueber->setMenuRole(QAction::AboutRole);
  programm->addSeparator();
  // Created without a text; the first call of aktualisierungZeigen below supplies title and
  // enabled state.
  aktualisierungsbefehl_ = programm->addAction(QString(), this, [this] { aktualisierung_->jetztPruefen(); });
  // Switches off Qt's guessing by title, which on macOS may move an entry to another menu.
  aktualisierungsbefehl_->setMenuRole(QAction::NoRole);
  auto aktualisierungZeigen = [this] {
    aktualisierungsbefehl_->setText(aktualisierung_->menuetitel());
    aktualisierungsbefehl_->setEnabled(aktualisierung_->kannPruefen());
  };
  aktualisierungZeigen();
  // The four signals share one pointer type, so one loop can connect them all to the same refresh.
  for (auto signal :
       {&kern::Aktualisierungsmodell::lageGeaendert, &kern::Aktualisierungsmodell::gefundeneVersionGeaendert,
        &kern::Aktualisierungsmodell::torOffenGeaendert, &kern::Aktualisierungsmodell::updaterKannPruefenGeaendert}) {
    connect(aktualisierung_.get(), signal, this, aktualisierungZeigen);
  }
  // Reads title and state afresh whenever the menu is about to open, in addition to the signals.
  connect(programm, &QMenu::aboutToShow, this, aktualisierungZeigen);
  auto* einstellungen = programm->addAction(QStringLiteral("Einstellungen …"), this,
                                            [this] { fensterOeffnen(QStringLiteral("einstellungen")); });
  einstellungen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  einstellungen->setMenuRole(QAction::PreferencesRole);
  programm->addSeparator();
  // The platform's quit: this desktop has no application menu that provides it.
  auto* beenden = programm->addAction(QStringLiteral("Beenden"), qApp, &QCoreApplication::quit);
  beenden->setShortcut(QKeySequence::Quit);
  beenden->setMenuRole(QAction::QuitRole);

  QMenu* darstellung = leiste->addMenu(QStringLiteral("Darstellung"));
  darstellung->setObjectName(QStringLiteral("menueDarstellung"));
  auto* protokoll = darstellung->addAction(QStringLiteral("Protokoll"), this,
                                           [this] { fensterOeffnen(QStringLiteral("protokoll")); });
  protokoll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  darstellung->addSeparator();
  auto* freigeben = darstellung->addAction(QStringLiteral("Freigeben"), this,
                                           [this] { modell_->rolleWaehlen(kern::Sitzungsrolle::host); });
  freigeben->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  auto* zugreifen = darstellung->addAction(QStringLiteral("Zugreifen"), this,
                                           [this] { modell_->rolleWaehlen(kern::Sitzungsrolle::viewer); });
  zugreifen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
  // The list fensterOeffnen hands to the secondary windows. A new action with a shortcut has to be
  // added here to work there as well; the entries left out have no shortcut.
  kuerzelbefehle_ = {einstellungen, beenden, protokoll, freigeben, zugreifen};

  // Asked once, during construction. Without sample cases the menu is not created at all.
  const auto faelle = modell_->kern().probefaelle();
  if (!faelle.empty()) {
    QMenu* probe = leiste->addMenu(QStringLiteral("Probebild"));
    probe->setObjectName(QStringLiteral("menueProbebild"));
    for (kern::Probefall fall : faelle) {
      // The case is captured by value because the loop variable is gone when the action fires.
      probe->addAction(kern::beschriftung(fall), this, [this, fall] { modell_->probe(fall); });
    }
  }
}

}  // namespace telvarin::ansichten
