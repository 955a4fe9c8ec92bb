// Telvarin: the desktop application.

#include "ansichten/einzelinstanz.hpp"
#include "ansichten/freigabefenster.hpp"
#include "ansichten/hauptfenster.hpp"
#include "ansichten/menueleistensymbol.hpp"
#include "ansichten/telvarinapp.hpp"
#include "kern/fassung.hpp"
#include "kern/freigabe.hpp"
#include "kern/laufzeitordner.hpp"
#include "kern/quandelkernecht.hpp"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* hilfe =
    "Aufruf: telvarin [--anmeldestart] [--wirt x11|gnome-wayland|wlroots|portal|kwin]\n"
    "        telvarin --help | --version\n"
    "\n"
    "Gibt den eigenen Bildschirm für einen anderen Rechner frei oder greift auf einen anderen zu.\n"
    "\n"
    "  --anmeldestart  startet ohne Fenster, wie der Eintrag für die Anmeldung\n"
    "  --wirt ART      gibt diesen Desktop frei statt dessen, den die Sitzung nennt: x11 (den\n"
    "                  X-Server in DISPLAY), gnome-wayland, wlroots oder portal (das\n"
    "                  Desktop-Portal allein, wie auf KDE Plasma) oder kwin (KWins eigene\n"
    "                  Aufnahme und Eingabe, mit der Freigabe der Einstellungen)\n"
    "  --help          zeigt diese Hilfe\n"
    "  --version       zeigt die Fassung\n";

// Without any display Qt would end the program with its platform plugin message.
bool anzeigeGenannt(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* wert = std::getenv(name); wert && *wert) return true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Every printed line is written out at its newline, also into a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Usage and version need no display: they are answered before Qt looks for one.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts(("Telvarin " + telvarin::kern::Fassung::anzeige()).toUtf8().constData());
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(hilfe, stdout);
    return 0;
  }
  if (!anzeigeGenannt(argc, argv)) {
    std::fputs("telvarin: keine Anzeige (DISPLAY und WAYLAND_DISPLAY sind leer); telvarin --help zeigt den Aufruf\n",
               stderr);
    return 1;
  }
  // The desktop to share, when the user names one: before the core starts.
  bool gewaehlt = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wirt") != 0) continue;
    if (i + 1 >= argc || telvarin::kern::QuandelKernEcht::wirtWaehlen(argv[i + 1]) != 0) {
      std::fprintf(stderr, "telvarin: --wirt nennt x11, gnome-wayland, wlroots, portal oder kwin\n");
      return 2;
    }
    gewaehlt = true;
    if (std::strcmp(argv[i + 1], "kwin") == 0) telvarin::kern::KwinFreigabe::vorgeben();
  }
  // An unattended KDE host the user granted KWin's own interfaces (the settings' switch) uses them.
  if (!gewaehlt && telvarin::kern::KwinFreigabe::gilt()) {
    telvarin::kern::QuandelKernEcht::wirtWaehlen("kwin");
    telvarin::kern::KwinFreigabe::vorgeben();
  }
  // Before Qt: it would otherwise warn of a missing runtime folder and guess one of its own.
  telvarin::kern::Laufzeitordner::bereitstellen();
  QApplication anwendung(argc, argv);
  // No display name: Qt would append it to every window title ("Telvarin — 123 — Telvarin").
  QApplication::setApplicationName(QStringLiteral("Telvarin"));
  QApplication::setDesktopFileName(QStringLiteral("org.telvarin.Telvarin"));

  // A second start on this display brings the running one forward and ends before the core starts.
  auto anspruch = telvarin::ansichten::Einzelinstanz::beanspruchen();
  std::puts(anspruch.zeile.toUtf8().constData());
  if (anspruch.weitergereicht) return 0;

  // Qt's own dialogs (file chooser, message boxes) speak German like the rest.
  telvarin::ansichten::Programmdelegat::qtTexteLaden(anwendung);

  // The product's two rings stand for the program wherever the desktop shows its icon.
  QApplication::setWindowIcon(telvarin::ansichten::Menueleistensymbol::ringbild(128));
  telvarin::kern::QuandelKernEcht::kernStarten();
  telvarin::ansichten::Programmdelegat::einrichten(anwendung);
  telvarin::ansichten::TelvarinApp app;
  if (anspruch.instanz) {
    QObject::connect(anspruch.instanz.get(), &telvarin::ansichten::Einzelinstanz::nachVorn, &app, [] {
      std::puts("INSTANZ nach_vorn");
      telvarin::ansichten::Hauptfenster::zeigen();
    });
  }
  app.starten();
  // The desktop's sharing dialog comes over the main window, not under it.
  telvarin::ansichten::Freigabefenster::folgen(
      telvarin::ansichten::Hauptfenster::fenster(), [](const QString& fenster) {
        std::printf("FREIGABE-FENSTER %s\n", fenster.isEmpty() ? "-" : fenster.toUtf8().constData());
        telvarin::kern::QuandelKernEcht::freigabeFensterSetzen(fenster);
      });
  return QApplication::exec();
}
