/*
 * Gives each test a fixture that assembles the model and hands back the core inside it under its
 * concrete type. A test first calls mitAttrappe, mitHandkern or bauen; until then modell and
 * ablage are null, and geloggt and wieOft would dereference a null modell.
 */
#pragma once
// A session model for the host screens' tests: a core of the test's choice, a clock the test
// moves, settings and logs in a private folder, all permissions granted, role host.

#include "kern/kernattrappe.hpp"
#include "kern/sitzungsmodell.hpp"

#include "handkern.hpp"
#include "handwecker.hpp"
#include "pruefteile.hpp"
#include "qt_anwendung.hpp"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

class HostBuehne : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: model and settings are released before the folder is
  // removed.
  QTemporaryDir ordner;
  std::shared_ptr<Handwecker> wecker = std::make_shared<Handwecker>();
  std::shared_ptr<QSettings> ablage;
  std::unique_ptr<telvarin::kern::Sitzungsmodell> modell;

  // The application object comes first, ablage is copied before t is moved away, and the role is
  // chosen once the model exists.
  void bauen(std::unique_ptr<telvarin::kern::Kernanbindung> kern,
             telvarin::kern::Zugangsart art = telvarin::kern::Zugangsart::einmalcode,
             const QString& id = QStringLiteral("123456789")) {
    using namespace telvarin::kern;
    qtAnwendung();
    auto t = pruefteile(ordner, wecker);
    t.kern = std::move(kern);
    t.geraeteangaben = Geraeteangaben{id, QStringLiteral("Pruefstand"), art};
    ablage = t.ablage;
    modell = std::make_unique<Sitzungsmodell>(std::move(t));
    modell->rolleWaehlen(Sitzungsrolle::host);
  }
  // The cast holds because bauen has just put exactly this type into the model; the reference is
  // valid until the next build or the fixture's end.
  telvarin::kern::KernAttrappe& mitAttrappe(telvarin::kern::Zugangsart art = telvarin::kern::Zugangsart::einmalcode) {
    bauen(std::make_unique<telvarin::kern::KernAttrappe>(wecker), art);
    return static_cast<telvarin::kern::KernAttrappe&>(modell->kern());
  }
  Handkern& mitHandkern(telvarin::kern::Zugangsart art = telvarin::kern::Zugangsart::einmalcode) {
    bauen(std::make_unique<Handkern>(), art);
    return static_cast<Handkern&>(modell->kern());
  }

  bool geloggt(const QString& text) const {
    const auto& p = modell->protokollbuch().protokoll();
    return std::any_of(p.begin(), p.end(), [&](const auto& z) { return z.text == text; });
  }
  long wieOft(const QString& text) const {
    const auto& p = modell->protokollbuch().protokoll();
    return std::count_if(p.begin(), p.end(), [&](const auto& z) { return z.text == text; });
  }

  // The named child, which the test needs to exist.
  template <class W = QWidget>
  static W& kind(const QObject& eltern, const QString& name) {
    W* w = eltern.findChild<W*>(name);
    if (!w) throw std::runtime_error("kein Kind " + name.toStdString());
    return *w;
  }
};
