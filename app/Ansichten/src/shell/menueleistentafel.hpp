#pragma once
// The panel under the menu-bar item: product name and connection word, the own number and (for a
// waiting host) the session password with copy buttons, the role switch, an update tile, the role
// hint and three command rows. It follows the models live; its only own state is which copy
// button shows its receipt.

#include "ansichten/menueleistenmodell.hpp"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class QLabel;
class QPushButton;

namespace telvarin::kern {
class Aktualisierungsmodell;
class Sitzungsmodell;
class Wecker;
}  // namespace telvarin::kern

namespace telvarin::ansichten {

class Segmentknopf;

// What the panel's rows and buttons ask of the menu-bar item.
struct Tafelhandlungen {
  std::function<void()> schliessen;
  std::function<void()> fensterZeigen;
  std::function<void()> einstellungen;
  std::function<void()> beenden;
};

// Logs "MENUELEISTE zeile=<id>" and runs the row's action, then closes the panel.
void zeileAusfuehren(const Tafelzeile& zeile, kern::Sitzungsmodell& modell, const Tafelhandlungen& handlungen);

class Menueleistentafel final : public QWidget {
  Q_OBJECT
 public:
  enum class Kopierziel { nummer, passwort };
  static constexpr std::chrono::milliseconds quittungsdauer{1200};

  Menueleistentafel(kern::Sitzungsmodell& modell, kern::Aktualisierungsmodell& aktualisierung,
                    Tafelhandlungen handlungen, std::shared_ptr<kern::Wecker> wecker, QWidget* eltern = nullptr);

  Menueleistenmodell stand() const;
  std::optional<Kopierziel> quittung() const { return quittung_; }
  // Puts the shown value on the clipboard, shows the receipt for 1.2 s and logs the copy.
  void kopieren(Kopierziel ziel, const QString& wert);

 protected:
  bool event(QEvent* e) override;

 private:
  // The steps of the constructor, top to bottom.
  void kopfBauen(QVBoxLayout* spalte);
  void rollenumschalterBauen(QVBoxLayout* spalte);
  void updatekachelBauen(QVBoxLayout* spalte);
  void befehlszeilenBauen(QVBoxLayout* spalte);
  void aktualisieren();
  QWidget* karte(const QString& titel, const QString& kennung, Kopierziel ziel, const QString& hilfe,
                 QLabel*& wertLabel, QPushButton*& knopf, bool passwort);

  kern::Sitzungsmodell& modell_;
  kern::Aktualisierungsmodell& aktualisierung_;
  Tafelhandlungen handlungen_;
  std::shared_ptr<kern::Wecker> wecker_;
  std::optional<Kopierziel> quittung_;

  QLabel* punkt_ = nullptr;
  QLabel* wort_ = nullptr;
  QWidget* zustandsgruppe_ = nullptr;
  QLabel* nummer_ = nullptr;
  QPushButton* nummerKnopf_ = nullptr;
  QWidget* passwortkarte_ = nullptr;
  QLabel* passwort_ = nullptr;
  QPushButton* passwortKnopf_ = nullptr;
  Segmentknopf* freigeben_ = nullptr;
  Segmentknopf* zugreifen_ = nullptr;
  QWidget* updatekachel_ = nullptr;
  QLabel* updatewort_ = nullptr;
  QPushButton* installieren_ = nullptr;
  QLabel* updatesperre_ = nullptr;
  QLabel* rollenhinweis_ = nullptr;
};

}  // namespace telvarin::ansichten
