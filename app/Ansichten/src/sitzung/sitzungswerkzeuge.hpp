#pragma once
// The toolbar of a window that shows a running session (the viewer's session view and the host's
// window for a connected peer): on the leading side the status capsule with the security field and
// the connection path; on the trailing side the clipboard switch, the file button, the transfers
// button and the disconnect button. Labels get shorter when the window is narrower than the scaled
// threshold of 1200 points.

#include <kern/sitzungsmodell.hpp>

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QLabel;
class QToolButton;

namespace telvarin::ansichten {

class Symbol;

class SicherheitsFeld;
class UebertragungenKnopf;

class Statuskapsel final : public QWidget {
  Q_OBJECT
 public:
  explicit Statuskapsel(kern::Sitzungsmodell& modell, QWidget* parent = nullptr);
  // "—", "direkt (host)" or "über Relay (relay)".
  static QString wegtext(const QString& weg, bool ueberRelay);
  // What the capsule says while the host shows its screen but takes no input.
  static QString nurAnsichtText() { return QStringLiteral("nur Ansicht"); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void aktualisieren();
  kern::Sitzungsmodell& modell_;
  SicherheitsFeld* sicherheit_;
  QWidget* weg_;
  Symbol* wegSymbol_;
  QLabel* wegText_;
  QWidget* nurAnsicht_;  // a line and the words, shown only while the host takes no input
};

class Sitzungswerkzeuge final : public QWidget {
  Q_OBJECT
 public:
  // Asks the user for one file to send; none when cancelled.
  using Dateiwahl = std::function<std::optional<QUrl>(QWidget* eltern)>;

  Sitzungswerkzeuge(kern::Sitzungsmodell& modell, double breite, QWidget* parent = nullptr);

  // The containing window's width as last measured.
  void setzeBreite(double breite);
  bool breit() const { return breit_; }
  UebertragungenKnopf* uebertragungen() const { return uebertragungen_; }
  void setzeDateiwahl(Dateiwahl wahl) { dateiwahl_ = std::move(wahl); }
  // Chooses a file and hands it to the model, then opens the transfers list.
  void dateiWaehlen();
  // The dialog the file button asks with: one existing file, from the home folder, fitted into its
  // screen's work area when it shows.
  static std::unique_ptr<QFileDialog> dateidialog(QWidget* eltern);

  // Wide from the scaled threshold on (inclusive).
  static bool istBreit(double breite, double faktor);
  static QString zwischenablageHilfe(bool an, const QString& grund, const QString& letzte);

 private:
  void aktualisieren();

  kern::Sitzungsmodell& modell_;
  bool breit_ = false;
  Dateiwahl dateiwahl_;
  QToolButton* zwischenablage_;
  QToolButton* datei_;
  UebertragungenKnopf* uebertragungen_;
  QToolButton* trennen_;
};

}  // namespace telvarin::ansichten
