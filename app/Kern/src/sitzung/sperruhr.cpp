/*
 * Counts a lockout down in seconds: starten() sets the remaining time and books a single tick, and
 * takt() takes one off and books the next until zero is reached. vormerken() only stores seconds,
 * for vorgemerktNehmen() to fetch later. Changes to the state pass through setze(), which signals
 * real differences only.
 */
#include "kern/sperruhr.hpp"

#include <QString>

#include <algorithm>
#include <chrono>
#include <utility>

namespace telvarin::kern {

Sperruhr::Sperruhr(std::shared_ptr<Wecker> wecker, Protokollbuch& buch, QObject* parent)
    : QObject(parent), wecker_(std::move(wecker)), buch_(buch) {}

Sperruhr::~Sperruhr() {
  // The pending tick calls into this object.
  if (takt_ != 0) wecker_->abbrechen(takt_);
}

void Sperruhr::setze(const Sperrstand& neu) {
  if (sperre_ == neu) return;
  sperre_ = neu;
  emit sperreGeaendert();
}

void Sperruhr::starten(int sekunden) {
  // Without this a restart would leave two chains of ticks running and the time would drop twice
  // as fast.
  if (takt_ != 0) wecker_->abbrechen(std::exchange(takt_, 0));
  Sperrstand neu = sperre_;
  neu.restSekunden = std::max(sekunden, 0);
  setze(neu);
  if (sperre_.restSekunden <= 0) return;
  buch_.protokolliere(
      QStringLiteral("APP sperre_s=") + QString::number(sperre_.restSekunden) + QStringLiteral(" (Zaehler laeuft)"),
      Protokollzeile::Stufe::hinweis);
  takt_ = wecker_->nach(std::chrono::seconds(1), [this] { takt(); });
}

void Sperruhr::takt() {
  takt_ = 0;
  if (sperre_.restSekunden < 1) return;
  Sperrstand neu = sperre_;
  --neu.restSekunden;
  setze(neu);
  if (sperre_.restSekunden != 0) {
    takt_ = wecker_->nach(std::chrono::seconds(1), [this] { takt(); });
    return;
  }
  buch_.protokolliere(QStringLiteral("APP sperre abgelaufen"), Protokollzeile::Stufe::hinweis);
}

void Sperruhr::vormerken(int sekunden) {
  Sperrstand neu = sperre_;
  neu.vorgemerkt = sekunden;
  setze(neu);
}

// Reads and clears in one go, so a second call returns 0.
int Sperruhr::vorgemerktNehmen() {
  const int s = sperre_.vorgemerkt.value_or(0);
  Sperrstand neu = sperre_;
  neu.vorgemerkt.reset();
  setze(neu);
  return s;
}

void Sperruhr::beenden() {
  if (takt_ != 0) wecker_->abbrechen(std::exchange(takt_, 0));
  setze(Sperrstand{});
}

}  // namespace telvarin::kern
