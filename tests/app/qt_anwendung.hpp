#pragma once
// One QApplication per test process, made on first use: timers, queued calls and the bridge's
// event hand-over need an event loop on the main thread, and the screens need widgets. Without a
// display the offscreen platform draws into memory.

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QPointingDevice>

#include <chrono>
#include <functional>
#include <memory>

inline QApplication& qtAnwendung() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  // Qt keeps its input devices (children of the application) in a global list made on first use.
  // Making them here lets that list outlive the application at exit, where a key event or a popup
  // would otherwise make the first device later and the application's end would reach a list
  // already gone.
  struct Anwendung {
    std::unique_ptr<QApplication> a;
    Anwendung() {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      a = std::make_unique<QApplication>(argc, argv);
      QInputDevice::primaryKeyboard();
      QPointingDevice::primaryPointingDevice();
    }
  };
  static Anwendung app;
  return *app.a;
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
