#pragma once
// The control message of the data channels "datei" and "zwischenablage", tagged by "t"; the
// joining of clipboard texts sent in parts; and the binary chunk frame that carries file bytes
// beside the control messages. Members are named by their wire keys.

#include "basis/json.hpp"

#include <boost/system/result.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quandel::daten {

// File header, before the first chunk.
struct Kopf {
  std::uint32_t u = 0;    // transfer id
  std::string n;          // file name as the sender has it
  std::uint64_t b = 0;    // size in bytes
  std::uint32_t c = 0;    // chunk message size, frame header included
  std::optional<bool> d;  // true: the receiver writes the file to disk
  friend bool operator==(const Kopf&, const Kopf&) = default;
};

// After the last chunk.
struct Ende {
  std::uint32_t u = 0;
  std::string h;        // SHA-256 of the file, lower-case hex
  std::uint32_t k = 0;  // chunks sent
  friend bool operator==(const Ende&, const Ende&) = default;
};

// The receiver's answer to Ende.
struct Quittung {
  std::uint32_t u = 0;
  std::string h;        // SHA-256 of what was taken in
  std::uint64_t b = 0;  // bytes taken in
  std::uint32_t k = 0;  // chunks taken in
  std::uint32_t l = 0;  // missing chunks
  bool ok = false;
  friend bool operator==(const Quittung&, const Quittung&) = default;
};

// Refusal of a transfer, with a reason word.
struct Abbruch {
  std::uint32_t u = 0;
  std::string g;
  friend bool operator==(const Abbruch&, const Abbruch&) = default;
};

// A text or one part of it.
struct Text {
  std::string x;
  std::optional<std::uint64_t> s;  // echo number
  std::optional<std::uint32_t> p;  // part index
  std::optional<std::uint32_t> g;  // number of parts
  friend bool operator==(const Text&, const Text&) = default;
};

// Answer to a complete Text that carried "s".
struct Echo {
  std::uint64_t s = 0;
  std::uint64_t b = 0;  // length of the text in bytes
  friend bool operator==(const Echo&, const Echo&) = default;
};

// Answer to a ladder probe: the length of the binary message, header included.
struct Leiter {
  std::uint32_t g = 0;
  friend bool operator==(const Leiter&, const Leiter&) = default;
};

// The peer is done.
struct Fertig {
  friend bool operator==(const Fertig&, const Fertig&) = default;
};

// This side's clipboard sharing ("a" on or off, "g" its reason word), sent when it starts and
// whenever it changes; with "b", the answer to a text of that many bytes that this side did not
// take because its sharing is off. A peer that knows no such message drops it.
struct Modus {
  bool a = false;
  std::string g;
  std::optional<std::uint64_t> b;
  friend bool operator==(const Modus&, const Modus&) = default;
};

// Modus's reason words, why sharing is on or off: 0 flag, 1 unbeaufsichtigt, 2 begleitet,
// 3 plattform_fehlt, 4 mainqueue_fehlt, 5 desktop_fehlt (the desktop offers no clipboard to reach).
std::string_view grund_wort(int grund);
// A reason word the peer sent, as lines may carry it: one of those above or "aus", else "unbekannt".
std::string_view bekanntes_grundwort(std::string_view wort);

// The variants are declared beside the message, so that their default member values are usable
// inside it.
struct DatenMsg {
  using Kopf = daten::Kopf;
  using Ende = daten::Ende;
  using Quittung = daten::Quittung;
  using Abbruch = daten::Abbruch;
  using Text = daten::Text;
  using Echo = daten::Echo;
  using Leiter = daten::Leiter;
  using Fertig = daten::Fertig;
  using Modus = daten::Modus;

  std::variant<Kopf, Ende, Quittung, Abbruch, Text, Echo, Leiter, Fertig, Modus> wert;
  friend bool operator==(const DatenMsg&, const DatenMsg&) = default;
};

// Appends the compact text to out.
void schreiben(const DatenMsg& m, std::string& out);
std::string schreiben(const DatenMsg& m);
basis::json::Result<DatenMsg> lesen(std::string_view text);

// Joins the parts of texts in arrival order. A dropped part discards any unfinished text too.
class TextSammler {
 public:
  static constexpr std::size_t max_bytes = 1'048'576;

  enum class Verwurf { teilangabe_unvollstaendig, teilnummer_unplausibel, reihenfolge, zu_gross };

  struct Ergebnis {
    std::optional<std::string> text;  // a complete text
    std::optional<Verwurf> verwurf;   // the part was dropped; neither: nothing complete yet
  };

  Ergebnis teil(std::string_view text, std::optional<std::uint32_t> p, std::optional<std::uint32_t> g);

 private:
  void leeren();
  std::string puffer_;
  std::uint32_t anzahl_ = 0;
  std::uint32_t naechster_ = 0;
  bool offen_ = false;
};

// The reason word of a dropped part.
std::string_view wort(TextSammler::Verwurf v);

// Binary chunk frame: transfer id and chunk index, both 32-bit big-endian, then the payload.
inline constexpr std::size_t rahmen_kopf = 8;
inline constexpr std::size_t rahmen_max = 262'144;

struct Rahmen {
  std::uint32_t id = 0;
  std::uint32_t index = 0;
  std::span<const std::uint8_t> nutzdaten;  // a view into the frame that was read
};

struct RahmenFehler {
  enum class Art { zu_kurz, zu_gross };
  Art art = Art::zu_kurz;
  std::size_t laenge = 0;  // the frame's length in bytes
  // "Chunk-Rahmen zu kurz ({} Byte)" or "Chunk-Rahmen zu groß ({} Byte)".
  std::string text() const;
  friend bool operator==(const RahmenFehler&, const RahmenFehler&) = default;
};

[[noreturn]] void throw_exception_from_error(const RahmenFehler& f, const boost::source_location& loc);

// The caller keeps the payload within rahmen_max - rahmen_kopf bytes.
std::vector<std::uint8_t> rahmen_schreiben(std::uint32_t id, std::uint32_t index,
                                           std::span<const std::uint8_t> nutzdaten);
// Frames of 8 to 262,144 bytes are read; the payload is a view into frame.
boost::system::result<Rahmen, RahmenFehler> rahmen_lesen(std::span<const std::uint8_t> frame);

}  // namespace quandel::daten
