#pragma once
// The secrets that admit a viewer: kinds of access, the one-time code, the Argon2id verifier of a
// fixed password, the session's secrets and the identities that carry the kind into the exchange.
// No function here prints or logs; secrets leave only masked (maskiert) or as kennung.

#include "quandel/fehler.hpp"
#include "basis/zufall.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quandel::zugang {

// Which secret a host accepts.
enum class Zugang { Unbeaufsichtigt, Begleitet, Beides };
// Which secret a viewer uses.
enum class ZugangArt { Unbenannt, Fest, Code };

std::string_view wort(Zugang z);     // "unbeaufsichtigt", "begleitet", "beides"
std::string_view wort(ZugangArt a);  // "unbenannt", "fest", "code"

// "fest"/"fixed"/"passwort" and "code"/"otp"/"einmalcode", any case, white space around ignored.
std::optional<ZugangArt> parse_zugang_art(std::string_view wort);

// One-time code: 8 characters drawn uniformly from this alphabet.
inline constexpr std::string_view einmalcode_alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
std::string einmalcode(const basis::Zufallsquelle& zufall = {});
bool ist_gueltiges_sitzungspasswort(std::string_view s);

std::string hex_kodieren(std::span<const std::uint8_t> bytes);
Ergebnis<std::vector<std::uint8_t>> hex_dekodieren(std::string_view text);

using Verifier = std::array<std::uint8_t, 32>;

// Costs read from a file are bounded so that a planted file cannot exhaust the machine.
inline constexpr std::uint32_t argon2_max_m_kib = 4u * 1024 * 1024;  // 4 GiB
inline constexpr std::uint32_t argon2_max_t = 64;
inline constexpr std::uint32_t argon2_max_p = 64;

// Argon2id v0x13, 32 bytes, no secret key, no associated data; m in KiB.
Ergebnis<Verifier> argon2id_ableiten(std::span<const std::uint8_t> passwort, std::span<const std::uint8_t> salt,
                                     std::uint32_t m, std::uint32_t t, std::uint32_t p);
namespace detail {
// The same with a secret key and associated data (the full Argon2id input).
Ergebnis<Verifier> argon2id_ableiten_mit(std::span<const std::uint8_t> passwort, std::span<const std::uint8_t> salt,
                                         std::span<const std::uint8_t> geheim, std::span<const std::uint8_t> zusatz,
                                         std::uint32_t m, std::uint32_t t, std::uint32_t p);
}  // namespace detail

// What a verifier is made with: the salt and the Argon2id costs of an access file.
struct Ableitung {
  std::vector<std::uint8_t> salt;
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;
  std::uint32_t p_cost = 0;
  friend bool operator==(const Ableitung&, const Ableitung&) = default;
};

// Costs a peer names are bounded more tightly than a file's: a hostile host must not make a
// viewer take gigabytes of memory or minutes of time.
inline constexpr std::uint32_t fremd_max_m_kib = 1024u * 1024;  // 1 GiB
inline constexpr std::uint32_t fremd_max_t = 16;
inline constexpr std::uint32_t fremd_max_p = 16;
inline constexpr std::size_t fremd_max_salt = 64;
// Checks a peer's salt and costs against those bounds, before anything is allocated.
Ergebnis<void> fremde_ableitung_pruefen(const Ableitung& a);

// The access file's record: the verifier of a fixed password with its salt and costs.
struct ZugangDatei {
  static constexpr std::uint32_t neu_m = 19456;
  static constexpr std::uint32_t neu_t = 2;
  static constexpr std::uint32_t neu_p = 1;

  std::uint32_t version = 1;
  std::string salt_hex;
  std::uint32_t m_cost = neu_m;
  std::uint32_t t_cost = neu_t;
  std::uint32_t p_cost = neu_p;
  std::string w_hex;

  // A fresh 16-byte salt and the verifier of passwort with the default costs.
  static Ergebnis<ZugangDatei> neu(std::span<const std::uint8_t> passwort, const basis::Zufallsquelle& zufall = {});
  // The stored verifier; exactly 32 bytes or an error.
  Ergebnis<Verifier> w() const;
  // The stored salt and costs.
  Ergebnis<Ableitung> ableitung() const;

  // Reads and checks the version; errors name the path, the cause travels with them.
  static Ergebnis<ZugangDatei> laden(const std::filesystem::path& pfad);
  // Creates missing folders and replaces the file atomically with mode 0600.
  Ergebnis<void> speichern(const std::filesystem::path& pfad) const;
  // The file's text: indented by two blanks, no line break after the closing brace.
  std::string text() const;
};

// A given path unchanged; else QUANDEL_ZUGANG_DATEI; else $HOME (or ".") joined with
// ".config/telvarin/zugang.json".
std::filesystem::path zugang_datei_pfad(std::optional<std::string_view> gegeben);

// Shown in log lines in place of a code: one "*" per character.
std::string maskiert(std::string_view s);
// SHA-256 over a per-process random salt and the bytes, first 8 bytes as 16 hex digits: the same
// code gives the same text within one process and an unrelated one in the next.
std::string kennung(std::span<const std::uint8_t> bytes);

// Identities: the bare id, or the id, U+001F and "fest" or "code".
std::string identitaet_mit_art(std::string_view id, ZugangArt art);
std::pair<std::string, ZugangArt> art_aus_identitaet(std::string_view identitaet);

// The secrets this side of a session holds for the exchange; never written anywhere. An admitting
// side holds the verifier of its access file or the password it was given, and the one-time code it
// offers; a ringing side holds what its user typed: a fixed password or a code.
struct EigeneGeheimnisse {
  std::optional<std::vector<std::uint8_t>> verifier;
  std::optional<std::vector<std::uint8_t>> passwort;
  std::optional<std::string> einmalcode;
  Zugang zugang = Zugang::Unbeaufsichtigt;
  // The salt and costs the verifier was made with (it comes from an access file).
  std::optional<Ableitung> ableitung{};

  struct MitCode;
  // The host's secrets for the access it offers: the verifier from the access file (not for
  // Begleitet) and the one-time code (not for Unbeaufsichtigt), taking over a given valid code.
  static Ergebnis<MitCode> neu_mit_code(Zugang zugang, const std::filesystem::path& pfad,
                                        std::optional<std::string_view> code, const basis::Zufallsquelle& zufall = {});

  // The admitting side's password for this session, used as it is.
  static Ergebnis<EigeneGeheimnisse> aus_passwort(std::span<const std::uint8_t> passwort);
  static Ergebnis<EigeneGeheimnisse> getippt(ZugangArt art, std::span<const std::uint8_t> geheimnis);
  // The bytes the PAKE gate uses as the password for this kind, if the secrets hold them.
  std::optional<std::vector<std::uint8_t>> pake_material(ZugangArt art) const;
  // The salt and costs a peer needs to make the same material, when that is the file's verifier.
  std::optional<Ableitung> ableitung_fuer(ZugangArt art) const;
};

struct EigeneGeheimnisse::MitCode {
  EigeneGeheimnisse geheimnisse;
  bool uebernommen = false;  // the given code was taken over
};

// The ringing side's credential.
struct ClientZugang {
  ZugangArt art = ZugangArt::Unbenannt;
  std::vector<std::uint8_t> bytes;
};

// The admitting side's password for this session, given instead of an access it offers.
struct Sitzungspasswort {
  std::vector<std::uint8_t> bytes;
};

// A one-time code the admitting side takes over (when it is valid) instead of drawing one.
struct UebernahmeCode {
  std::string code;
};

// What the secret a session is started with means; the configuration decides it once.
using Geheimnis = std::variant<std::monostate, ClientZugang, Sitzungspasswort, UebernahmeCode>;

// For "code" the typed code without separators; for any other word the typed fixed password
// without separators at its ends: its verifier needs the host's salt and costs (fester_verifier).
Ergebnis<ClientZugang> client_zugang(std::string_view art, std::string_view geheimnis);

// The verifier of a typed fixed password: with the salt and costs the host named (checked
// against the bounds for a peer), or, from a host that names none, with those of the local access
// file at pfad.
Ergebnis<Verifier> fester_verifier(std::span<const std::uint8_t> passwort, const std::optional<Ableitung>& vom_host,
                                   const std::filesystem::path& pfad);

}  // namespace quandel::zugang
