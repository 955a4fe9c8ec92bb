#pragma once
// The connect form's secret row: a key symbol, the entry and a two-way kind selector. For the
// peer's fixed password the entry is a masked field; for the password of the current session it is
// a row of eight character tiles (a text field that draws itself as tiles). Return in either runs
// the action the form gave. The secret and its kind live in the session model only.

#include <kern/sitzungsmodell.hpp>

#include <QLineEdit>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QTimer;
class QToolButton;
class QStackedLayout;

namespace telvarin::ansichten {

class Symbol;
namespace viewer {
class Fokusring;
}  // namespace viewer

// The session-password entry: keeps the model's cleaned value and draws it as eight tiles.
class Kachelfeld final : public QLineEdit {
  Q_OBJECT
 public:
  explicit Kachelfeld(QWidget* parent = nullptr);

  // The characters on the eight tiles (empty for an empty tile) and the active tile (the first
  // empty one while the entry has focus).
  static std::array<QString, 8> kachelzeichen(const QString& geheimnis);
  static std::optional<int> aktiveKachel(const QString& geheimnis, bool fokussiert);
  // The secret as read aloud: "leer", or each character with "groß " / "klein " for letters.
  static QString vorgelesen(const QString& geheimnis);
  bool markeBlass() const { return markeBlass_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  // One line of eight tiles; two lines of four at a large text scale.
  QSize sizeHint() const override;
  // Every tile whole: where one line does not fit the tiles stand in two lines of four, never less.
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int breite) const override;

 private:
  void markeNeu();
  QTimer* takt_;
  bool markeBlass_ = false;
};

class PasswortKapsel final : public QWidget {
  Q_OBJECT
 public:
  PasswortKapsel(kern::Sitzungsmodell& modell, std::function<void()> absenden, QWidget* parent = nullptr);

  // Puts the keyboard focus into the entry the current kind shows.
  void fokussieren();
  // Whether the entry has the keyboard focus.
  bool hatFokus() const;
  QLineEdit* festesFeld() const { return festesFeld_; }
  Kachelfeld* sitzungsfeld() const { return sitzungsfeld_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void zeigen();
  void waehlen(kern::Zugangsart art);

  kern::Sitzungsmodell& modell_;
  std::function<void()> absenden_;
  Symbol* schluessel_;
  QLineEdit* festesFeld_;
  Kachelfeld* sitzungsfeld_;
  QStackedLayout* eingabe_;
  QToolButton* fest_;
  QToolButton* sitzung_;
  viewer::Fokusring* ring_;
};

}  // namespace telvarin::ansichten
