#include "quandel/daten/zusammenbau.hpp"

#include <fmt/format.h>

#include <limits>

namespace quandel::daten {

std::uint32_t chunk_anzahl(std::uint64_t groesse, std::uint64_t nutz) {
  if (nutz == 0) return 0;
  const std::uint64_t n = groesse / nutz + (groesse % nutz != 0 ? 1 : 0);
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(n);
}

std::uint64_t chunk_laenge(std::uint64_t groesse, std::uint64_t nutz, std::uint32_t index) {
  if (nutz == 0) return 0;
  if (index != 0 && nutz > std::numeric_limits<std::uint64_t>::max() / index) return 0;
  const std::uint64_t anfang = nutz * index;
  if (anfang >= groesse) return 0;
  return std::min(nutz, groesse - anfang);
}

Ergebnis<Zusammenbau> Zusammenbau::neu(std::uint32_t id, std::string name, std::uint64_t groesse,
                                        std::uint32_t chunk) {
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
  if (senke_) std::move(*senke_).abbrechen();
  senke_.emplace(std::move(senke));
  return std::move(*this);
}

void Zusammenbau::chunk(std::uint32_t index, std::span<const std::uint8_t> nutzdaten) {
  if (index > naechster_) luecken_ += index - naechster_;
  naechster_ = index == std::numeric_limits<std::uint32_t>::max() ? index : index + 1;
  bytes_ += nutzdaten.size();
  ++chunks_;
  pruefsumme_.dazu(nutzdaten);
  if (senke_) senke_->schreiben(nutzdaten);
}

EmpfangErgebnis Zusammenbau::abschluss(std::string_view erwartet, std::uint32_t k) && {
  EmpfangErgebnis r;
  r.sha256_strom = pruefsumme_.fertig_hex();
  const bool basis = bytes_ == groesse_ && luecken_ == 0 && chunks_ == k;
  if (!senke_) {
    r.name = name_;
    r.sha256 = r.sha256_strom;
    r.gleich = basis && r.sha256_strom == erwartet;
  } else {
    auto a = std::move(*senke_).abschluss();
    senke_.reset();
    name_ = a.name;
    r.name = a.name;
    r.datei = a.ziel;
    if (a.sha256) {
      r.platte_bytes = a.bytes;
      r.sha256 = *a.sha256;
      r.gleich = basis && a.bytes == groesse_ && *a.sha256 == erwartet;
    }
  }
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
  if (laufend >= max_empfaenge) return Ablehnung::zu_viele;
  auto z = Zusammenbau::neu(id, std::string(name), groesse, chunk);
  if (!z) return Ablehnung::kopf_unplausibel;
  if (!platte) return std::move(*z);
  Ablehnung grund{};
  auto senke = ordner.anlegen(name, groesse, grund);
  if (!senke) return grund;
  return std::move(*z).mit_senke(std::move(*senke));
}

}  // namespace datei
}  // namespace quandel::daten
