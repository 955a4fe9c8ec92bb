/*
 * Keeps the local certificate with its private key and the memory of which peer showed which
 * fingerprint. zertifikat_laden_oder_erzeugen reads the stored text through Zertifikat::aus_text,
 * or generates a new pair and writes als_text when nothing is stored yet. For peers,
 * zeige_sicherheit goes through wiedererkennen, which loads the list, compares, records and saves
 * it, and then prints the result as a SICHERHEIT line. Failures travel as Fehler values; the
 * OpenSSL error queue is emptied on the way so that old entries don't leak into later messages.
 */
#include "zugang/sicherheit.hpp"

#include "atomar_schreiben.hpp"
#include "base64.hpp"
#include "basis/json.hpp"
#include "quandel/protokoll.hpp"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <iostream>

template <>
struct basis::json::Codec<quandel::sicherheit::BekannterEintrag>
    : basis::json::RecordCodec<quandel::sicherheit::BekannterEintrag> {
  using E = quandel::sicherheit::BekannterEintrag;
  // The strings are the keys in the stored file; renaming one makes existing files unreadable in
  // the same way as changing the type would.
  static constexpr auto form =
      basis::json::record<E>("BekannterEintrag", basis::json::field("fingerprint", &E::fingerprint),
                             basis::json::field("zuletzt_gesehen", &E::zuletzt_gesehen));
};

template <>
struct basis::json::Codec<quandel::sicherheit::Bekannte> : basis::json::RecordCodec<quandel::sicherheit::Bekannte> {
  using B = quandel::sicherheit::Bekannte;
  static constexpr auto form = basis::json::record<B>("Bekannte", basis::json::field("version", &B::version),
                                                      basis::json::field("gegenstellen", &B::gegenstellen));
};

namespace quandel::sicherheit {

namespace {

// The certificate's self-chosen name and validity; peers only ever look at its fingerprint.
constexpr const char* zertifikat_name = "Telvarin";
// Offset from now in seconds. Starting one day back keeps the certificate valid for a clock that
// runs up to a day behind.
constexpr long gueltig_ab_sekunden = -24L * 3600;
// 31,536,000 seconds. Used for the certificate's notAfter and for ablauf_, so both describe the
// same end.
constexpr long gueltig_bis_sekunden = 365L * 24 * 3600;

// Shared by als_text and aus_text; a changed label makes certificates already on disk unreadable.
constexpr std::string_view label_ablauf = "EXPIRES";
constexpr std::string_view label_schluessel = "PRIVATE_KEY";
constexpr std::string_view label_zertifikat = "CERTIFICATE";

// Returns the oldest queued error, usually the root cause, and drops the rest. Call it before
// anything else touches the queue, otherwise the reason is lost.
std::string openssl_grund() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) {
    return "unbekannter OpenSSL-Fehler";
  }
  char puffer[256];
  ERR_error_string_n(e, puffer, sizeof puffer);
  return puffer;
}

Fehler fehler(std::string text) { return Fehler{std::move(text), std::nullopt}; }

// DER of any object that has an i2d function.
template <class T, class F>
std::vector<std::uint8_t> als_der(T* objekt, F i2d) {
  // With a null pointer the i2d function allocates the buffer itself and leaves roh at its start;
  // a buffer passed in would come back advanced past the data.
  unsigned char* roh = nullptr;
  const int n = i2d(objekt, &roh);
  // An empty vector is the only sign of failure callers get.
  if (n <= 0) {
    return {};
  }
  // Owns the buffer from here on, so it is released even if building the vector throws.
  basis::OpensslSpeicher<unsigned char> halter(roh);
  return std::vector<std::uint8_t>(roh, roh + n);
}

// Appends one block with CRLF line ends and at most 64 base64 characters per line. 100 bytes
// become 136 characters, so lines of 64, 64 and 8; empty content yields just the BEGIN and END
// lines.
void pem_block(std::string& aus, std::string_view label, std::span<const std::uint8_t> inhalt) {
  aus += fmt::format("-----BEGIN {}-----\r\n", label);
  const std::string b64 = base64::kodieren(inhalt);
  for (std::size_t i = 0; i < b64.size(); i += 64) {
    aus += b64.substr(i, 64);
    aus += "\r\n";
  }
  aus += fmt::format("-----END {}-----\r\n", label);
}

struct PemBlock {
  std::string label;
  std::vector<std::uint8_t> inhalt;
};

// Every PEM block of the text in order; blank lines between blocks are skipped.
Ergebnis<std::vector<PemBlock>> pem_bloecke(std::string_view text) {
  const auto kaputt = [](std::string_view grund) { return fehler(fmt::format("can't parse PEM: {}", grund)); };
  std::vector<PemBlock> bloecke;
  std::optional<PemBlock> offen;
  std::string b64;
  // Each pass cuts one line off the front. A last line without a newline is taken whole and leaves
  // text empty, which ends the loop.
  while (!text.empty()) {
    const auto ende = text.find('\n');
    std::string_view zeile = text.substr(0, ende);
    text = ende == std::string_view::npos ? std::string_view{} : text.substr(ende + 1);
    // Accepts both CRLF and LF line ends, since als_text itself mixes them.
    if (zeile.ends_with('\r')) {
      zeile.remove_suffix(1);
    }
    const auto label_von = [&](std::string_view anfang) -> std::optional<std::string_view> {
      // For "-----BEGIN EXPIRES-----" that is 23 - 11 - 5 = 7 characters, "EXPIRES". The length
      // check keeps the subtraction from going below zero.
      if (zeile.starts_with(anfang) && zeile.ends_with("-----") && zeile.size() >= anfang.size() + 5) {
        return zeile.substr(anfang.size(), zeile.size() - anfang.size() - 5);
      }
      return std::nullopt;
    };
    if (!offen) {
      if (zeile.empty()) {
        continue;
      }
      const auto label = label_von("-----BEGIN ");
      if (!label) {
        return kaputt("Text außerhalb eines Blocks");
      }
      offen = PemBlock{std::string(*label), {}};
      b64.clear();
      continue;
    }
    if (const auto label = label_von("-----END ")) {
      if (*label != offen->label) {
        return kaputt("END passt nicht zu BEGIN");
      }
      // A block without body lines is valid here and gives empty content; the decoder is not
      // asked.
      auto inhalt =
          b64.empty() ? std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{}) : base64::dekodieren(b64);
      if (!inhalt) {
        return kaputt("ungültiges base64");
      }
      offen->inhalt = std::move(*inhalt);
      bloecke.push_back(std::move(*offen));
      // Moving out of the optional leaves it engaged, so it must be reset or the next line would
      // count as part of this block.
      offen.reset();
      continue;
    }
    // Lines are joined first and decoded at END, because a line break need not fall on a base64
    // group boundary.
    b64 += zeile;
  }
  if (offen) {
    return kaputt("Block ohne END");
  }
  // Empty text gives an empty list, not an error; aus_text checks the number of blocks itself.
  return bloecke;
}

}  // namespace

// Generates a P-256 key and a certificate signed with that same key. Nothing is written to disk
// here.
Ergebnis<Zertifikat> Zertifikat::erzeugen() {
  Zertifikat z;
  z.schluessel_.reset(EVP_EC_gen("P-256"));
  if (!z.schluessel_) {
    return fehler(fmt::format("Schlüsselpaar erzeugen: {}", openssl_grund()));
  }
  const auto jetzt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  z.zertifikat_.reset(X509_new());
  X509* x = z.zertifikat_.get();
  basis::BignumGriff seriennummer(BN_new());
  // Points into x and belongs to it, so it must not be freed separately.
  X509_NAME* name = x ? X509_get_subject_name(x) : nullptr;
  // The chain stops at the first failure, which also protects the later calls from a null x or
  // name. Order matters: the subject must be filled before it is copied as issuer, and signing
  // comes last because the signature covers all other fields. The serial number has at most 63
  // bits, so it is never negative and fits in eight bytes.
  const bool ok = x != nullptr && seriennummer && X509_set_version(x, X509_VERSION_3) == 1 &&
                  BN_rand(seriennummer.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                  BN_to_ASN1_INTEGER(seriennummer.get(), X509_get_serialNumber(x)) != nullptr &&
                  X509_gmtime_adj(X509_getm_notBefore(x), gueltig_ab_sekunden) != nullptr &&
                  X509_gmtime_adj(X509_getm_notAfter(x), gueltig_bis_sekunden) != nullptr &&
                  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                             reinterpret_cast<const unsigned char*>(zertifikat_name), -1, -1, 0) == 1 &&
                  X509_set_issuer_name(x, name) == 1 && X509_set_pubkey(x, z.schluessel_.get()) == 1 &&
                  X509_sign(x, z.schluessel_.get(), EVP_sha256()) > 0;
  if (!ok) {
    return fehler(fmt::format("Zertifikat erzeugen: {}", openssl_grund()));
  }
  // Based on the clock reading above, while X509_gmtime_adj reads the clock itself, so this can
  // differ slightly from notAfter.
  z.ablauf_ = static_cast<std::uint64_t>(jetzt + gueltig_bis_sekunden);
  return z;
}

// Expects the EXPIRES block, an empty line, the private key and then at least one certificate, in
// this order. The first "\n\n" is the separator, so a file converted to CRLF throughout is
// refused.
Ergebnis<Zertifikat> Zertifikat::aus_text(std::string_view text) {
  const auto trenner = text.find("\n\n");
  if (trenner == std::string_view::npos) {
    return fehler("can't parse PEM: keine Leerzeile nach dem EXPIRES-Block");
  }
  // The +1 keeps the newline that closes the END line; the rest below starts at +2, after both
  // newlines.
  auto kopf = pem_bloecke(text.substr(0, trenner + 1));
  if (!kopf) {
    return kopf.error();
  }
  if (kopf->size() != 1) {
    return fehler(fmt::format("can't parse PEM: {} Blöcke vor der Leerzeile, erwartet 1", kopf->size()));
  }
  if ((*kopf)[0].label != label_ablauf) {
    return fehler(fmt::format("invalid tag (expected: '{}', got '{}')", label_ablauf, (*kopf)[0].label));
  }
  const auto& ablauf_bytes = (*kopf)[0].inhalt;
  if (ablauf_bytes.size() != 8) {
    return fehler(fmt::format("EXPIRES hat {} Bytes, erwartet 8", ablauf_bytes.size()));
  }
  auto rest = pem_bloecke(text.substr(trenner + 2));
  if (!rest) {
    return rest.error();
  }
  if (rest->empty() || (*rest)[0].label != label_schluessel) {
    return fehler(fmt::format("invalid tag (expected: '{}', got '{}')", label_schluessel,
                              rest->empty() ? std::string() : (*rest)[0].label));
  }
  if (rest->size() < 2) {
    return fehler(fmt::format("kein {}-Block nach dem Schlüssel", label_zertifikat));
  }
  Zertifikat z;
  // The expiry is stored little-endian, so reading goes from the last byte down: 01 02 followed by
  // six zero bytes gives 0x0201 = 513.
  for (int i = 7; i >= 0; --i) {
    z.ablauf_ = (z.ablauf_ << 8) | ablauf_bytes[static_cast<std::size_t>(i)];
  }
  const auto& schluessel_der = (*rest)[0].inhalt;
  // d2i advances the pointer it is given, hence a separate variable.
  const unsigned char* p = schluessel_der.data();
  basis::Pkcs8Griff p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(schluessel_der.size())));
  if (p8) {
    z.schluessel_.reset(EVP_PKCS82PKEY(p8.get()));
  }
  // Also catches a failed PKCS#8 parse, since schluessel_ is then still empty.
  if (!z.schluessel_ || !EVP_PKEY_is_a(z.schluessel_.get(), "EC")) {
    ERR_clear_error();
    return fehler("privater Schlüssel ist kein EC-Schlüssel in PKCS#8");
  }
  for (std::size_t i = 1; i < rest->size(); ++i) {
    if ((*rest)[i].label != label_zertifikat) {
      return fehler(fmt::format("invalid tag (expected: '{}', got '{}')", label_zertifikat, (*rest)[i].label));
    }
  }
  // The first certificate is the one the key belongs to; further ones would be its chain.
  const auto& der = (*rest)[1].inhalt;
  const unsigned char* q = der.data();
  z.zertifikat_.reset(d2i_X509(nullptr, &q, static_cast<long>(der.size())));
  // q stands behind the last byte consumed; anything left over after the certificate is rejected.
  if (!z.zertifikat_ || q != der.data() + der.size()) {
    ERR_clear_error();
    return fehler("Zertifikat ist kein DER-X.509");
  }
  // Compares the certificate's public key with the key pair, so mixed-up halves of two files are
  // noticed at load time.
  if (X509_check_private_key(z.zertifikat_.get(), z.schluessel_.get()) != 1) {
    ERR_clear_error();
    return fehler("Schlüssel passt nicht zum Zertifikat");
  }
  return z;
}

std::string Zertifikat::als_text() const {
  std::array<std::uint8_t, 8> ablauf{};
  for (std::size_t i = 0; i < 8; ++i) {
    // Lowest byte first, the counterpart of the loop in aus_text.
    ablauf[i] = static_cast<std::uint8_t>(ablauf_ >> (8 * i));
  }
  std::string aus;
  pem_block(aus, label_ablauf, ablauf);
  // Must be a bare "\n": after the block's final "\r\n" it forms the "\n\n" that aus_text searches
  // for. The CRLF before the certificate doesn't form one, so the first match stays here.
  aus += "\n";
  pem_block(aus, label_schluessel, schluessel_pkcs8_der());
  aus += "\r\n";
  pem_block(aus, label_zertifikat, zertifikat_der());
  return aus;
}

std::vector<std::uint8_t> Zertifikat::zertifikat_der() const { return als_der(zertifikat_.get(), i2d_X509); }

std::vector<std::uint8_t> Zertifikat::schluessel_pkcs8_der() const {
  basis::Pkcs8Griff p8(EVP_PKEY2PKCS8(schluessel_.get()));
  return p8 ? als_der(p8.get(), i2d_PKCS8_PRIV_KEY_INFO) : std::vector<std::uint8_t>{};
}

// SHA-256 over the whole certificate as uppercase hex pairs joined by colons, 95 characters for 32
// bytes. Stored fingerprints are compared as plain strings, so a different notation would make
// known peers look changed.
std::string Zertifikat::fingerprint() const {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(zertifikat_.get(), EVP_sha256(), d, &n);
  std::string aus;
  for (unsigned int i = 0; i < n; ++i) {
    aus += fmt::format("{}{:02X}", i == 0 ? "" : ":", d[i]);
  }
  return aus;
}

Ergebnis<Zertifikat> zertifikat_laden_oder_erzeugen(const std::filesystem::path& pfad) {
  const auto text = datei::lesen(pfad);
  if (!text) {
    return fehler(fmt::format("Zertifikat lesen: {}: {}", pfad.string(), text.error().meldung));
  }
  // The inner optional is empty when there is no file yet. A file that exists but doesn't parse is
  // an error and is left alone, because replacing it would silently change the fingerprint peers
  // remember.
  if (*text) {
    auto z = Zertifikat::aus_text(**text);
    if (!z) {
      return fehler(fmt::format("Zertifikat {} nicht lesbar: {}", pfad.string(), z.error().meldung));
    }
    return z;
  }
  auto z = Zertifikat::erzeugen();
  if (!z) {
    return z.error();
  }
  if (auto r = datei::eltern_anlegen(pfad); !r) {
    return r.error();
  }
  // The text contains the private key. If it can't be stored, the new certificate isn't handed out
  // either, as the next start would generate a different one.
  if (auto r = datei::schreiben_0600(pfad, z->als_text()); !r) {
    return Fehler{fmt::format("Zertifikat schreiben: {}", pfad.string()), r.error().meldung};
  }
  return z;
}

Ergebnis<std::optional<Zertifikat>> zertifikat_optional(const std::optional<std::filesystem::path>& pfad) {
  // No path is a success without a certificate, distinct from a path whose file can't be used.
  if (!pfad) {
    return std::optional<Zertifikat>{};
  }
  auto z = zertifikat_laden_oder_erzeugen(*pfad);
  if (!z) {
    return z.error();
  }
  return std::optional<Zertifikat>(std::move(*z));
}

// Compares with the stored entry and then overwrites it, so a change is reported once: with AA
// stored, BB gives Geaendert with vorher AA, and a second BB gives Bekannt.
Erkennung pruefen_und_merken(Bekannte& bekannte, const std::string& id, const std::string& fingerprint,
                             std::uint64_t zeit) {
  Erkennung e;
  const auto it = bekannte.gegenstellen.find(id);
  if (it == bekannte.gegenstellen.end()) {
    e.art = Erkennung::Art::Neu;
  } else if (it->second.fingerprint == fingerprint) {
    e.art = Erkennung::Art::Bekannt;
  } else {
    e.art = Erkennung::Art::Geaendert;
    e.vorher = it->second.fingerprint;
  }
  // Has to follow the comparison, because it refers to the same entry that e.vorher is copied
  // from.
  bekannte.gegenstellen[id] = BekannterEintrag{fingerprint, zeit};
  return e;
}

Ergebnis<Bekannte> Bekannte::laden(const std::filesystem::path& pfad) {
  const auto bytes = datei::lesen(pfad);
  if (!bytes) {
    return fehler(fmt::format("Bekannten-Datei lesen: {}: {}", pfad.string(), bytes.error().meldung));
  }
  // A missing file means that no peer has been seen yet.
  if (!*bytes) {
    return Bekannte{};
  }
  auto b = basis::json::from_text<Bekannte>(**bytes);
  if (!b) {
    return Fehler{fmt::format("Bekannten-Datei ist kein gültiges JSON: {}", pfad.string()), b.error().message()};
  }
  // Refusing other versions also protects the file: wiedererkennen_at returns on this error before
  // it would save.
  if (b->version != 1) {
    return fehler(fmt::format("Bekannten-Datei-Version {} nicht unterstützt (erwartet 1)", b->version));
  }
  return std::move(*b);
}

std::string Bekannte::text() const { return basis::json::to_indented(*this); }

Ergebnis<void> Bekannte::speichern(const std::filesystem::path& pfad) const {
  if (auto r = datei::eltern_anlegen(pfad); !r) {
    return r.error();
  }
  if (auto r = datei::schreiben_0600(pfad, text()); !r) {
    return Fehler{fmt::format("Bekannten-Datei schreiben: {}", pfad.string()), r.error().meldung};
  }
  return {};
}

// A list that can't be loaded is an error, whereas a failed save still returns the recognition and
// puts the reason in speicherfehler. Without a path nothing is compared and erkennung stays empty.
Ergebnis<Wiedererkennung> wiedererkennen_at(const std::optional<std::filesystem::path>& pfad, const std::string& id,
                                            const std::string& fingerprint, std::uint64_t zeit) {
  if (!pfad) {
    return Wiedererkennung{};
  }
  auto bekannte = Bekannte::laden(*pfad);
  if (!bekannte) {
    return bekannte.error();
  }
  Wiedererkennung w;
  w.erkennung = pruefen_und_merken(*bekannte, id, fingerprint, zeit);
  // Saved also when only the time changed.
  if (auto r = bekannte->speichern(*pfad); !r) {
    w.speicherfehler = r.error();
  }
  return w;
}

Ergebnis<Wiedererkennung> wiedererkennen(const std::optional<std::filesystem::path>& pfad, const std::string& id,
                                         const std::string& fingerprint) {
  const auto seit_1970 =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 counts as 0 instead of wrapping to a huge unsigned number.
  return wiedererkennen_at(pfad, id, fingerprint, seit_1970 > 0 ? static_cast<std::uint64_t>(seit_1970) : 0);
}

// The outer optional is empty when no line was printed. The inner one is empty when the line was
// printed but the peer couldn't be looked up, for lack of a path or a usable file.
std::optional<std::optional<Erkennung>> zeige_sicherheit(
    std::string_view prefix, const std::string& id, const std::optional<std::filesystem::path>& pfad,
    const std::optional<std::pair<std::string, std::string>>& kurzcode_und_fingerprint) {
  if (!kurzcode_und_fingerprint) {
    protokoll::log().warn("[{}] kein Kurzcode/Fingerprint für die SICHERHEIT-Zeile", prefix);
    return std::nullopt;
  }
  const auto& [kurzcode, fingerprint] = *kurzcode_und_fingerprint;
  std::optional<Erkennung> e;
  // Trouble with the list is only logged; the line still appears, then with bekannt=nein.
  if (auto w = wiedererkennen(pfad, id, fingerprint); !w) {
    protokoll::log().warn("[{}] Bekannten-Datei nicht nutzbar: {}", prefix, w.error().meldung);
  } else {
    e = w->erkennung;
    if (w->speicherfehler) {
      protokoll::log().warn("[{}] Bekannten-Datei nicht nutzbar: {}", prefix, w->speicherfehler->meldung);
    }
  }
  std::cout << sicherheit_zeile(kurzcode, fingerprint, e) << '\n';
  if (e && e->art == Erkennung::Art::Geaendert) {
    std::cout << fmt::format("SICHERHEIT hinweis=fingerprint_geaendert peer={} vorher={}", id, e->vorher) << '\n';
    protokoll::log().warn("[{}] Fingerprint von {} hat gewechselt (vorher {}) — Hinweis, kein Abbruch", prefix, id,
                          e->vorher);
  }
  // Writing '\n' alone doesn't flush, so a program reading through a pipe could otherwise wait for
  // these lines.
  std::cout.flush();
  // in_place fills the outer optional even if e is empty, which keeps this result apart from the
  // early return.
  return std::optional<std::optional<Erkennung>>(std::in_place, e);
}

std::string sicherheit_zeile(std::string_view kurzcode, std::string_view fingerprint,
                             const std::optional<Erkennung>& erkennung) {
  // A changed fingerprint also counts as known: Neu or no result gives nein/nein, Bekannt ja/nein
  // and Geaendert ja/ja.
  const bool bekannt = erkennung && erkennung->art != Erkennung::Art::Neu;
  const bool geaendert = erkennung && erkennung->art == Erkennung::Art::Geaendert;
  return fmt::format("SICHERHEIT sas={} fingerprint={} bekannt={} fingerprint_geaendert={}", kurzcode, fingerprint,
                     bekannt ? "ja" : "nein", geaendert ? "ja" : "nein");
}

}  // namespace quandel::sicherheit
