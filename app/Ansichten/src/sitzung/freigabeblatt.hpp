#pragma once
// The sheet that explains a missing desktop permission: what is missing and why it matters, the
// cause this X11 session shows with what to do about it, the core's own wording on request, a button
// that looks at the session again and one that closes it. Screens present it for the model's
// pending notice through FreigabeBlatt::anbinden.

#include <kern/freigabe.hpp>
#include <kern/sitzungsmodell.hpp>

#include <QDialog>
#include <QPointer>

#include <functional>

class QVBoxLayout;
class QLabel;

namespace telvarin::ansichten {

class FreigabeBlatt : public QDialog {
  Q_OBJECT
 public:
  // Looks at the desktop session; none: kern::Freigabepruefung::lage() for $DISPLAY.
  using Lagepruefer = std::function<kern::Anzeigelage()>;

  struct Texte {
    QString ueberschrift;
    QString grund;
    QString abhilfe;  // the cause with what to do about it
  };
  static Texte texte(kern::Freigabeart art, const kern::Anzeigelage& lage);

  FreigabeBlatt(const kern::Freigabehinweis& hinweis, std::function<void()> schliessen, QWidget* eltern = nullptr,
                Lagepruefer pruefer = {});

  const kern::Freigabehinweis& hinweis() const { return hinweis_; }

  // Presents the sheet over the screen while the model holds a notice and the screen is shown; a
  // new notice replaces the shown sheet, and closing it (button, Return, Escape) clears the notice.
  // The returned helper belongs to the screen.
  static QObject* anbinden(kern::Sitzungsmodell& modell, QWidget& bildschirm, Lagepruefer pruefer = {});
  // The sheet a screen presents at the moment, or none.
  static FreigabeBlatt* gezeigt(const QWidget& bildschirm);

 private:
  // A step of the constructor: the core's wording, folded away.
  void wortlautBauen(QVBoxLayout* stapel, const kern::Freigabehinweis& hinweis);
  kern::Freigabehinweis hinweis_;
};

}  // namespace telvarin::ansichten
