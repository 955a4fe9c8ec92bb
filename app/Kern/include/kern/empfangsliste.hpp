#pragma once
// The file transfers of the current session in both directions: what the user sends and every
// file event the core reports, one entry per transfer, newest last, at most 200.

#include "kern/werte.hpp"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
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
  // While it runs: bytes per second, smoothed over the reports; 0 until measured.
  double rate = 0;
  // The last measuring point of the rate.
  std::chrono::steady_clock::time_point messzeit{};
  std::uint64_t messbytes = 0;
  friend bool operator==(const Uebertragung&, const Uebertragung&) = default;

  // Still running: phase beginnt or fortschritt.
  bool offen() const;
  // Whole seconds still to go at the current rate; none without a rate or a total.
  std::optional<std::int64_t> restSekunden() const;
  // The status text shown after the name: bytes, and while it runs its rate and time left.
  QString zusatz() const;
  // The user text of a refusal reason code.
  static QString grundText(const QString& code);
};

struct Empfangsliste {
  static constexpr std::size_t hoechstzahl = 200;

  std::vector<Uebertragung> eintraege;  // oldest first
  friend bool operator==(const Empfangsliste&, const Empfangsliste&) = default;

  using Zeitpunkt = std::chrono::steady_clock::time_point;

  // Appends an outgoing transfer and returns its id.
  QUuid versandBeginnt(const QString& name, std::uint64_t gesamt, Zeitpunkt jetzt = std::chrono::steady_clock::now());
  // Folds one file event of the core, which came at jetzt, into the list.
  void aufnehmen(const Dateiereignis& e, Zeitpunkt jetzt = std::chrono::steady_clock::now());
  std::vector<Uebertragung> offene() const;

 private:
  void anhaengen(Uebertragung u);
};

}  // namespace telvarin::kern
