#pragma once
// The file transfers of the current session in both directions: what the user sends and every
// file event the core reports, one entry per transfer, newest last, at most 200.

#include "kern/werte.hpp"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace telvarin::kern {

enum class Uebertragungsrichtung { empfang, versand };

struct Uebertragung {
  QUuid id;
  QString name;
  Uebertragungsrichtung richtung = Uebertragungsrichtung::empfang;
  Dateiphase phase = Dateiphase::beginnt;
  std::uint64_t bytes = 0;
  std::uint64_t gesamt = 0;  // 0 while unknown
  QString zielName;
  QString sha8;
  QString grund;
  std::int64_t mbitS = 0;
  friend bool operator==(const Uebertragung&, const Uebertragung&) = default;

  // Still running: phase beginnt or fortschritt.
  bool offen() const;
  // The status text shown after the name.
  QString zusatz() const;
  // The user text of a refusal reason code.
  static QString grundText(const QString& code);
};

struct Empfangsliste {
  static constexpr std::size_t hoechstzahl = 200;

  std::vector<Uebertragung> eintraege;  // oldest first
  friend bool operator==(const Empfangsliste&, const Empfangsliste&) = default;

  // Appends an outgoing transfer and returns its id.
  QUuid versandBeginnt(const QString& name, std::uint64_t gesamt);
  // Folds one file event of the core into the list.
  void aufnehmen(const Dateiereignis& e);
  std::vector<Uebertragung> offene() const;

 private:
  void anhaengen(Uebertragung u);
};

}  // namespace telvarin::kern
