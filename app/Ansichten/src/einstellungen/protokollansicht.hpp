#pragma once
// The log window's content: the session log, narrowed by the model's filter text, with copy,
// clear and the transcript switch, and a status line with the line count, the core's
// identification and the transcript's path. It keeps no state of its own: everything it shows is
// read from the session model, everything it does is one call of the model.

#include "kern/protokoll.hpp"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QToolButton;

namespace telvarin::kern {
class Sitzungsmodell;
}

namespace telvarin::ansichten {

class ProtokollAnsicht final : public QWidget {
  Q_OBJECT
 public:
  // How a piece of a line is coloured.
  enum class Farbrolle { primaer, sekundaer, orange, familie };
  struct Stueck {
    QString text;
    bool fett = false;
    Farbrolle rolle = Farbrolle::primaer;
    std::optional<kern::Protokollfarbe::Familie> familie;  // for Farbrolle::familie
    friend bool operator==(const Stueck&, const Stueck&) = default;
  };

  explicit ProtokollAnsicht(kern::Sitzungsmodell& modell, QWidget* parent = nullptr);

  // A failure line all in orange; a line whose tag word has a family: the word bold in the
  // family's colour and the rest (from the blank on) in the level's colour; else all in the
  // level's colour (secondary for notices, primary otherwise).
  static std::vector<Stueck> zeilentext(const kern::Protokollzeile& zeile);
  // "N Zeilen", or "n von N Zeilen" while the filter hides lines.
  static QString zeilenzahl(std::size_t gezeigt, std::size_t gesamt);

 private:
  void filterzeileBauen(QVBoxLayout* spalte);
  void inhaltBauen(QVBoxLayout* spalte);
  void steuerleisteBauen(QVBoxLayout* spalte);
  void statuszeileBauen(QVBoxLayout* spalte);
  void aufbauen();
  void neuZeichnen();
  void zeilenSetzen(const std::vector<kern::Protokollzeile>& gezeigt);
  void changeEvent(QEvent* ereignis) override;

  kern::Sitzungsmodell& modell_;
  QLineEdit* filter_ = nullptr;
  QToolButton* filterLoeschen_ = nullptr;
  QLabel* zahl_ = nullptr;
  QStackedWidget* inhalt_ = nullptr;
  QLabel* leertitel_ = nullptr;
  QLabel* leersatz_ = nullptr;
  QTextBrowser* liste_ = nullptr;
  QCheckBox* mitschreiben_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* pfad_ = nullptr;
  std::optional<QUuid> letzteId_;
  // What the list document holds: the ids of its lines and the filter they were chosen by.
  std::vector<QUuid> gezeigteIds_;
  QString gezeichneterFilter_;
};

}  // namespace telvarin::ansichten
