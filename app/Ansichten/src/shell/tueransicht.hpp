#pragma once
// The start screen: two cards that offer the two roles, the own number and device name, and a
// footer with the session state. Choosing a card chooses the role through the model, which closes
// the start screen.

#include "kern/werte.hpp"

#include <QAbstractButton>
#include <QWidget>

class QVBoxLayout;
class QLabel;

namespace telvarin::kern {
class Sitzungsmodell;
}

namespace telvarin::ansichten {

// The SF-style name of the footer's state symbol.
QString zustandssymbol(kern::Sitzungszustand zustand);

// One role card: symbol, title, text and an arrow on the card surface; the whole card is the button.
class Tuerkarte final : public QAbstractButton {
 public:
  Tuerkarte(const QString& symbol, const QString& titel, const QString& text, bool hervorgehoben,
            QWidget* eltern = nullptr);

 protected:
  void paintEvent(QPaintEvent* ereignis) override;

 private:
  bool hervorgehoben_;
};

class TuerAnsicht final : public QWidget {
  Q_OBJECT
 public:
  explicit TuerAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern = nullptr);
  // Grows with what the screen shows: nothing is squeezed or cut.
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* ereignis) override;

 private:
  // The steps of the constructor: the two role cards, and the footer.
  void kartenBauen(QVBoxLayout* inhalt);
  void fusszeileBauen(QVBoxLayout* aussen);
  void aktualisieren();

  kern::Sitzungsmodell& modell_;
  QLabel* nummer_ = nullptr;
  QLabel* symbol_ = nullptr;
  QLabel* zustand_ = nullptr;
  QWidget* fusszeile_ = nullptr;
  QWidget* randhalter_ = nullptr;
};

}  // namespace telvarin::ansichten
