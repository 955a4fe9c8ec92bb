#pragma once
// One input record of the viewer's window as the core takes it (quandel_eingabe): its kind typed,
// its text in UTF-8 from the surface that made it to the wire.

#include "quandel.h"

#include <QByteArray>

#include <cstdint>
#include <utility>

namespace telvarin::kern {

// The kind of a record, by the C interface's numbers. A value without a name counts as a move and
// goes to the core as it is.
enum class Eingabeart : std::int32_t {
  bewegung = QUANDEL_EINGABE_BEWEGUNG,
  linksAb = QUANDEL_EINGABE_LINKS_AB,
  linksAuf = QUANDEL_EINGABE_LINKS_AUF,
  rechtsAb = QUANDEL_EINGABE_RECHTS_AB,
  rechtsAuf = QUANDEL_EINGABE_RECHTS_AUF,
  rad = QUANDEL_EINGABE_RAD,
  tasteAb = QUANDEL_EINGABE_TASTE_AB,
  tasteAuf = QUANDEL_EINGABE_TASTE_AUF,
};

struct Eingabe {
  Eingabeart art = Eingabeart::bewegung;
  double nx = 0;  // pointer records: fractions of the picture, origin top left; keys 0
  double ny = 0;
  std::int32_t i1 = 0;  // wheel: vertical lines, positive up; key: a QuandelTaste
  std::int32_t i2 = 0;  // wheel: horizontal lines, positive left; key: the QuandelModifikator mask
  QByteArray text;      // a key's characters (UTF-8); empty for the other records

  static Eingabe zeiger(Eingabeart art, double nx, double ny) { return {art, nx, ny, 0, 0, {}}; }
  static Eingabe rad(double nx, double ny, std::int32_t senkrecht, std::int32_t waagrecht) {
    return {Eingabeart::rad, nx, ny, senkrecht, waagrecht, {}};
  }
  static Eingabe taste(bool ab, std::int32_t code, std::int32_t maske, QByteArray text) {
    return {ab ? Eingabeart::tasteAb : Eingabeart::tasteAuf, 0, 0, code, maske, std::move(text)};
  }
  friend bool operator==(const Eingabe&, const Eingabe&) = default;
};

}  // namespace telvarin::kern
