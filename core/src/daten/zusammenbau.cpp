/*
 * Puts a received file together from its chunks and judges it at the end. neu checks the announced
 * head, mit_senke adds a disk sink if one is wanted, and chunk feeds each payload to the running
 * checksum and the sink. abschluss compares stream and disk with the expected sum before the file
 * is taken over, while abbrechen gives it up early; both end the object's use.
 */
#include "quandel/daten/zusammenbau.hpp"

#include "daten/name.hpp"

#include <fmt/format.h>

#include <limits>

namespace quandel::daten {

std::uint32_t chunk_anzahl(std::uint64_t groesse, std::uint64_t nutz) {
  if (nutz == 0) return 0;
  // Rounds up: 10 bytes at 4 each make 2 + 1 = 3. Adding the remainder's chunk afterwards avoids
  // the overflow that groesse + nutz - 1 could have.
  const std::uint64_t n = groesse / nutz + (groesse % nutz != 0 ? 1 : 0);
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

std::uint64_t chunk_laenge(std::uint64_t groesse, std::uint64_t nutz, std::uint32_t index) {
  if (nutz == 0) return 0;
  // Tested by division before multiplying, since a wrapped product could pass for a valid start.
  // For 10 bytes at 4 each the lengths are 4, 4, 2, and then 0.
  if (index != 0 && nutz > std::numeric_limits<std::uint64_t>::max() / index) return 0;
  const std::uint64_t anfang = nutz * index;
  if (anfang >= groesse) return 0;
  return std::min(nutz, groesse - anfang);
}

Ergebnis<Zusammenbau> Zusammenbau::neu(std::uint32_t id, std::string name, std::uint64_t groesse, std::uint32_t chunk) {
  if (id == 0) return Fehler{"Übertragungs-ID 0 ist der Leiterprobe vorbehalten", {}};
  if (groesse > max_angekuendigt)
    return Fehler{fmt::format("angekündigte Größe {} über der Grenze {}", groesse, max_angekuendigt), {}};
  if (chunk < chunk_min || chunk > chunk_max)
    return Fehler{fmt::format("unbrauchbare Chunk-Nachrichtengröße {}", chunk), {}};
  Zusammenbau z;
  z.id_ = id;
  z.name_ = std::move(name);
  z.groesse_ = groesse;
  return z;
}

Zusammenbau Zusammenbau::mit_senke(datei::DateiSenke senke) && {
  // A sink that is already there is aborted, not silently replaced.
  if (senke_) std::move(*senke_).abbrechen();
  senke_.emplace(std::move(senke));
  return std::move(*this);
}

bool Zusammenbau::chunk(std::uint32_t index, std::span<const std::uint8_t> nutzdaten) {
  // Refuses the payload before anything changes. The subtraction cannot wrap, because this very
  // test keeps bytes_ at or below groesse_.
  if (nutzdaten.size() > groesse_ - bytes_) return false;
  // Index 5 where 3 was expected adds 2; a lower index adds nothing.
  if (index > naechster_) luecken_ += index - naechster_;
  // Stays at the largest index instead of wrapping to 0.
  naechster_ = index == std::numeric_limits<std::uint32_t>::max() ? index : index + 1;
  bytes_ += nutzdaten.size();
  ++chunks_;
  pruefsumme_.dazu(nutzdaten);
  if (senke_) senke_->schreiben(nutzdaten);
  return true;
}

namespace {
// The first mismatch of a finished reception, empty when everything matches.
std::string_view abweichung(std::uint64_t bytes, std::uint64_t groesse, std::uint32_t luecken, std::uint32_t chunks,
                            std::uint32_t k, std::string_view summe, std::string_view erwartet) {
  // The gap comes first because a lost chunk usually upsets size and checksum too.
  if (luecken != 0) return "luecke";
  if (bytes != groesse) return "groesse";
  if (chunks != k) return "chunks";
  if (summe != erwartet) return "pruefsumme";
  return {};
}
}  // namespace

EmpfangErgebnis Zusammenbau::abschluss(std::string_view erwartet, std::uint32_t k) && {
  EmpfangErgebnis r;
  r.sha256_strom = pruefsumme_.fertig_hex();
  r.grund = abweichung(bytes_, groesse_, luecken_, chunks_, k, r.sha256_strom, erwartet);
  if (!senke_) {
    r.name = name_;
    r.sha256 = r.sha256_strom;
  } else {
    // The disk has no chunks or gaps of its own, so its comparison below gets values that match
    // and tests only size and checksum.
    auto a = senke_->pruefen();
    name_ = a.name;
    r.name = a.name;
    if (!a.sha256) {
      if (r.grund.empty()) r.grund = "schreibfehler";
    } else {
      r.platte_bytes = a.bytes;
      r.sha256 = *a.sha256;
      // What is on the disk must match as well as what came in.
      if (r.grund.empty()) r.grund = abweichung(a.bytes, groesse_, 0, k, k, *a.sha256, erwartet);
    }
    // The file is taken over only when stream and disk both matched. In every other case, a failed
    // takeover included, the sink is aborted.
    if (r.grund.empty()) {
      r.datei = senke_->uebernehmen();
      if (!r.datei) r.grund = "nicht_anlegbar";
    }
    if (!r.datei) std::move(*senke_).abbrechen();
    senke_.reset();
  }
  r.gleich = r.grund.empty();
  r.sha256_erwartet = std::string(erwartet);
  r.groesse = groesse_;
  r.bytes = bytes_;
  r.id = id_;
  r.chunks = chunks_;
  r.luecken = luecken_;
  return r;
}

Zusammenbau::Abbruch Zusammenbau::abbrechen() && {
  Abbruch a{name_, bytes_, {}};
  if (senke_) {
    a.verbleib = std::move(*senke_).abbrechen();
    senke_.reset();
  }
  return a;
}

namespace datei {

boost::system::result<Zusammenbau, Ablehnung> kopf_annehmen(std::size_t laufend, const EmpfangsOrdner& ordner,
                                                            std::uint32_t id, std::string_view name,
                                                            std::uint64_t groesse, std::uint32_t chunk, bool platte) {
  // Checked in order of cost: the count, then the head, then the disk, so a refused head leaves
  // nothing behind in the folder.
  if (laufend >= max_empfaenge) return Ablehnung::zu_viele;
  auto z = Zusammenbau::neu(id, name::entschaerfen(name), groesse, chunk);
  if (!z) return Ablehnung::kopf_unplausibel;
  if (!platte) return std::move(*z);
  Ablehnung grund{};
  auto senke = ordner.anlegen(name, groesse, grund);
  if (!senke) return grund;
  return std::move(*z).mit_senke(std::move(*senke));
}

}  // namespace datei
}  // namespace quandel::daten
