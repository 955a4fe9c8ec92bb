#pragma once
// Where the host chooses which password admits a viewer (the session password, the fixed one or
// both) and sets or replaces the fixed password: the lock button of the password capsules and
// the popover it opens. The popover keeps only edit state; the model judges and saves the choice.
// A tick is in force as soon as the model can take it (the popover says "Gilt ab jetzt"); one that
// needs a fixed password not yet set waits for "Sichern". The typed password is never kept, shown
// or logged here and is emptied after every attempt.

#include "host/kapseln.hpp"

#include <kern/sitzungsmodell.hpp>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvarin::ansichten {

// The two ticks; at least one is on.
struct Freigabeartwahl {
  bool sitzung = true;
  bool fest = false;
  friend bool operator==(const Freigabeartwahl&, const Freigabeartwahl&) = default;

  kern::Zugangsart art() const;
  static Freigabeartwahl aus(kern::Zugangsart art);
};

class FreigabeartPopover : public QWidget {
  Q_OBJECT
 public:
  // A popup window; schliessen is called after a successful save.
  FreigabeartPopover(kern::Sitzungsmodell& modell, std::function<void()> schliessen, QWidget* eltern = nullptr);

  const Freigabeartwahl& wahl() const { return wahl_; }
  const QString& fehler() const { return fehler_; }
  // Whether the model would accept the current ticks and typed text.
  bool sicherbar() const;
  void sichern();

  // The popover's text for a failed save; none for success.
  static std::optional<QString> fehlertext(kern::Zugangsdateiergebnis ergebnis);
  // What a tick put in force says.
  static QString giltText(kern::Zugangsart art);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void auffrischen();
  void hakenUebernehmen();
  QWidget* kaestchen(const QString& titel, const QString& rechts, QCheckBox*& feld, const QString& kennung);

  kern::Sitzungsmodell& modell_;
  std::function<void()> schliessen_;
  Freigabeartwahl wahl_;
  QString fehler_;
  std::optional<kern::Zugangsart> gilt_;  // the kind a tick put in force in this appearance
  QCheckBox* sitzung_;
  QCheckBox* fest_;
  QLineEdit* passwort_;
  QPushButton* sichernKnopf_;
  QLabel* hinweis_;
  QLabel* hinweisSymbol_;
  QWidget* hinweiszeile_;
  QLabel* fussnote_;
};

// The lock button; opens the popover under itself.
class FreigabeartKnopf : public Kapselknopf {
  Q_OBJECT
 public:
  FreigabeartKnopf(kern::Sitzungsmodell& modell, std::optional<QColor> toenung, QWidget* eltern = nullptr);

  bool offen() const { return popover_ && popover_->isVisible(); }
  // The open popover, or none.
  FreigabeartPopover* popover() const { return offen() ? popover_.data() : nullptr; }
  void oeffnen();

 signals:
  void offenGeaendert();

 protected:
  bool eventFilter(QObject* ziel, QEvent* e) override;

 private:
  kern::Sitzungsmodell& modell_;
  QPointer<FreigabeartPopover> popover_;
  QPointer<QObject> popoverObjekt_;  // the same popover, for comparisons that need no downcast
};

}  // namespace telvarin::ansichten
