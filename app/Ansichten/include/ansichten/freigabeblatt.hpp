#pragma once
// The sheet that explains a missing desktop permission: what is missing and why it matters, where
// it is granted, the core's own wording on request, a button to the settings pane and one that
// closes it. Screens present it for the model's pending notice through FreigabeBlatt::anbinden.

#include <kern/sitzungsmodell.hpp>

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class QLabel;

namespace telvarin::ansichten {

class FreigabeBlatt : public QDialog {
  Q_OBJECT
 public:
  using Oeffner = std::function<void(const QUrl&)>;

  struct Texte {
    QString ueberschrift;
    QString grund;
    QString pfad;
    QString verweis;  // the deep link into the settings
  };
  static Texte texte(kern::Freigabeart art);

  // No oeffner: the desktop's URL handler.
  FreigabeBlatt(const kern::Freigabehinweis& hinweis, std::function<void()> schliessen, QWidget* eltern = nullptr,
                Oeffner oeffner = {});

  const kern::Freigabehinweis& hinweis() const { return hinweis_; }

  // Presents the sheet over the screen while the model holds a notice and the screen is shown; a
  // new notice replaces the shown sheet, and closing it (button, Return, Escape) clears the notice.
  // The returned helper belongs to the screen.
  static QObject* anbinden(kern::Sitzungsmodell& modell, QWidget& bildschirm, Oeffner oeffner = {});
  // The sheet a screen presents at the moment, or none.
  static FreigabeBlatt* gezeigt(const QWidget& bildschirm);

 private:
  kern::Freigabehinweis hinweis_;
};

}  // namespace telvarin::ansichten
