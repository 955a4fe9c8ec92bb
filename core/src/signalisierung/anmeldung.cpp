/*
 * Builds the messages that register a number at the relay, with or without a device key. erste()
 * gives the opening registration; when the relay answers with its challenge, beantworten() gives
 * the same registration with a signature added. Both send the key text that mit_geraet() derives
 * once and that stays empty without a certificate.
 */
#include "signalisierung/anmeldung.hpp"

#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"

namespace quandel::anmeldung {

Ergebnis<Anmeldung> Anmeldung::mit_geraet(std::string id, sicherheit::Zertifikat geraet) {
  Anmeldung a(std::move(id));
  // Must come before geraet is moved into the shared pointer below.
  auto schluessel = anmeldenachweis::schluessel_hex(geraet.schluessel());
  if (!schluessel) return schluessel.error();
  a.schluessel_ = std::move(*schluessel);
  a.geraet_ = std::make_shared<const sicherheit::Zertifikat>(std::move(geraet));
  return a;
}

signal::Signal Anmeldung::erste() const { return signal::Signal{signal::Signal::Register{id_, schluessel_}}; }

std::optional<signal::Signal> Anmeldung::beantworten(const signal::Signal::Fehler& f) const {
  // A report with a sender was passed on from a peer and is not the relay's own, so it gets no
  // signature.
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
