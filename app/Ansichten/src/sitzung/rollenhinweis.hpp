#pragma once
// The short hint the session model shows when a role switch is refused during a session ("Erst
// trennen, dann Rolle wechseln"): a banner that covers a footer completely while the hint lasts.
// The model decides text and timing; the overlay only follows rollenhinweis.

#include <kern/sitzungsmodell.hpp>

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace telvarin::ansichten {

namespace Farbwelt {
class Markenband;
}  // namespace Farbwelt

class Rollenhinweisleiste final : public QWidget {
  Q_OBJECT
 public:
  explicit Rollenhinweisleiste(const QString& text, QWidget* parent = nullptr);
  void setzeText(const QString& text);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QLabel* text_;
  Farbwelt::Markenband* band_;
};

// Lays itself over the footer it is given (as that footer's child, always its full size) and shows
// the banner while the model holds a hint; it fades in and out unless motion is reduced.
class Rollenhinweisauflage final : public QObject {
  Q_OBJECT
 public:
  Rollenhinweisauflage(kern::Sitzungsmodell& modell, QWidget* fusszeile);
  Rollenhinweisleiste* leiste() const { return leiste_; }
  // Whether the banner is up (or fading in).
  bool zeigt() const { return zeigt_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void folgen();

  kern::Sitzungsmodell& modell_;
  QWidget* fusszeile_;
  Rollenhinweisleiste* leiste_;
  QGraphicsOpacityEffect* deckung_;
  QPropertyAnimation* blende_;
  bool zeigt_ = false;
};

}  // namespace telvarin::ansichten
