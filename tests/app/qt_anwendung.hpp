#pragma once
// One QApplication per test process, made on first use: timers, queued calls and the bridge's
// event hand-over need an event loop on the main thread, and the screens need widgets. Without a
// display the offscreen platform draws into memory.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>

#include <chrono>
#include <functional>

#include "warten.hpp"

inline QApplication& qtAnwendung() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QApplication& app = []() -> QApplication& {
    // Offscreen, the platform's own 800 × 800 screen first, then a small landscape and a small
    // portrait one beside it, on which the windows are checked to fit.
    QString datei;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen") {
      datei =
          QDir::temp().filePath(QStringLiteral("telvarin-bildschirme-%1.json").arg(QCoreApplication::applicationPid()));
      QFile f(datei);
      if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(R"({"screens": [
          {"name": "offscreen", "x": 0, "y": 0, "width": 800, "height": 800, "logicalDpi": 96, "dpr": 1},
          {"name": "quer", "x": 800, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "dpr": 1},
          {"name": "hoch", "x": 2080, "y": 0, "width": 720, "height": 1280, "logicalDpi": 96, "dpr": 1}]})");
        f.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(datei));
      } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
      }
    }
    // Never destroyed: once a window was shown, Qt's input devices would otherwise be torn down
    // after the registry they live in, during the exit handlers.
    static auto* a = new QApplication(argc, argv);
    // The platform has read its screens; processes the tests start get the plain platform.
    if (!datei.isEmpty()) {
      QFile::remove(datei);
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The desktop's own font size in points (TELVARIN_DESKTOPSCHRIFT, as GNOME's 11 or a user's 14):
    // controls that keep the platform font draw at it, as under a desktop's font setting.
    if (const double punkte = qEnvironmentVariable("TELVARIN_DESKTOPSCHRIFT").toDouble(); punkte > 0) {
      QFont f = QApplication::font();
      f.setPointSizeF(punkte);
      QApplication::setFont(f);
    }
    return *a;
  }();
  return app;
}

// Runs the event loop until the condition holds or the time is up; true when it held.
inline bool laufenBis(const std::function<bool()>& bedingung, std::chrono::milliseconds hoechstens) {
  qtAnwendung();
  return testsupport::warte_bis(bedingung, hoechstens,
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// Runs the event loop for the whole time.
inline void laufenFuer(std::chrono::milliseconds dauer) {
  laufenBis([] { return false; }, dauer);
}
