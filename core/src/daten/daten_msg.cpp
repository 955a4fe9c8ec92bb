/*
 * Turns control messages into JSON and back, puts split texts together again and packs file chunks
 * into binary frames. The codec table alone fixes the names on the wire, and the read and write
 * functions go through it. TextSammler keeps the state of at most one unfinished split text, and
 * the frame functions keep none. What arrives malformed comes back as an error value or a drop
 * reason, not as an exception.
 */
#include "quandel/daten/daten_msg.hpp"

#include <array>
#include <stdexcept>

namespace basis::json {

using D = quandel::daten::DatenMsg;

// Optional fields are left out when absent and may be left off the end of the array form.
constexpr unsigned wahlweise = defaulted | omitted;

template <>
struct Codec<D> : TaggedCodec<D> {
  // The strings are the wire format, so changing one breaks the exchange with peers that use the
  // old one. Within each variant the optional fields stand last, because the array form can only
  // leave fields off at the end.
  static constexpr auto form = tagged<D>(
      "t", "DatenMsg", &D::wert,
      variant<D::Kopf>("kopf", "Kopf", field("u", &D::Kopf::u), field("n", &D::Kopf::n), field("b", &D::Kopf::b),
                       field("c", &D::Kopf::c), field("d", &D::Kopf::d, wahlweise)),
      variant<D::Ende>("ende", "Ende", field("u", &D::Ende::u), field("h", &D::Ende::h), field("k", &D::Ende::k)),
      variant<D::Quittung>("quittung", "Quittung", field("u", &D::Quittung::u), field("h", &D::Quittung::h),
                           field("b", &D::Quittung::b), field("k", &D::Quittung::k), field("l", &D::Quittung::l),
                           field("ok", &D::Quittung::ok)),
      variant<D::Abbruch>("abbruch", "Abbruch", field("u", &D::Abbruch::u), field("g", &D::Abbruch::g)),
      variant<D::Text>("text", "Text", field("x", &D::Text::x), field("s", &D::Text::s, wahlweise),
                       field("p", &D::Text::p, wahlweise), field("g", &D::Text::g, wahlweise)),
      variant<D::Echo>("echo", "Echo", field("s", &D::Echo::s), field("b", &D::Echo::b)),
      variant<D::Leiter>("leiter", "Leiter", field("g", &D::Leiter::g)), variant<D::Fertig>("fertig", "Fertig"),
      variant<D::Modus>("modus", "Modus", field("a", &D::Modus::a), field("g", &D::Modus::g),
                        field("b", &D::Modus::b, wahlweise)));
};

}  // namespace basis::json

namespace quandel::daten {

void schreiben(const DatenMsg& m, std::string& out) { basis::json::write_compact(m, out); }

std::string schreiben(const DatenMsg& m) { return basis::json::to_compact(m); }

basis::json::Result<DatenMsg> lesen(std::string_view text) { return basis::json::from_text<DatenMsg>(text); }

// The position is part of the contract: kanal.cpp compares with grund_wort(5) to recognise a
// missing desktop. Numbers outside 0 to 5 give "flag".
std::string_view grund_wort(int grund) {
  static constexpr std::array<std::string_view, 6> woerter = {
      "flag", "unbeaufsichtigt", "begleitet", "plattform_fehlt", "mainqueue_fehlt", "desktop_fehlt"};
  return grund >= 0 && grund < 6 ? woerter[static_cast<std::size_t>(grund)] : std::string_view("flag");
}

// Maps a word from the peer to one of this program's own constants, so foreign text does not reach
// the output lines and the returned view does not depend on the argument's lifetime.
std::string_view bekanntes_grundwort(std::string_view wort) {
  for (int i = 0; i < 6; ++i)
    if (grund_wort(i) == wort) return grund_wort(i);
  return wort == "aus" ? "aus" : "unbekannt";
}

// ---------------------------------------------------------------------------------------------

std::string_view wort(TextSammler::Verwurf v) {
  switch (v) {
    case TextSammler::Verwurf::teilangabe_unvollstaendig: return "teilangabe_unvollstaendig";
    case TextSammler::Verwurf::teilnummer_unplausibel: return "teilnummer_unplausibel";
    case TextSammler::Verwurf::reihenfolge: return "reihenfolge";
    case TextSammler::Verwurf::zu_gross: return "zu_gross";
  }
  return "";
}

void TextSammler::leeren() {
  puffer_.clear();
  // clear() alone keeps the capacity, and a large text would go on holding its memory.
  puffer_.shrink_to_fit();
  anzahl_ = 0;
  naechster_ = 0;
  offen_ = false;
}

// Takes one message and returns a whole text, a drop reason, or neither while parts are still due.
// With g = 3 the parts must come as p = 0, 1, 2; the first two give an empty result and the third
// the joined text. Every drop also discards what was collected, so the parts that follow fail as
// out of order until a new part 0 comes.
TextSammler::Ergebnis TextSammler::teil(std::string_view text, std::optional<std::uint32_t> p,
                                        std::optional<std::uint32_t> g) {
  auto verwerfen = [&](Verwurf v) {
    leeren();
    return Ergebnis{std::nullopt, v};
  };
  if (!p && !g) {
    // A text of its own; an unfinished one stays unless this one is dropped.
    if (text.size() > max_bytes) return verwerfen(Verwurf::zu_gross);
    return Ergebnis{std::string(text), std::nullopt};
  }
  if (!p || !g) return verwerfen(Verwurf::teilangabe_unvollstaendig);
  // Refuses g = 0 as well, since no p is below it.
  if (*p >= *g) return verwerfen(Verwurf::teilnummer_unplausibel);
  // Part 0 starts afresh, and an unfinished earlier text is given up without a report.
  if (*p == 0) {
    leeren();
    offen_ = true;
    anzahl_ = *g;
  } else if (!offen_ || *p != naechster_ || *g != anzahl_) {
    return verwerfen(Verwurf::reihenfolge);
  }
  // Checked before appending, so the collected text never grows past max_bytes, whatever number of
  // parts was announced.
  if (puffer_.size() + text.size() > max_bytes) return verwerfen(Verwurf::zu_gross);
  puffer_.append(text);
  naechster_ = *p + 1;
  if (naechster_ < anzahl_) return Ergebnis{};
  Ergebnis fertig{std::move(puffer_), std::nullopt};
  leeren();
  return fertig;
}

// ---------------------------------------------------------------------------------------------

std::string RahmenFehler::text() const {
  return std::string(art == Art::zu_kurz ? "Chunk-Rahmen zu kurz (" : "Chunk-Rahmen zu groß (") +
         std::to_string(laenge) + " Byte)";
}

// Boost.System calls this when value() is taken from a failed rahmen_lesen.
void throw_exception_from_error(const RahmenFehler& f, const boost::source_location&) {
  throw std::runtime_error(f.text());
}

namespace {

// Most significant byte first whatever the machine's own order: 0x01020304 becomes 01 02 03 04.
void be32_schreiben(std::uint32_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t be32_lesen(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Lays out the id at offset 0, the index at 4 and the payload from rahmen_kopf on. The length is
// not checked here against rahmen_max, which rahmen_lesen enforces on the other side.
std::vector<std::uint8_t> rahmen_schreiben(std::uint32_t id, std::uint32_t index,
                                           std::span<const std::uint8_t> nutzdaten) {
  std::vector<std::uint8_t> frame(rahmen_kopf + nutzdaten.size());
  be32_schreiben(id, frame.data());
  be32_schreiben(index, frame.data() + 4);
  std::copy(nutzdaten.begin(), nutzdaten.end(), frame.begin() + rahmen_kopf);
  return frame;
}

// The payload is a view into frame and not a copy, so frame must outlive the result. A frame of
// exactly rahmen_kopf bytes is valid and has an empty payload.
boost::system::result<Rahmen, RahmenFehler> rahmen_lesen(std::span<const std::uint8_t> frame) {
  if (frame.size() < rahmen_kopf) return RahmenFehler{RahmenFehler::Art::zu_kurz, frame.size()};
  if (frame.size() > rahmen_max) return RahmenFehler{RahmenFehler::Art::zu_gross, frame.size()};
  return Rahmen{be32_lesen(frame.data()), be32_lesen(frame.data() + 4), frame.subspan(rahmen_kopf)};
}

}  // namespace quandel::daten
