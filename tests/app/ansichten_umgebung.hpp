#pragma once
// A session model over the scripted dummy core with a hand-moved clock, for the screens' tests:
// the screens are built over it and the test plays scenarios or sets values and reads the widgets.

#include "kern/kernattrappe.hpp"
#include "kern/sitzungsmodell.hpp"

#include "handwecker.hpp"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class AnsichtenTest : public ::testing::Test {
 protected:
  QTemporaryDir ordner;
  std::shared_ptr<Handwecker> wecker = std::make_shared<Handwecker>();
  std::unique_ptr<telvarin::kern::Sitzungsmodell> modell;

  void SetUp() override { bauen(false); }

  // A model whose dummy core claims to deliver a picture or not.
  void bauen(bool liefertBild) {
    using namespace telvarin::kern;
    qtAnwendung();
    modell.reset();
    Sitzungsmodell::Teile t;
    t.kern = std::make_unique<KernAttrappe>(wecker, QStringLiteral("Attrappe"), liefertBild);
    t.freigabepruefer = [] {
      return std::vector<Freigabepruefung::Stand>{{Freigabeart::bedienungshilfen, true, false},
                                                  {Freigabeart::bildschirmaufnahme, true, false}};
    };
    t.netz = Netzeinstellungen{QStringLiteral("ws://127.0.0.1:9/ws"), QStringLiteral("127.0.0.1:3479"), {}, {}};
    t.geraeteangaben = Geraeteangaben{QStringLiteral("987654321"), QStringLiteral("Pruefstand"), Zugangsart::einmalcode};
    t.ablage = std::make_shared<QSettings>(ordner.filePath(QStringLiteral("einstellungen.ini")), QSettings::IniFormat);
    t.geraete = std::make_unique<Geraetespeicher>(std::nullopt, nullptr, QString());
    t.mitschrift = std::make_unique<Protokollmitschrift>(ordner.path());
    t.wecker = wecker;
    t.heimordner = ordner.path();
    modell = std::make_unique<Sitzungsmodell>(std::move(t));
  }

  telvarin::kern::KernAttrappe& attrappe() { return static_cast<telvarin::kern::KernAttrappe&>(modell->kern()); }

  // Plays a scenario of the dummy core to its end.
  void spielen(telvarin::kern::Probefall fall) {
    modell->probe(fall);
    wecker->vorruecken(std::chrono::seconds(30));
  }

  // Moves the clock in small steps until the model reaches the state; false after 30 s.
  bool bisZustand(telvarin::kern::Sitzungszustand z) {
    for (int i = 0; i < 300 && modell->zustand() != z; ++i) wecker->vorruecken(std::chrono::milliseconds(100));
    return modell->zustand() == z;
  }

  bool geloggt(const QString& text) const {
    for (const auto& z : modell->protokoll()) {
      if (z.text == text) return true;
    }
    return false;
  }
  int wieOft(const QString& text) const {
    int n = 0;
    for (const auto& z : modell->protokoll()) n += z.text == text ? 1 : 0;
    return n;
  }
};

// The child of that type with that object name; the test fails without one.
template <class T>
T* kind(const QObject* eltern, const QString& name) {
  T* w = eltern->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

// Whether the widget would be shown with its top-level window (hidden children count as hidden).
inline bool sichtbar(const QWidget* w) { return w != nullptr && w->isVisibleTo(w->window()); }
