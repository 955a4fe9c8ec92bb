#pragma once
// The viewer's window content while a session is up: the session toolbar on top, the picture area
// (fingerprint warning band, video surface, hint plate while no picture runs, and the input
// surface over them), and the session footer below. It attaches the video surface to the core,
// forwards every input event to the core after counting it in the model, and detaches the display
// when it goes away. The model must outlive the view.

#include "viewer/eingabeflaeche.hpp"

#include <kern/sitzungsmodell.hpp>

#include <QWidget>

class QVBoxLayout;
class QLabel;

namespace telvarin::ansichten {

class Fussleiste;
class Sitzungswerkzeuge;
class VideoFlaeche;

class SitzungsAnsicht final : public QWidget {
  Q_OBJECT
 public:
  explicit SitzungsAnsicht(kern::Sitzungsmodell& modell, QWidget* parent = nullptr);
  ~SitzungsAnsicht() override;
  // Room for the input surface and every band a warning adds above it.
  QSize minimumSizeHint() const override;

  Sitzungswerkzeuge* werkzeuge() const { return werkzeuge_; }
  Fussleiste* fussleiste() const { return fussleiste_; }
  EingabeFlaeche* eingabeflaeche() const { return eingabe_; }
  VideoFlaeche* videoflaeche() const { return video_; }

  // Counts the event in the model, writes the first-event line once per session and the counter
  // line after every 50th event, and hands the event unchanged to the core.
  static void eingabeWeiterleiten(kern::Sitzungsmodell& modell, const Eingabe& e);
  // Whether the hint plate lies over the picture.
  static bool platteSichtbar(const kern::Sitzungsmodell& modell);
  static QString bandtext(const std::optional<kern::Sicherheitsangaben>& sicherheit);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // The steps of the constructor: the fingerprint band, and the plate under the picture.
  void bandBauen(QVBoxLayout* spalte);
  void platteBauen();
  // Lays the interruption line over the top of the picture.
  void unterbrechungLegen();
  void aktualisieren();
  void uebertragungenFolgen();
  // Shows the clipboard's notice (hidden without one).
  void ablageHinweisZeigen();

  kern::Sitzungsmodell& modell_;
  Sitzungswerkzeuge* werkzeuge_;
  QWidget* band_;
  QLabel* bandText_;
  QLabel* ablageHinweis_;  // while clipboard texts do not get across
  QLabel* unterbrechung_;  // over the last picture while the path is quiet, and at its return
  EingabeFlaeche* eingabe_;
  VideoFlaeche* video_;
  QWidget* platte_;
  QLabel* platteZustand_;
  QLabel* platteBild_;
  QLabel* platteVideostrom_;
  Fussleiste* fussleiste_;
  std::size_t uebertragungsZahl_;
  // Only a view that was on screen has a display to detach.
  bool erschienen_ = false;
};

}  // namespace telvarin::ansichten
