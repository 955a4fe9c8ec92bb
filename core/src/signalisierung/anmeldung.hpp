#pragma once
// How a session registers its number at the relay: plainly, as every peer does, or with proof that
// the number belongs to this device. The proof uses the key of the certificate the side keeps
// across sessions; the relay binds the number to the first key that proves itself and asks each
// registration with a key for a signature over a fresh challenge. A relay that knows nothing of
// keys skips the key and takes the registration as it is.

#include "quandel/signal.hpp"
#include "zugang/sicherheit.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace quandel::anmeldung {

class Anmeldung {
 public:
  // Without a key: first come, first served.
  explicit Anmeldung(std::string id) : id_(std::move(id)) {}
  // With the device's kept certificate. sofort: every registration carries the key (a waiting
  // host, whose number must be its own before anybody rings); otherwise only once a plain one was
  // refused, which a number bound to this device is. An error when the public key cannot be written.
  static Ergebnis<Anmeldung> mit_geraet(std::string id, sicherheit::Zertifikat geraet, bool sofort);

  const std::string& id() const { return id_; }
  // The registration: the number, with the device's public key when it proves.
  signal::Signal erste() const;
  // The relay's own report f refused a plain registration as taken: with a key, the registration
  // with it (once; every later one carries it too). None otherwise.
  std::optional<signal::Signal> nachweisen(const signal::Signal::Fehler& f) const;
  // The relay's own report f is its challenge: the registration again with the device's signature
  // over challenge and number. None otherwise, or when the signature fails (logged).
  std::optional<signal::Signal> beantworten(const signal::Signal::Fehler& f) const;

 private:
  std::string id_;
  std::shared_ptr<const sicherheit::Zertifikat> geraet_;
  std::string schluessel_;
  std::shared_ptr<std::atomic<bool>> beweist_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quandel::anmeldung
