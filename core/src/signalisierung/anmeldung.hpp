#pragma once
// How a session registers its number at the relay: with proof that the number belongs to this
// device whenever it keeps a certificate (hosts and viewers alike, at every registration), plainly
// without one. The proof uses the key of the certificate the side keeps across sessions; the relay
// binds the number to the first key that proves itself and asks each registration with a key for a
// signature over a fresh challenge. A relay that knows nothing of keys skips the key and takes the
// registration as it is.

#include "quandel/signalisierung/signal.hpp"
#include "zugang/sicherheit.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quandel::anmeldung {

class Anmeldung {
 public:
  // Without a key: first come, first served.
  explicit Anmeldung(std::string id) : id_(std::move(id)) {}
  // With the device's kept certificate: every registration carries its key, so that nobody else
  // takes the number while this side is briefly away. An error when the public key cannot be written.
  static Ergebnis<Anmeldung> mit_geraet(std::string id, sicherheit::Zertifikat geraet);

  const std::string& id() const { return id_; }
  // Whether the registration carries the device key (and the relay will ask for proof).
  bool beweist() const { return geraet_ != nullptr; }
  // The registration: the number, with the device's public key when it proves.
  signal::Signal erste() const;
  // The relay's own report f is its challenge: the registration again with the device's signature
  // over challenge and number. None otherwise, or when the signature fails (logged).
  std::optional<signal::Signal> beantworten(const signal::Signal::Fehler& f) const;

 private:
  std::string id_;
  std::shared_ptr<const sicherheit::Zertifikat> geraet_;
  std::string schluessel_;
};

}  // namespace quandel::anmeldung
