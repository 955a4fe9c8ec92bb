// Telvarin: the desktop application.

#include "ansichten/menueleistensymbol.hpp"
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
  // The product's two rings stand for the program wherever the desktop shows its icon.
  QApplication::setWindowIcon(telvarin::ansichten::Menueleistensymbol::ringbild(128));
  telvarin::kern::QuandelKernEcht::kernStarten();
  telvarin::ansichten::Programmdelegat::einrichten(anwendung);
  telvarin::ansichten::TelvarinApp app;
  app.starten();
  return QApplication::exec();
}
