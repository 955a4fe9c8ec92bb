#include "kern/wecker.hpp"

#include <QTimer>

namespace telvarin::kern {

QtWecker::QtWecker() = default;
QtWecker::~QtWecker() = default;

Wecker::Marke QtWecker::nach(std::chrono::milliseconds pause, std::function<void()> aufruf) {
  const Marke marke = naechste_++;
  auto uhr = std::make_unique<QTimer>();
  uhr->setSingleShot(true);
  uhr->setTimerType(Qt::PreciseTimer);
  QObject::connect(uhr.get(), &QTimer::timeout, uhr.get(), [this, marke, aufruf = std::move(aufruf)]() mutable {
    auto it = offen_.find(marke);
    if (it == offen_.end()) return;
    // The timer is inside its own signal: hand it to the event loop instead of destroying it here.
    it->second.release()->deleteLater();
    offen_.erase(it);
    auto f = std::move(aufruf);
    f();
  });
  uhr->start(pause);
  offen_.emplace(marke, std::move(uhr));
  return marke;
}

void QtWecker::abbrechen(Marke marke) { offen_.erase(marke); }

}  // namespace telvarin::kern
