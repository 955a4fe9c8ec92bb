// Telvarin: the desktop application.

#include "ansichten/telvarinapp.hpp"
#include "kern/quandelkernecht.hpp"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  // Every printed line is written out at its newline, also into a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication anwendung(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Telvarin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Telvarin"));
  telvarin::kern::QuandelKernEcht::kernStarten();
  telvarin::ansichten::Programmdelegat::einrichten(anwendung);
  telvarin::ansichten::TelvarinApp app;
  app.starten();
  return QApplication::exec();
}
