#include "signalisierung/anmeldung.hpp"

#include "quandel/anmeldenachweis.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"

namespace quandel::anmeldung {

Ergebnis<Anmeldung> Anmeldung::mit_geraet(std::string id, sicherheit::Zertifikat geraet, bool sofort) {
  Anmeldung a(std::move(id));
  auto schluessel = anmeldenachweis::schluessel_hex(geraet.schluessel());
  if (!schluessel) return schluessel.error();
  a.schluessel_ = std::move(*schluessel);
  a.geraet_ = std::make_shared<const sicherheit::Zertifikat>(std::move(geraet));
  a.beweist_->store(sofort);
  return a;
}

signal::Signal Anmeldung::erste() const {
  return signal::Signal{signal::Signal::Register{id_, beweist_->load() ? schluessel_ : std::string()}};
}

std::optional<signal::Signal> Anmeldung::nachweisen(const signal::Signal::Fehler& f) const {
  if (!geraet_ || !f.from.empty() || f.grund != "id_belegt" || beweist_->exchange(true)) return std::nullopt;
  return erste();
}

std::optional<signal::Signal> Anmeldung::beantworten(const signal::Signal::Fehler& f) const {
  if (!geraet_ || !f.from.empty() || f.grund != anmeldenachweis::grund) return std::nullopt;
  // The relay checks the signature over the number as it keeps it: nine digits, separators gone.
  const auto nummer = basis::normierung::geraetenummer(id_).value_or(id_);
  auto nachweis = anmeldenachweis::unterschreiben(geraet_->schluessel(), f.text, nummer);
  if (!nachweis) {
    protokoll::log().warn("[{}] {}", id_, nachweis.error().meldung);
    return std::nullopt;
  }
  return signal::Signal{signal::Signal::Register{id_, schluessel_, std::move(*nachweis)}};
}

}  // namespace quandel::anmeldung
