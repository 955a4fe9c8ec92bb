#pragma once
// The main window's toolbar outside a session: a two-segment switch for the role ("Freigeben",
// "Zugreifen") and a round button that opens the settings window. The active segment is the
// model's role; a tap on the other segment asks the model to change it, which it may refuse.

#include <QWidget>

#include <functional>

class QPushButton;

namespace telvarin::kern {
class Sitzungsmodell;
}

namespace telvarin::ansichten {

class Segmentknopf;

class RollenWerkzeugleiste final : public QWidget {
  Q_OBJECT
 public:
  RollenWerkzeugleiste(kern::Sitzungsmodell& modell, std::function<void()> einstellungenOeffnen,
                       QWidget* eltern = nullptr);

  QPushButton* segmentFreigeben() const;
  QPushButton* segmentZugreifen() const;
  QPushButton* einstellungen() const { return einstellungen_; }

 private:
  void aktualisieren();

  kern::Sitzungsmodell& modell_;
  std::function<void()> einstellungenOeffnen_;
  QWidget* umschalter_ = nullptr;
  Segmentknopf* freigeben_ = nullptr;
  Segmentknopf* zugreifen_ = nullptr;
  QPushButton* einstellungen_ = nullptr;
};

}  // namespace telvarin::ansichten
