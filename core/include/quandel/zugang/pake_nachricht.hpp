#pragma once
// The four steps of the password-authenticated exchange, tagged by "schritt". A PakeNachricht
// travels only as the JSON value payload of a Signal of variant Pake.

#include "basis/json.hpp"
#include "quandel/zugang/zugang.hpp"

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quandel::pake {

struct PakeNachricht {
  struct AnruferHallo {
    std::vector<std::uint8_t> spake;
    std::array<std::string, 2> parteien;  // caller's identity, then the callee's
    // With a fixed password from an access file: its salt and costs, so that the callee can make
    // the same verifier without a file of its own. Left out otherwise; older peers skip it.
    std::optional<zugang::Ableitung> argon2;
    friend bool operator==(const AnruferHallo&, const AnruferHallo&) = default;
  };
  struct AngerufenerHallo {
    std::vector<std::uint8_t> spake;
    std::vector<std::uint8_t> bestaetigung;
    friend bool operator==(const AngerufenerHallo&, const AngerufenerHallo&) = default;
  };
  struct AnruferBindung {
    std::vector<std::uint8_t> bestaetigung;
    std::vector<std::uint8_t> bindung;
    friend bool operator==(const AnruferBindung&, const AnruferBindung&) = default;
  };
  struct AngerufenerBindung {
    std::vector<std::uint8_t> bindung;
    friend bool operator==(const AngerufenerBindung&, const AngerufenerBindung&) = default;
  };

  std::variant<AnruferHallo, AngerufenerHallo, AnruferBindung, AngerufenerBindung> wert;
  friend bool operator==(const PakeNachricht&, const PakeNachricht&) = default;
};

basis::json::Value als_wert(const PakeNachricht& n);
// Byte lengths are not judged here; errors carry no position.
basis::json::Result<PakeNachricht> aus_wert(const basis::json::Value& v);

}  // namespace quandel::pake
