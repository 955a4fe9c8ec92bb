#pragma once
// Proof that a registration comes from the device that owns a number: the device signs the relay's
// fresh challenge together with the number with its own key (ECDSA P-256, SHA-256). Keys and
// signatures travel as lower-case hex of their DER forms.

#include "quandel/fehler.hpp"

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace quandel::anmeldenachweis {

// The reason word with which a relay asks for proof; its text is the challenge.
inline constexpr std::string_view grund = "nachweis";

// Whether schluessel is a key this system takes: P-256 named by its curve, the point uncompressed
// (what schluessel_hex gives for every device key). Explicit curve parameters, other curves and
// other algorithms are refused before any verification work.
bool schluessel_zulaessig(std::string_view schluessel);
// The public half of the device key.
Ergebnis<std::string> schluessel_hex(EVP_PKEY* schluessel);
// The device's signature over challenge and number.
Ergebnis<std::string> unterschreiben(EVP_PKEY* schluessel, std::string_view herausforderung, std::string_view nummer);
// Whether nachweis is the signature of the key schluessel over challenge and number.
bool pruefen(std::string_view schluessel, std::string_view nachweis, std::string_view herausforderung,
             std::string_view nummer);

}  // namespace quandel::anmeldenachweis
