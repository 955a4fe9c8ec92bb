#pragma once
// What the shell's tests share: a session model on the scripted dummy core with its settings in a
// temporary folder, and a block of TELVARIN_* switches that is cleared before and after a test.

#include "ansichten/hauptfenster.hpp"
#include "ansichten/menueleistensymbol.hpp"
#include "ansichten/telvarinapp.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/kernattrappe.hpp"
#include "kern/sitzungsmodell.hpp"
#include "shell/hauptansicht.hpp"

#include "handwecker.hpp"
#include "pruefteile.hpp"
#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

// Sets the given switches; every switch the shell reads is unset first and again at the end.
class Schalterblock {
 public:
  explicit Schalterblock(std::initializer_list<std::pair<const char*, const char*>> werte = {}) {
    leeren();
    for (const auto& [name, wert] : werte) qputenv(name, QByteArray(wert));
  }
  ~Schalterblock() { leeren(); }
  Schalterblock(const Schalterblock&) = delete;
  Schalterblock& operator=(const Schalterblock&) = delete;

 private:
  static void leeren() {
    for (const char* name :
         {"TELVARIN_OHNE_SCHLUESSELBUND", "TELVARIN_PROBE", "TELVARIN_VERMITTLUNG", "TELVARIN_START", "TELVARIN_ROLLE",
          "TELVARIN_PLATZHALTER", "TELVARIN_ZWISCHENABLAGE", "TELVARIN_ZUGANG", "TELVARIN_NUR_RELAY",
          "TELVARIN_FREIGABEART", "TELVARIN_EIGENE_ID", "TELVARIN_ZIEL", "TELVARIN_DATEI_SENDEN"}) {
      qunsetenv(name);
    }
  }
};

// A session model on the dummy core, its settings and logs in a temporary folder.
struct Attrappenmodell {
  QTemporaryDir ordner;
  std::shared_ptr<Handwecker> wecker = std::make_shared<Handwecker>();
  std::unique_ptr<telvarin::kern::Sitzungsmodell> modell;
  // Stays valid when the model is handed on to an application that outlives this helper's use.
  telvarin::kern::Sitzungsmodell* m = nullptr;

  explicit Attrappenmodell(
      std::vector<telvarin::kern::Probefall> faelle = telvarin::kern::KernAttrappe::alleProbefaelle()) {
    using namespace telvarin::kern;
    qtAnwendung();
    auto t = pruefteile(ordner, wecker);
    t.kern = std::make_unique<KernAttrappe>(wecker, QStringLiteral("Attrappe"), false, std::move(faelle));
    modell = std::make_unique<Sitzungsmodell>(std::move(t));
    m = modell.get();
  }

  telvarin::kern::KernAttrappe& kern() const { return static_cast<telvarin::kern::KernAttrappe&>(m->kern()); }

  bool geloggt(const QString& text) const {
    const auto& p = m->protokollbuch().protokoll();
    return std::any_of(p.begin(), p.end(), [&](const auto& z) { return z.text == text; });
  }
  std::size_t anzahl(const QString& text) const {
    const auto& p = m->protokollbuch().protokoll();
    return static_cast<std::size_t>(std::count_if(p.begin(), p.end(), [&](const auto& z) { return z.text == text; }));
  }
  // Moves the dummy's time on until the state is reached; false when it never is.
  bool bis(telvarin::kern::Sitzungszustand zustand, std::chrono::milliseconds hoechstens = std::chrono::seconds(30)) {
    return wecker->vorrueckenBis([&] { return m->werte().zustand() == zustand; }, hoechstens);
  }
  bool geloggtBeginnend(const QString& anfang) const {
    const auto& p = m->protokollbuch().protokoll();
    return std::any_of(p.begin(), p.end(), [&](const auto& z) { return z.text.startsWith(anfang); });
  }
};

// An update model without an engine; it finds only what the test reports to it.
inline std::unique_ptr<telvarin::kern::Aktualisierungsmodell> stummesUpdate(const QTemporaryDir& ordner) {
  return std::make_unique<telvarin::kern::Aktualisierungsmodell>(
      std::make_unique<telvarin::kern::StummerRand>(),
      std::make_shared<QSettings>(ordner.filePath("update.ini"), QSettings::IniFormat));
}

// The application on the dummy core, the close-hint flag and the hint's timer in the test's hands.
struct Anwendungsprobe {
  Schalterblock schalter;
  Attrappenmodell a;
  std::shared_ptr<QSettings> merker;
  std::unique_ptr<telvarin::ansichten::TelvarinApp> app;

  explicit Anwendungsprobe(
      std::vector<telvarin::kern::Probefall> faelle = telvarin::kern::KernAttrappe::alleProbefaelle())
      : a(std::move(faelle)),
        merker(std::make_shared<QSettings>(a.ordner.filePath("merker.ini"), QSettings::IniFormat)) {
    telvarin::ansichten::Menueleistensymbol::gemeinsam().setzeMerker(merker);
    telvarin::ansichten::Menueleistensymbol::gemeinsam().setzeWecker(a.wecker);
    // The offscreen platform has no status area; these tests play a desktop with one.
    telvarin::ansichten::Hauptfenster::setzeStatusbereich([] { return true; });
    app = std::make_unique<telvarin::ansichten::TelvarinApp>(std::move(a.modell), stummesUpdate(a.ordner));
  }
  ~Anwendungsprobe() {
    // The shared menu-bar item must not keep a panel over a model that goes now.
    telvarin::ansichten::Menueleistensymbol::gemeinsam().tafelSchliessen();
    telvarin::ansichten::Hauptfenster::setzeStatusbereich({});
    // Windows let go with deleteLater go now: a shown window left until the process ends would be
    // torn down after Qt's own statics.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  telvarin::kern::Sitzungsmodell& modell() const { return *a.m; }

  // Every menu command of the main window by its title.
  std::map<QString, QAction*> befehle() const {
    std::map<QString, QAction*> alle;
    for (QAction* menue : app->hauptfenster().menuBar()->actions()) {
      if (!menue->menu()) continue;
      for (QAction* befehl : menue->menu()->actions()) {
        if (!befehl->isSeparator()) alle[befehl->text()] = befehl;
      }
    }
    return alle;
  }
  QMenu* menue(const QString& titel) const {
    for (QAction* eintrag : app->hauptfenster().menuBar()->actions()) {
      if (eintrag->text() == titel) return eintrag->menu();
    }
    return nullptr;
  }
  void hostWartet() {
    modell().rolleWaehlen(telvarin::kern::Sitzungsrolle::host);
    modell().wartenBeginnen();
    ASSERT_TRUE(a.bis(telvarin::kern::Sitzungszustand::wartet));
  }
  void viewerVerbunden() {
    modell().rolleWaehlen(telvarin::kern::Sitzungsrolle::viewer);
    modell().setzeZielId("123456789");
    modell().zugangsteil().setzeGeheimnis("geheimes-passwort");
    modell().verbinden();
    ASSERT_TRUE(a.bis(telvarin::kern::Sitzungszustand::verbunden));
  }
};
