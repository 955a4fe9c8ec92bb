#pragma once
// The side's persisted DTLS certificate (so its fingerprint stays the same across sessions) and
// recognition of peers by the fingerprint they showed last (trust on first use).
//
// The stored certificate is never renewed. Whoever checks it later (the DTLS layer included) must
// ignore its validity dates: peers authenticate it by its fingerprint, bound by the PAKE exchange.

#include "basis/openssl.hpp"
#include "quandel/fehler.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandel::sicherheit {

// An ECDSA P-256 key pair with its self-signed certificate (SHA-256).
class Zertifikat {
 public:
  // A new key pair and certificate.
  static Ergebnis<Zertifikat> erzeugen();
  // Reads the file text: an "EXPIRES" block, an empty line (CR LF LF), then "PRIVATE_KEY" and
  // "CERTIFICATE" blocks. The error is the reason only, without the path.
  static Ergebnis<Zertifikat> aus_text(std::string_view text);
  // The file text, lines ended by CR LF.
  std::string als_text() const;

  EVP_PKEY* schluessel() const { return schluessel_.get(); }
  X509* x509() const { return zertifikat_.get(); }
  std::vector<std::uint8_t> zertifikat_der() const;
  std::vector<std::uint8_t> schluessel_pkcs8_der() const;
  // Seconds since 1970 of the certificate's expiry as recorded in the file.
  std::uint64_t ablauf() const { return ablauf_; }
  // SHA-256 over the DER certificate: upper-case hex pairs joined by colons, as the SDP shows it.
  std::string fingerprint() const;

 private:
  basis::PkeyGriff schluessel_;
  basis::X509Griff zertifikat_;
  std::uint64_t ablauf_ = 0;
};

// Reads the certificate at pfad, or creates it (and its folders) when the file does not exist.
// A file that exists but cannot be read as a certificate is an error and stays untouched.
Ergebnis<Zertifikat> zertifikat_laden_oder_erzeugen(const std::filesystem::path& pfad);
Ergebnis<std::optional<Zertifikat>> zertifikat_optional(const std::optional<std::filesystem::path>& pfad);

// The known-peers file's record.
struct BekannterEintrag {
  std::string fingerprint;
  std::uint64_t zuletzt_gesehen = 0;
};
struct Bekannte {
  std::uint32_t version = 1;
  std::map<std::string, BekannterEintrag, std::less<>> gegenstellen;  // ordered by the id's bytes

  // A missing file is an empty record.
  static Ergebnis<Bekannte> laden(const std::filesystem::path& pfad);
  // Creates missing folders and replaces the file atomically with mode 0600.
  Ergebnis<void> speichern(const std::filesystem::path& pfad) const;
  std::string text() const;
};

// How a peer's fingerprint compares with what was stored for its id.
struct Erkennung {
  enum class Art { Neu, Bekannt, Geaendert };
  Art art = Art::Neu;
  std::string vorher;  // the former fingerprint, for Geaendert

  bool operator==(const Erkennung&) const = default;
};

// Compares, then stores fingerprint and zeit for id in every case.
Erkennung pruefen_und_merken(Bekannte& bekannte, const std::string& id, const std::string& fingerprint,
                             std::uint64_t zeit);

// The comparison and, apart from it, whether saving the updated file failed. A failed save never
// hides a changed fingerprint: the comparison stands and the save failure is reported beside it.
struct Wiedererkennung {
  std::optional<Erkennung> erkennung;  // none without a path
  std::optional<Fehler> speicherfehler;
};

// Without a path: nothing read or written. Otherwise load (error: returned), compare and
// remember with the wall-clock seconds (0 before 1970), save.
Ergebnis<Wiedererkennung> wiedererkennen(const std::optional<std::filesystem::path>& pfad, const std::string& id,
                                         const std::string& fingerprint);
Ergebnis<Wiedererkennung> wiedererkennen_at(const std::optional<std::filesystem::path>& pfad, const std::string& id,
                                            const std::string& fingerprint, std::uint64_t zeit);

// Prints the SICHERHEIT line (and the hint line for a changed fingerprint) on standard output and
// logs the warnings. Gives nothing when there is no short code and fingerprint (only a warning),
// else the recognition, which is none when no path is set or the file could not be loaded.
std::optional<std::optional<Erkennung>> zeige_sicherheit(
    std::string_view prefix, const std::string& id, const std::optional<std::filesystem::path>& pfad,
    const std::optional<std::pair<std::string, std::string>>& kurzcode_und_fingerprint);

// "SICHERHEIT sas={} fingerprint={} bekannt={} fingerprint_geaendert={}".
std::string sicherheit_zeile(std::string_view kurzcode, std::string_view fingerprint,
                             const std::optional<Erkennung>& erkennung);

}  // namespace quandel::sicherheit
