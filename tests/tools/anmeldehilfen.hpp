#pragma once
// Registering at the real relay as a test client: with proof of a device key or without, and the
// relay's answer as one word.
#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "vermittlung_prozess.hpp"

#include <string>
#include <variant>

namespace test {

// The reason word of a refusal.
inline std::string grund(const signal::Signal& s) {
  const auto* f = std::get_if<signal::Signal::Fehler>(&s.wert);
  return f ? f->grund : std::string("kein Fehler");
}

// After a registration of a client not registered before: its own message comes back when the relay
// took it; else the refusal comes, then the one of the message (sent unregistered).
inline std::string echo_nach_anmeldung(Client& c, const std::string& id) {
  c.senden(quandel::signal::Signal{quandel::signal::Signal::Ice{id, id, basis::json::Value("echo")}});
  const auto antwort = c.lesen_signal();
  if (std::holds_alternative<quandel::signal::Signal::Ice>(antwort.wert)) return "angemeldet";
  c.lesen_signal();
  return grund(antwort);
}

// A registration with the device key and, once the relay asked, the signature over its challenge:
// two members a peer without keys leaves out.
inline std::string anmeldung(const std::string& id, const std::string& schluessel, const std::string& nachweis = "") {
  return R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + schluessel + "\"" +
         (nachweis.empty() ? std::string() : R"(,"nachweis":")" + nachweis + "\"") + "}";
}

// Registers with proof of the device key: the key, the relay's challenge, the signature over it;
// then waits until the relay has it (its own message comes back). The refusal's reason otherwise.
inline std::string mit_nachweis_anmelden(Client& c, const std::string& id, EVP_PKEY* geraet) {
  const auto schluessel = quandel::anmeldenachweis::schluessel_hex(geraet).value();
  c.senden_roh(anmeldung(id, schluessel));
  const auto frage = c.lesen_signal();
  const auto* f = std::get_if<quandel::signal::Signal::Fehler>(&frage.wert);
  if (f == nullptr || f->grund != quandel::anmeldenachweis::grund) return grund(frage);
  const auto nachweis = quandel::anmeldenachweis::unterschreiben(geraet, f->text, id).value();
  c.senden_roh(anmeldung(id, schluessel, nachweis));
  return echo_nach_anmeldung(c, id);
}

// A registration without proof: "angemeldet" or the refusal's reason.
inline std::string ohne_nachweis_anmelden(Client& c, const std::string& id) {
  c.senden(quandel::signal::Signal{quandel::signal::Signal::Register{id}});
  return echo_nach_anmeldung(c, id);
}

}  // namespace test
