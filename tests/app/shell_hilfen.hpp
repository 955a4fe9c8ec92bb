#pragma once
// What the shell's tests share: a session model on the scripted dummy core with its settings in a
// temporary folder, and a block of TELVARIN_* switches that is cleared before and after a test.

#include "kern/aktualisierung.hpp"
#include "kern/kernattrappe.hpp"
#include "kern/sitzungsmodell.hpp"

#include "handwecker.hpp"
#include "pruefteile.hpp"
#include "qt_ausgabe.hpp"

#include <QTemporaryDir>

#include <algorithm>
#include <initializer_list>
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
    for (const char* name : {"TELVARIN_OHNE_SCHLUESSELBUND", "TELVARIN_PROBE", "TELVARIN_VERMITTLUNG", "TELVARIN_START",
                             "TELVARIN_ROLLE", "TELVARIN_PLATZHALTER", "TELVARIN_ZWISCHENABLAGE", "TELVARIN_ZUGANG",
                             "TELVARIN_NUR_RELAY", "TELVARIN_FREIGABEART", "TELVARIN_EIGENE_ID", "TELVARIN_ZIEL",
                             "TELVARIN_DATEI_SENDEN"}) {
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
    const auto& p = m->protokoll();
    return std::any_of(p.begin(), p.end(), [&](const auto& z) { return z.text == text; });
  }
  std::size_t anzahl(const QString& text) const {
    const auto& p = m->protokoll();
    return static_cast<std::size_t>(std::count_if(p.begin(), p.end(), [&](const auto& z) { return z.text == text; }));
  }
  // Moves the dummy's time on until the state is reached; false when it never is.
  bool bis(telvarin::kern::Sitzungszustand zustand, std::chrono::milliseconds hoechstens = std::chrono::seconds(30)) {
    for (std::chrono::milliseconds t{0}; t < hoechstens; t += std::chrono::milliseconds(100)) {
      if (m->zustand() == zustand) return true;
      wecker->vorruecken(std::chrono::milliseconds(100));
    }
    return m->zustand() == zustand;
  }
  bool geloggtBeginnend(const QString& anfang) const {
    const auto& p = m->protokoll();
    return std::any_of(p.begin(), p.end(), [&](const auto& z) { return z.text.startsWith(anfang); });
  }
};

// An update model without an engine; it finds only what the test reports to it.
inline std::unique_ptr<telvarin::kern::Aktualisierungsmodell> stummesUpdate(const QTemporaryDir& ordner) {
  return std::make_unique<telvarin::kern::Aktualisierungsmodell>(
      std::make_unique<telvarin::kern::StummerRand>(),
      std::make_shared<QSettings>(ordner.filePath("update.ini"), QSettings::IniFormat));
}
