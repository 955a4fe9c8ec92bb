#pragma once
// One QCoreApplication per test process, made on first use: timers, queued calls and the bridge's
// event hand-over need an event loop on the main thread.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

inline QCoreApplication& qtAnwendung() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until the condition holds or the time is up; true when it held.
inline bool laufenBis(const std::function<bool()>& bedingung, std::chrono::milliseconds hoechstens) {
  qtAnwendung();
  QElapsedTimer uhr;
  uhr.start();
  while (!bedingung()) {
    if (uhr.elapsed() >= hoechstens.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs the event loop for the whole time.
inline void laufenFuer(std::chrono::milliseconds dauer) {
  laufenBis([] { return false; }, dauer);
}
