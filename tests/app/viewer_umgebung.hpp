#pragma once
// A session model over the scripted dummy core with a hand-moved clock, for the screens' tests:
// the screens are built over it and the test plays scenarios or sets values and reads the widgets.

#include "kern/kernattrappe.hpp"
#include "kern/sitzungsmodell.hpp"

#include "handwecker.hpp"
#include "pruefteile.hpp"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace viewertest {

// The dummy core with every input event it was handed written down.
class MitschreibenderKern final : public telvarin::kern::Kernanbindung {
 public:
  using Ereignis = telvarin::kern::Eingabe;
  explicit MitschreibenderKern(std::unique_ptr<telvarin::kern::KernAttrappe> innen) : innen_(std::move(innen)) {}
  telvarin::kern::KernAttrappe& innen() { return *innen_; }
  std::vector<Ereignis> eingaben;

  QString kennung() const override { return innen_->kennung(); }
  bool liefertBild() const override { return innen_->liefertBild(); }
  void verbinden(const telvarin::kern::Sitzungskonfiguration& k, Ereignisziel e) override {
    ziel = e;
    innen_->verbinden(k, std::move(e));
  }
  void anzeigeSetzen(telvarin::kern::Anzeigeflaeche* f) override {
    flaechen.push_back(f);
    innen_->anzeigeSetzen(f);
  }
  void anzeigeLoesen() override { innen_->anzeigeLoesen(); }
  void trennen() override { innen_->trennen(); }
  void eingabe(const telvarin::kern::Eingabe& e) override { eingaben.push_back(e); }
  std::vector<telvarin::kern::Probefall> probefaelle() const override { return innen_->probefaelle(); }
  void probe(telvarin::kern::Probefall fall, Ereignisziel e) override {
    ziel = e;
    innen_->probe(fall, std::move(e));
  }
  bool dateiSenden(const QUrl& datei) override { return innen_->dateiSenden(datei); }
  void zwischenablageSetzen(bool an) override { innen_->zwischenablageSetzen(an); }
  telvarin::kern::Zugangsdateiergebnis zugangsdateiSchreiben(const QString& p) override {
    return innen_->zugangsdateiSchreiben(p);
  }
  bool zugangsdateiVorhanden() override { return innen_->zugangsdateiVorhanden(); }
  std::vector<telvarin::kern::Anzeigeflaeche*> flaechen;
  // Where the last session's events go: a test reports what the scenario does not.
  Ereignisziel ziel;

 private:
  std::unique_ptr<telvarin::kern::KernAttrappe> innen_;
};

class ViewerTest : public ::testing::Test {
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
    auto t = pruefteile(ordner, wecker);
    t.kern = std::make_unique<MitschreibenderKern>(
        std::make_unique<KernAttrappe>(wecker, QStringLiteral("Attrappe"), liefertBild));
    modell = std::make_unique<Sitzungsmodell>(std::move(t));
  }

  MitschreibenderKern& kern() { return static_cast<MitschreibenderKern&>(modell->kern()); }
  telvarin::kern::KernAttrappe& attrappe() { return kern().innen(); }

  // Plays a scenario of the dummy core to its end.
  void spielen(telvarin::kern::Probefall fall) {
    modell->probe(fall);
    wecker->vorruecken(std::chrono::seconds(30));
  }

  // Moves the clock in small steps until the model reaches the state; false after 30 s.
  bool bisZustand(telvarin::kern::Sitzungszustand z) {
    return wecker->vorrueckenBis([&] { return modell->werte().zustand() == z; }, std::chrono::seconds(30));
  }

  bool geloggt(const QString& text) const {
    for (const auto& z : modell->protokollbuch().protokoll()) {
      if (z.text == text) return true;
    }
    return false;
  }
  int wieOft(const QString& text) const {
    int n = 0;
    for (const auto& z : modell->protokollbuch().protokoll()) n += z.text == text ? 1 : 0;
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

}  // namespace viewertest
