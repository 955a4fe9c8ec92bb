#pragma once
// How a file is cut into chunk frames, and the receiver's reassembly of one transfer: running
// digest, gap count, optional disk copy, and the final check against the sender's end message.

#include "quandel/daten/datei.hpp"
#include "quandel/daten/pruefsumme.hpp"
#include "quandel/fehler.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quandel::daten {

inline constexpr std::uint64_t max_angekuendigt = 2'147'483'648ull;
inline constexpr std::uint32_t chunk_min = 9;
inline constexpr std::uint32_t chunk_max = 262'144;

// ceil(groesse / nutz), capped at 2^32 - 1; 0 when nutz is 0.
std::uint32_t chunk_anzahl(std::uint64_t groesse, std::uint64_t nutz);
// Bytes of chunk index; 0 at or past the end.
std::uint64_t chunk_laenge(std::uint64_t groesse, std::uint64_t nutz, std::uint32_t index);

struct EmpfangErgebnis {
  std::optional<std::uint64_t> platte_bytes;
  std::string name;
  std::string sha256;  // what the receiver stands by; empty when the read-back failed
  std::string sha256_strom;
  std::string sha256_erwartet;
  std::optional<std::string> datei;  // final file name; only for a verified file
  std::string grund;                 // why it failed, empty when gleich
  std::uint64_t groesse = 0;
  std::uint64_t bytes = 0;
  std::uint32_t id = 0;
  std::uint32_t chunks = 0;
  std::uint32_t luecken = 0;
  bool gleich = false;
};

class Zusammenbau {
 public:
  static Ergebnis<Zusammenbau> neu(std::uint32_t id, std::string name, std::uint64_t groesse, std::uint32_t chunk);
  Zusammenbau mit_senke(datei::DateiSenke senke) &&;

  // Takes chunks in arrival order (disk errors surface at the end). False once the bytes would go
  // beyond the announced size: nothing of that chunk is taken and the reception must end.
  bool chunk(std::uint32_t index, std::span<const std::uint8_t> nutzdaten);
  // Blocking file work when a sink is attached. A file that does not match in size, chunk count,
  // gaps and SHA-256 is removed; only a match gets its final name.
  EmpfangErgebnis abschluss(std::string_view erwartet, std::uint32_t k) &&;

  struct Abbruch {
    std::string name;
    std::uint64_t bytes = 0;
    datei::DateiSenke::Abbruch verbleib;
  };
  Abbruch abbrechen() &&;

  const std::string& name() const { return name_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint32_t luecken() const { return luecken_; }
  std::uint32_t chunks() const { return chunks_; }
  const std::optional<datei::DateiSenke>& senke() const { return senke_; }

 private:
  Zusammenbau() = default;
  std::string name_;
  std::optional<datei::DateiSenke> senke_;
  std::uint64_t groesse_ = 0;
  std::uint64_t bytes_ = 0;
  Sha256 pruefsumme_;
  std::uint32_t id_ = 0;
  std::uint32_t naechster_ = 0;
  std::uint32_t chunks_ = 0;
  std::uint32_t luecken_ = 0;
};

namespace datei {
// The receiver's decision on a header; laufend: receptions already running on the channel.
boost::system::result<Zusammenbau, Ablehnung> kopf_annehmen(std::size_t laufend, const EmpfangsOrdner& ordner,
                                                            std::uint32_t id, std::string_view name,
                                                            std::uint64_t groesse, std::uint32_t chunk, bool platte);
inline constexpr std::size_t max_empfaenge = 4;
}  // namespace datei

}  // namespace quandel::daten
