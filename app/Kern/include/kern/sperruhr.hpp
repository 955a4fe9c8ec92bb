#pragma once
// The lock clock: the seconds a host's lockout still runs, counted down once a second on the
// model's timers, and the seconds a refusal announced before the state turned to gesperrt. A part
// of the session model; screens that show the countdown connect to it directly. sperreGeaendert
// reports a changed value.

#include "kern/protokollbuch.hpp"
#include "kern/sitzungsstaende.hpp"
#include "kern/wecker.hpp"

#include <QObject>

#include <memory>
#include <optional>

namespace telvarin::kern {

class Sperruhr final : public QObject {
  Q_OBJECT
  Q_PROPERTY(telvarin::kern::Sperrstand sperre READ sperre NOTIFY sperreGeaendert)
 public:
  // buch: where the clock's start and end are logged; it outlives the clock.
  Sperruhr(std::shared_ptr<Wecker> wecker, Protokollbuch& buch, QObject* parent = nullptr);
  ~Sperruhr() override;

  // Counts down from sekunden (nothing below 1); a running count stops first.
  void starten(int sekunden);
  // Notes the seconds for the lockout that has not begun yet.
  void vormerken(int sekunden);
  // The noted seconds (0 when none); the note is gone afterwards.
  int vorgemerktNehmen();
  // Stops the count and forgets the note.
  void beenden();

  const Sperrstand& sperre() const { return sperre_; }
  int sperrRestSekunden() const { return sperre_.restSekunden; }
  const std::optional<int>& sperrVorgemerkt() const { return sperre_.vorgemerkt; }

 signals:
  void sperreGeaendert();

 private:
  void takt();
  void setze(const Sperrstand& neu);

  std::shared_ptr<Wecker> wecker_;
  Protokollbuch& buch_;
  Wecker::Marke takt_ = 0;
  Sperrstand sperre_{};
};

}  // namespace telvarin::kern
