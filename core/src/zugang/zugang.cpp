/*
 * Prepares the secrets with which host and client enter the PAKE: the stored Argon2id verifier of
 * a fixed password, and the one-time code. The host builds its set with neu_mit_code from the
 * access file and a code; the client turns typed input into bytes with client_zugang, and
 * fester_verifier repeats the host's derivation with the host's salt and costs. The kind of access
 * travels as a suffix of the identity. pake_material then picks the bytes to use for that kind,
 * and ableitung_fuer the salt and costs belonging to them.
 */
#include "quandel/zugang/zugang.hpp"

#include "atomar_schreiben.hpp"
#include "krypto.hpp"
#include "basis/json.hpp"
#include "basis/normierung.hpp"

#include <argon2.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

// The quoted names are the keys in the stored file; changing one changes the format of files
// already written.
template <>
struct basis::json::Codec<quandel::zugang::ZugangDatei> : basis::json::RecordCodec<quandel::zugang::ZugangDatei> {
  using D = quandel::zugang::ZugangDatei;
  static constexpr auto form = basis::json::record<D>(
      "ZugangDatei", basis::json::field("version", &D::version), basis::json::field("salt_hex", &D::salt_hex),
      basis::json::field("m_cost", &D::m_cost), basis::json::field("t_cost", &D::t_cost),
      basis::json::field("p_cost", &D::p_cost), basis::json::field("w_hex", &D::w_hex));
};

namespace quandel::zugang {

namespace {

Fehler fehler(std::string text) { return Fehler{std::move(text), std::nullopt}; }

// A single byte, the ASCII unit separator; art_aus_identitaet relies on that length when it skips
// it with pos + 1.
constexpr std::string_view einheitentrenner = "\x1f";

// An empty zufall means the built-in generator. A given one serves the draw instead, so a fixed
// source yields repeatable salts and codes.
void ziehen(const basis::Zufallsquelle& zufall, std::span<std::uint8_t> ziel) {
  if (zufall) {
    zufall(ziel);
  } else {
    krypto::zufall(ziel);
  }
}

}  // namespace

std::string_view wort(Zugang z) {
  switch (z) {
    case Zugang::Unbeaufsichtigt: return "unbeaufsichtigt";
    case Zugang::Begleitet: return "begleitet";
    case Zugang::Beides: return "beides";
  }
  return {};
}

// identitaet_mit_art appends these words to the identity and art_aus_identitaet compares against
// "fest" and "code" literally, so both places must change together.
std::string_view wort(ZugangArt a) {
  switch (a) {
    case ZugangArt::Unbenannt: return "unbenannt";
    case ZugangArt::Fest: return "fest";
    case ZugangArt::Code: return "code";
  }
  return {};
}

std::optional<ZugangArt> parse_zugang_art(std::string_view text) {
  // Lower-casing ASCII only is enough: no other character lower-cases into one of these words
  // (the Kelvin sign, the only non-ASCII capital that becomes an ASCII letter, gives "k").
  std::string klein(basis::normierung::trimme_leerraum(text));
  std::transform(klein.begin(), klein.end(), klein.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (klein == "fest" || klein == "fixed" || klein == "passwort") {
    return ZugangArt::Fest;
  }
  if (klein == "code" || klein == "otp" || klein == "einmalcode") {
    return ZugangArt::Code;
  }
  return std::nullopt;
}

// Draws eight characters from einmalcode_alphabet, each from 8 fresh random bytes; a rejected draw
// adds no character and the loop draws again.
std::string einmalcode(const basis::Zufallsquelle& zufall) {
  constexpr std::uint64_t anzahl = einmalcode_alphabet.size();
  // Lemire's multiply-and-reject: the high half of r*56 is uniform once low halves at or above
  // 56 << 58 are thrown away.
  constexpr std::uint64_t grenze = (anzahl << 58) - 1;
  std::string code;
  while (code.size() < 8) {
    std::array<std::uint8_t, 8> roh{};
    ziehen(zufall, roh);
    std::uint64_t r = 0;
    for (const auto b : roh) {
      r = (r << 8) | b;
    }
    // With r = 2^63 the product is 28 * 2^64: the high half picks index 28 and the low half 0 is
    // accepted. Each index is hit by exactly 2^58 accepted values of r, and one draw in eight is
    // rejected.
    const unsigned __int128 produkt = static_cast<unsigned __int128>(r) * anzahl;
    if (static_cast<std::uint64_t>(produkt) > grenze) {
      continue;
    }
    code += einmalcode_alphabet[static_cast<std::size_t>(produkt >> 64)];
  }
  return code;
}

// Takes the text as it stands, without trimming or changing case, so typed input has to be
// normalised first.
bool ist_gueltiges_sitzungspasswort(std::string_view s) {
  return s.size() == 8 &&
         std::all_of(s.begin(), s.end(), [](char c) { return einmalcode_alphabet.find(c) != std::string_view::npos; });
}

std::string hex_kodieren(std::span<const std::uint8_t> bytes) {
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string aus;
  aus.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    aus += ziffern[b >> 4];
    aus += ziffern[b & 15];
  }
  return aus;
}

// Accepts both letter cases and gives an empty vector for empty text. "4f" becomes 4 << 4 | 15 =
// 79.
Ergebnis<std::vector<std::uint8_t>> hex_dekodieren(std::string_view text) {
  if (text.size() % 2 != 0) {
    return fehler("Hex-Zeichenkette ungerader Länge");
  }
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> aus;
  aus.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hoch = nibble(text[i]);
    const int tief = nibble(text[i + 1]);
    if (hoch < 0 || tief < 0) {
      return fehler("ungültiges Hex-Zeichen");
    }
    aus.push_back(static_cast<std::uint8_t>(hoch << 4 | tief));
  }
  return aus;
}

namespace detail {

// Checks the costs first, then runs Argon2id version 1.3 over password, salt, secret and
// additional data. Limits not tested here, such as the minimum salt length, are left to
// argon2_ctx, whose error is passed on.
Ergebnis<Verifier> argon2id_ableiten_mit(std::span<const std::uint8_t> passwort, std::span<const std::uint8_t> salt,
                                         std::span<const std::uint8_t> geheim, std::span<const std::uint8_t> zusatz,
                                         std::uint32_t m, std::uint32_t t, std::uint32_t p) {
  const auto ungueltig = [](std::string grund) { return fehler(fmt::format("Argon2-Parameter ungültig: {}", grund)); };
  // Argon2 needs 8 KiB per lane, so p = 4 asks for m >= 32. The product can wrap in 32 bits: p =
  // 2^29 gives 0 and passes here, but the lane check below rejects it.
  if (m < 8 || m < static_cast<std::uint32_t>(8u * p)) {
    return ungueltig(argon2_error_message(ARGON2_MEMORY_TOO_LITTLE));
  }
  if (t == 0) {
    return ungueltig(argon2_error_message(ARGON2_TIME_TOO_SMALL));
  }
  if (p == 0) {
    return ungueltig(argon2_error_message(ARGON2_LANES_TOO_FEW));
  }
  if (p >= (1u << 24)) {
    return ungueltig(argon2_error_message(ARGON2_LANES_TOO_MANY));
  }
  // These caps must come before argon2_ctx, which allocates m KiB; an excessive cost is then
  // refused without claiming memory or time.
  if (m > argon2_max_m_kib) {
    return ungueltig(fmt::format("Speicherkosten {} KiB über der Grenze von {} KiB", m, argon2_max_m_kib));
  }
  if (t > argon2_max_t) {
    return ungueltig(fmt::format("Zeitkosten {} über der Grenze von {}", t, argon2_max_t));
  }
  if (p > argon2_max_p) {
    return ungueltig(fmt::format("Parallelität {} über der Grenze von {}", p, argon2_max_p));
  }

  Verifier aus{};
  // argon2_context takes non-const pointers but only reads the inputs.
  argon2_context ctx{};
  ctx.out = aus.data();
  ctx.outlen = static_cast<std::uint32_t>(aus.size());
  ctx.pwd = const_cast<std::uint8_t*>(passwort.data());
  ctx.pwdlen = static_cast<std::uint32_t>(passwort.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = const_cast<std::uint8_t*>(geheim.data());
  ctx.secretlen = static_cast<std::uint32_t>(geheim.size());
  ctx.ad = const_cast<std::uint8_t*>(zusatz.data());
  ctx.adlen = static_cast<std::uint32_t>(zusatz.size());
  ctx.t_cost = t;
  ctx.m_cost = m;
  ctx.lanes = p;
  // The lanes shape the result, the threads only how it is computed, so capping them at 4 leaves
  // the verifier unchanged.
  ctx.threads = std::min<std::uint32_t>(p, 4);
  ctx.version = ARGON2_VERSION_13;
  // The default flags do not ask Argon2 to wipe its password or secret, which matters because
  // const was cast away from the caller's buffers.
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (const int rc = argon2_ctx(&ctx, Argon2_id); rc != ARGON2_OK) {
    return fehler(fmt::format("Argon2id-Ableitung fehlgeschlagen: {}", argon2_error_message(rc)));
  }
  return aus;
}

}  // namespace detail

Ergebnis<Verifier> argon2id_ableiten(std::span<const std::uint8_t> passwort, std::span<const std::uint8_t> salt,
                                     std::uint32_t m, std::uint32_t t, std::uint32_t p) {
  return detail::argon2id_ableiten_mit(passwort, salt, {}, {}, m, t, p);
}

// Draws a fresh 16-byte salt, derives the verifier and keeps both as hex. The password itself is
// not stored, and two files for the same password differ by their salt.
Ergebnis<ZugangDatei> ZugangDatei::neu(std::span<const std::uint8_t> passwort, const basis::Zufallsquelle& zufall) {
  if (passwort.empty()) {
    return fehler("leeres Passwort — QUANDEL_ZUGANG_PASS setzen");
  }
  std::array<std::uint8_t, 16> salt{};
  ziehen(zufall, salt);
  auto w = argon2id_ableiten(passwort, salt, neu_m, neu_t, neu_p);
  if (!w) {
    return w.error();
  }
  // d keeps its default version and costs. Those defaults must equal neu_m, neu_t and neu_p,
  // because later derivations read the costs from the file and would otherwise miss this verifier.
  ZugangDatei d;
  d.salt_hex = hex_kodieren(salt);
  d.w_hex = hex_kodieren(*w);
  return d;
}

Ergebnis<Verifier> ZugangDatei::w() const {
  auto roh = hex_dekodieren(w_hex);
  if (!roh) {
    return roh.error();
  }
  Verifier v{};
  // The text comes from a file and may have any length; copying a longer one would run past the
  // fixed-size array.
  if (roh->size() != v.size()) {
    return fehler(fmt::format("w hat {} Bytes, erwartet {}", roh->size(), v.size()));
  }
  std::copy(roh->begin(), roh->end(), v.begin());
  return v;
}

// Decodes the salt but does not judge its length or the costs; argon2id_ableiten does that when
// they are used.
Ergebnis<Ableitung> ZugangDatei::ableitung() const {
  auto salt = hex_dekodieren(salt_hex);
  if (!salt) {
    return salt.error();
  }
  return Ableitung{std::move(*salt), m_cost, t_cost, p_cost};
}

// Upper limits for values named by the peer, to be applied before deriving, since the peer would
// otherwise decide how much memory and time this side spends. A value equal to its limit passes,
// and the first one above is reported. Too small values are caught later by argon2id_ableiten.
Ergebnis<void> fremde_ableitung_pruefen(const Ableitung& a) {
  const auto zu_hoch = [](std::string_view was, std::uint64_t wert, std::uint64_t grenze, std::string_view einheit) {
    return fehler(fmt::format("Argon2-Kosten der Gegenstelle abgelehnt: {} {}{} über der Grenze von {}{}", was, wert,
                              einheit, grenze, einheit));
  };
  if (a.m_cost > fremd_max_m_kib) return zu_hoch("Speicher", a.m_cost, fremd_max_m_kib, " KiB");
  if (a.t_cost > fremd_max_t) return zu_hoch("Zeitkosten", a.t_cost, fremd_max_t, "");
  if (a.p_cost > fremd_max_p) return zu_hoch("Parallelität", a.p_cost, fremd_max_p, "");
  if (a.salt.size() > fremd_max_salt) return zu_hoch("Salt-Länge", a.salt.size(), fremd_max_salt, " Bytes");
  return {};
}

Ergebnis<ZugangDatei> ZugangDatei::laden(const std::filesystem::path& pfad) {
  const auto bytes = datei::lesen(pfad);
  // The outer result fails on a read error, the inner one is empty when the file does not exist.
  // Both end here, so **bytes below is always valid.
  if (!bytes || !*bytes) {
    // A missing file is a failure like any other: no default is made up.
    std::string ursache = bytes ? std::error_code(ENOENT, std::system_category()).message() : bytes.error().meldung;
    return Fehler{fmt::format("Zugangsdatei lesen: {}", pfad.string()), std::move(ursache)};
  }
  auto d = basis::json::from_text<ZugangDatei>(**bytes);
  if (!d) {
    return Fehler{fmt::format("Zugangsdatei ist kein gültiges JSON: {}", pfad.string()), d.error().message()};
  }
  if (d->version != 1) {
    return fehler(fmt::format("Zugangsdatei-Version {} nicht unterstützt (erwartet 1)", d->version));
  }
  return std::move(*d);
}

std::string ZugangDatei::text() const { return basis::json::to_indented(*this); }

Ergebnis<void> ZugangDatei::speichern(const std::filesystem::path& pfad) const {
  if (auto r = datei::eltern_anlegen(pfad); !r) {
    return r.error();
  }
  if (auto r = datei::schreiben_0600(pfad, text()); !r) {
    return Fehler{fmt::format("Zugangsdatei schreiben: {}", pfad.string()), r.error().meldung};
  }
  return {};
}

// The first source that applies wins: the given path, QUANDEL_ZUGANG_DATEI, then the folder under
// HOME, or under the current directory without HOME. A variable that is not valid UTF-8 counts as
// unset.
std::filesystem::path zugang_datei_pfad(std::optional<std::string_view> gegeben) {
  if (gegeben) {
    return std::filesystem::path(*gegeben);
  }
  const auto umgebung = [](const char* name) -> std::optional<std::string_view> {
    const char* wert = std::getenv(name);
    if (wert == nullptr || !basis::normierung::ist_gueltiges_utf8(wert)) {
      return std::nullopt;
    }
    return std::string_view(wert);
  };
  if (const auto v = umgebung("QUANDEL_ZUGANG_DATEI")) {
    return std::filesystem::path(*v);
  }
  return std::filesystem::path(umgebung("HOME").value_or(".")) / ".config/telvarin/zugang.json";
}

std::string maskiert(std::string_view s) { return std::string(basis::normierung::zeichenzahl(s), '*'); }

// Gives 16 hex digits, the first 8 bytes of SHA-256 over the process salt and the bytes. Equal
// input gets the same label within one run but another one after a restart, so labels cannot be
// compared across runs.
std::string kennung(std::span<const std::uint8_t> bytes) {
  // Drawn on first use under the static's once-only initialisation; never leaves memory.
  static const std::array<std::uint8_t, 16> prozess_salt = [] {
    std::array<std::uint8_t, 16> s{};
    krypto::zufall(s);
    return s;
  }();
  std::vector<std::uint8_t> eingabe(prozess_salt.begin(), prozess_salt.end());
  eingabe.insert(eingabe.end(), bytes.begin(), bytes.end());
  const auto d = krypto::sha256(eingabe);
  return hex_kodieren(std::span(d).first(8));
}

// With id "pc" and Fest this gives "pc", the separator byte and "fest". Unbenannt leaves the id
// unchanged.
std::string identitaet_mit_art(std::string_view id, ZugangArt art) {
  if (art == ZugangArt::Unbenannt) {
    return std::string(id);
  }
  return fmt::format("{}{}{}", id, einheitentrenner, wort(art));
}

// Undoes identitaet_mit_art. It splits at the first separator and needs the rest to be exactly
// "fest" or "code"; otherwise the whole text, separator included, is the id and the kind is
// Unbenannt. An id that itself holds a separator therefore does not come back from the round trip.
std::pair<std::string, ZugangArt> art_aus_identitaet(std::string_view identitaet) {
  const auto pos = identitaet.find(einheitentrenner);
  if (pos != std::string_view::npos) {
    const auto rest = identitaet.substr(pos + 1);
    if (rest == "fest") {
      return {std::string(identitaet.substr(0, pos)), ZugangArt::Fest};
    }
    if (rest == "code") {
      return {std::string(identitaet.substr(0, pos)), ZugangArt::Code};
    }
  }
  return {std::string(identitaet), ZugangArt::Unbenannt};
}

// Collects the host's secrets for the given mode: verifier and derivation from the file, a code,
// or both for Beides. uebernommen tells the caller whether its own code was taken or a new one
// drawn.
Ergebnis<EigeneGeheimnisse::MitCode> EigeneGeheimnisse::neu_mit_code(Zugang zugang, const std::filesystem::path& pfad,
                                                                     std::optional<std::string_view> code,
                                                                     const basis::Zufallsquelle& zufall) {
  MitCode m;
  m.geheimnisse.zugang = zugang;
  // Begleitet works with the code alone and must not fail for want of an access file; the other
  // modes fail when the file is missing or damaged.
  if (zugang != Zugang::Begleitet) {
    const auto datei = ZugangDatei::laden(pfad);
    if (!datei) {
      return datei.error();
    }
    const auto w = datei->w();
    if (!w) {
      return w.error();
    }
    auto ableitung = datei->ableitung();
    if (!ableitung) {
      return ableitung.error();
    }
    m.geheimnisse.verifier.emplace(w->begin(), w->end());
    m.geheimnisse.ableitung = std::move(*ableitung);
  }
  if (zugang != Zugang::Unbeaufsichtigt) {
    // An invalid given code is dropped silently and a new one drawn.
    m.uebernommen = code && ist_gueltiges_sitzungspasswort(*code);
    m.geheimnisse.einmalcode = m.uebernommen ? std::string(*code) : zugang::einmalcode(zufall);
  }
  return m;
}

Ergebnis<ClientZugang> client_zugang(std::string_view art, std::string_view geheimnis) {
  constexpr std::string_view leer =
      "QUANDEL_ZUGANG_PASS ist leer — festes Passwort bzw. Einmalcode setzen und erneut versuchen";
  // Whatever parse_zugang_art does not recognise is treated as a fixed password, not as an error.
  // The kind also selects the normalisation, so it has to be settled before the text is touched.
  const bool code = parse_zugang_art(art) == ZugangArt::Code;
  const std::string text = code ? basis::normierung::normiere_sitzungspasswort(geheimnis)
                                : basis::normierung::normiere_festes_passwort(geheimnis);
  // Tested after normalising, so input that normalises to nothing is refused too.
  if (text.empty()) {
    return fehler(std::string(leer));
  }
  return ClientZugang{code ? ZugangArt::Code : ZugangArt::Fest, std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The result matches the host's stored verifier only if password bytes, salt and all three costs
// are the same, hence the host's values take precedence over the local file.
Ergebnis<Verifier> fester_verifier(std::span<const std::uint8_t> passwort, const std::optional<Ableitung>& vom_host,
                                   const std::filesystem::path& pfad) {
  Ableitung a;
  if (vom_host) {
    // This check has to precede the derivation below. The local file is not held to these limits,
    // only to those of argon2id_ableiten.
    if (auto r = fremde_ableitung_pruefen(*vom_host); !r) {
      return r.error();
    }
    a = *vom_host;
  } else {
    const auto datei = ZugangDatei::laden(pfad);
    if (!datei) {
      return fehler(
          fmt::format("feste Zugangsart, die Gegenstelle nennt kein Salt und die Datei {} ist nicht lesbar: {}",
                      pfad.string(), datei.error().meldung));
    }
    auto lokal = datei->ableitung();
    if (!lokal) {
      return lokal.error();
    }
    a = std::move(*lokal);
  }
  return argon2id_ableiten(passwort, a.salt, a.m_cost, a.t_cost, a.p_cost);
}

// Keeps the plain password without a verifier: pake_material then returns the password bytes
// themselves for the fixed kind, and ableitung_fuer returns none.
Ergebnis<EigeneGeheimnisse> EigeneGeheimnisse::aus_passwort(std::span<const std::uint8_t> passwort) {
  if (passwort.empty()) {
    return fehler("leeres Passwort — QUANDEL_ZUGANG_PASS setzen");
  }
  EigeneGeheimnisse g;
  g.passwort.emplace(passwort.begin(), passwort.end());
  g.zugang = Zugang::Unbeaufsichtigt;
  return g;
}

// Stores what a person typed in the field that pake_material later reads for this kind. Unbenannt
// takes the password path like Fest.
Ergebnis<EigeneGeheimnisse> EigeneGeheimnisse::getippt(ZugangArt art, std::span<const std::uint8_t> geheimnis) {
  if (geheimnis.empty()) {
    return fehler("leeres Geheimnis — QUANDEL_ZUGANG_PASS setzen");
  }
  EigeneGeheimnisse g;
  if (art == ZugangArt::Code) {
    const std::string_view text(reinterpret_cast<const char*>(geheimnis.data()), geheimnis.size());
    if (!basis::normierung::ist_gueltiges_utf8(text)) {
      return fehler("getipptes Sitzungspasswort ist kein gültiges UTF-8");
    }
    g.einmalcode.emplace(text);
    // With Begleitet an unnamed kind also resolves to the code in nimmt_code; with Unbeaufsichtigt
    // below it resolves to the password.
    g.zugang = Zugang::Begleitet;
    return g;
  }
  g.passwort.emplace(geheimnis.begin(), geheimnis.end());
  g.zugang = Zugang::Unbeaufsichtigt;
  return g;
}

namespace {
// Decides between code and fixed password. A named kind decides by itself; an unnamed one means
// the code only under Begleitet, so Unbenannt with Beides uses the fixed password.
bool nimmt_code(ZugangArt art, Zugang zugang) {
  return art == ZugangArt::Code || (art == ZugangArt::Unbenannt && zugang == Zugang::Begleitet);
}
}  // namespace

// None for the code, which enters the PAKE as plain bytes without Argon2id, and none when no
// verifier was loaded.
std::optional<Ableitung> EigeneGeheimnisse::ableitung_fuer(ZugangArt art) const {
  if (nimmt_code(art, zugang) || !verifier) {
    return std::nullopt;
  }
  return ableitung;
}

// A missing code gives none and does not fall back to the password, so a peer asking for the code
// is never matched against the fixed secret.
std::optional<std::vector<std::uint8_t>> EigeneGeheimnisse::pake_material(ZugangArt art) const {
  if (nimmt_code(art, zugang)) {
    if (!einmalcode) {
      return std::nullopt;
    }
    return std::vector<std::uint8_t>(einmalcode->begin(), einmalcode->end());
  }
  // The stored verifier goes before a plain password; without either the result is empty.
  return verifier ? verifier : passwort;
}

}  // namespace quandel::zugang
