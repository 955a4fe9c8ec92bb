/*
 * Lets two parties that share a password authenticate each other and tie their connection
 * fingerprints to it, and slows down guessing. PakeGate runs SPAKE2: the caller starts, the callee
 * answers with its confirmation, the caller checks that and sends its own plus the MAC of its
 * fingerprint, and the callee replies with the MAC of its own. Sitzung holds the keys derived on
 * the way. Helpers read fingerprint and ufrag from SDP text. Sperre counts failures per peer and
 * for the host, and keeps its locks in a file across restarts.
 */
#include "quandel/zugang/pake.hpp"

#include "atomar_schreiben.hpp"
#include "krypto.hpp"
#include "basis/json.hpp"
#include "quandel/protokoll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

namespace quandel::pake {

namespace {

// Each purpose has its own label, so the keys drawn from one secret are independent of each other.
// Both sides must use identical strings, or their keys differ and the confirmation fails.
constexpr std::string_view info_bestaetigung = "Telvarin/M6/confirm/v1";
constexpr std::string_view info_bindung = "Telvarin/M6/bind/v1";
constexpr std::string_view info_sas = "Telvarin/M6/sas/v1";
constexpr std::string_view info_signal_anrufer = "Telvarin/M6/signal-anrufer/v1";
constexpr std::string_view info_signal_angerufener = "Telvarin/M6/signal-angerufener/v1";

Bytes als_bytes(const Code& c) { return Bytes(c.begin(), c.end()); }

bool code_gleich(const Code& erwartet, std::span<const std::uint8_t> empfangen) {
  return krypto::gleich(erwartet, empfangen);
}

// The name of the sender goes into the MAC, so a side that gets its own confirmation sent back
// does not accept it.
Code bestaetigung(const Sitzung& s, std::string_view wer) { return mac(s.bestaetigungs_schluessel, wer, s.transkript); }

// Covers the exact characters of the fingerprint, so both sides need the same spelling;
// sdp_fingerprint converts to upper case for that reason. The label tells the two directions
// apart.
Code bindung(const Sitzung& s, std::string_view label, std::string_view fingerprint) {
  return mac(s.bindungs_schluessel, label, krypto::bytes_von(fingerprint));
}

}  // namespace

std::string_view wort(Grund g) {
  switch (g) {
    case Grund::FalschesPasswort: return "falsches_passwort";
    case Grund::MacUngueltig: return "mac_ungueltig";
  }
  return {};
}

Code mac(const Schluessel& schluessel, std::string_view label, std::span<const std::uint8_t> daten) {
  return krypto::hmac_sha256(schluessel, krypto::bytes_von(label), daten);
}

// Derives the keys both sides share. The transcript is the caller's message followed by the
// callee's, whichever side computes it; another order would give different confirmations.
Sitzung Sitzung::ableiten(const spake2::Geheimnis& geheimnis, std::span<const std::uint8_t> nachricht_anrufer,
                          std::span<const std::uint8_t> nachricht_angerufener) {
  Sitzung s;
  s.transkript.assign(nachricht_anrufer.begin(), nachricht_anrufer.end());
  s.transkript.insert(s.transkript.end(), nachricht_angerufener.begin(), nachricht_angerufener.end());
  s.bestaetigungs_schluessel = krypto::hkdf_sha256(geheimnis, info_bestaetigung);
  s.bindungs_schluessel = krypto::hkdf_sha256(geheimnis, info_bindung);
  s.sas_schluessel = krypto::hkdf_sha256(geheimnis, info_sas);
  s.signal_anrufer = krypto::hkdf_sha256(geheimnis, info_signal_anrufer);
  s.signal_angerufener = krypto::hkdf_sha256(geheimnis, info_signal_angerufener);
  return s;
}

// Caller's first step. The SPAKE2 state stays in the gate until anrufer_hallo_empfangen uses it
// up, and the identities travel with the message so that the callee can start with the same pair.
Ergebnis<PakeGate::AnruferStart> PakeGate::anrufer(std::span<const std::uint8_t> passwort,
                                                   std::string_view identitaet_anrufer,
                                                   std::string_view identitaet_angerufener,
                                                   std::string eigener_fingerprint,
                                                   const basis::Zufallsquelle& zufall) {
  auto spake = spake2::Spake2::starten(spake2::Seite::A, passwort, identitaet_anrufer, identitaet_angerufener, zufall);
  if (!spake) {
    return Fehler{fmt::format("SPAKE2 start_a: {}", spake.error().meldung), std::nullopt};
  }
  AnruferStart start;
  const auto& nachricht = spake->nachricht();
  // nachricht refers into *spake, so it is copied before the state is moved into the gate.
  start.gate.nachricht_anrufer_.assign(nachricht.begin(), nachricht.end());
  start.gate.anrufer_ = true;
  start.gate.eigener_fingerprint_ = std::move(eigener_fingerprint);
  start.gate.spake_.emplace(std::move(*spake));
  start.nachricht.spake = start.gate.nachricht_anrufer_;
  start.nachricht.parteien = {std::string(identitaet_anrufer), std::string(identitaet_angerufener)};
  return start;
}

// The callee has the caller's message from the start, so it finishes SPAKE2 in this one call and
// keeps only the session. Its answer already carries the confirmation, which lets the caller
// detect a wrong password first.
Pruefung<PakeGate::AngerufenerStart> PakeGate::angerufener(std::span<const std::uint8_t> passwort,
                                                           std::string fingerprint_anrufer,
                                                           std::span<const std::uint8_t> nachricht_anrufer,
                                                           const std::array<std::string, 2>& parteien,
                                                           const basis::Zufallsquelle& zufall) {
  auto spake = spake2::Spake2::starten(spake2::Seite::B, passwort, parteien[0], parteien[1], zufall);
  if (!spake) {
    // Failures of the exchange itself are reported like a wrong password, as there is no separate
    // reason for them.
    return Grund::FalschesPasswort;
  }
  const auto geheimnis = spake->beenden(nachricht_anrufer);
  if (!geheimnis) {
    return Grund::FalschesPasswort;
  }
  AngerufenerStart start;
  const auto& eigene = spake->nachricht();
  start.gate.nachricht_anrufer_.assign(nachricht_anrufer.begin(), nachricht_anrufer.end());
  start.gate.nachricht_angerufener_.assign(eigene.begin(), eigene.end());
  start.gate.sitzung_ = Sitzung::ableiten(*geheimnis, start.gate.nachricht_anrufer_, start.gate.nachricht_angerufener_);
  start.gate.fremder_fingerprint_ = std::move(fingerprint_anrufer);
  start.nachricht.spake = start.gate.nachricht_angerufener_;
  start.nachricht.bestaetigung = als_bytes(bestaetigung(*start.gate.sitzung_, "angerufener"));
  return start;
}

// Caller's second step: completes SPAKE2, checks the callee's confirmation, and only then produces
// its own confirmation and the MAC of its fingerprint.
Pruefung<AnruferBindung> PakeGate::anrufer_hallo_empfangen(std::span<const std::uint8_t> nachricht_angerufener,
                                                           std::span<const std::uint8_t> empfangene_bestaetigung) {
  // The SPAKE2 state is spent by this step whatever happens next.
  std::optional<spake2::Spake2> spake = std::move(spake_);
  spake_.reset();
  // A second call, or one on a gate that did not start as caller, finds no state and fails.
  if (!spake) {
    return Grund::FalschesPasswort;
  }
  const auto geheimnis = spake->beenden(nachricht_angerufener);
  if (!geheimnis) {
    return Grund::FalschesPasswort;
  }
  nachricht_angerufener_.assign(nachricht_angerufener.begin(), nachricht_angerufener.end());
  Sitzung s = Sitzung::ableiten(*geheimnis, nachricht_anrufer_, nachricht_angerufener_);
  // Checked before anything of our own is returned, so a peer with the wrong password gets no
  // confirmation from the caller.
  if (!code_gleich(bestaetigung(s, "angerufener"), empfangene_bestaetigung)) {
    return Grund::FalschesPasswort;
  }
  const Code eigene_bestaetigung = bestaetigung(s, "anrufer");
  if (!eigener_fingerprint_) {
    return Grund::MacUngueltig;
  }
  const Code eigene_bindung = bindung(s, "anrufer-fp", *eigener_fingerprint_);
  // Stored last: on the caller's side kurzcode and signalschluessel return nothing until the
  // peer's confirmation has been checked.
  sitzung_ = std::move(s);
  return AnruferBindung{als_bytes(eigene_bestaetigung), als_bytes(eigene_bindung)};
}

// Callee's check of the caller's answer. The confirmation comes first, so a wrong password is told
// apart from a right one with a fingerprint that does not match. A failure leaves the gate
// unchanged.
Pruefung<void> PakeGate::angerufener_bindung_empfangen(std::span<const std::uint8_t> empfangene_bestaetigung,
                                                       std::span<const std::uint8_t> empfangene_bindung) const {
  if (!sitzung_) {
    return Grund::FalschesPasswort;
  }
  if (!code_gleich(bestaetigung(*sitzung_, "anrufer"), empfangene_bestaetigung)) {
    return Grund::FalschesPasswort;
  }
  if (!fremder_fingerprint_) {
    return Grund::MacUngueltig;
  }
  if (!code_gleich(bindung(*sitzung_, "anrufer-fp", *fremder_fingerprint_), empfangene_bindung)) {
    return Grund::MacUngueltig;
  }
  return {};
}

// Requires a session, which angerufener() has already set on the callee's gate.
AngerufenerBindung PakeGate::angerufener_finale(std::string_view eigener_fingerprint) const {
  return AngerufenerBindung{als_bytes(bindung(*sitzung_, "angerufener-fp", eigener_fingerprint))};
}

// The fingerprint and its MAC may arrive in either order. Each of the two receivers stores its
// part and runs the same check, and whichever comes second gets the final result.
Pruefung<Bindung> PakeGate::anrufer_remote_fp(std::string fingerprint) {
  fremder_fingerprint_ = std::move(fingerprint);
  return anrufer_pruefe_bindung();
}

Pruefung<Bindung> PakeGate::anrufer_bindung_empfangen(std::span<const std::uint8_t> code) {
  empfangene_bindung_.emplace(code.begin(), code.end());
  return anrufer_pruefe_bindung();
}

Pruefung<Bindung> PakeGate::anrufer_pruefe_bindung() const {
  // One part is still missing, so this is not yet a failure.
  if (!fremder_fingerprint_ || !empfangene_bindung_) {
    return Bindung::Offen;
  }
  if (!sitzung_) {
    return Grund::FalschesPasswort;
  }
  if (!code_gleich(bindung(*sitzung_, "angerufener-fp", *fremder_fingerprint_), *empfangene_bindung_)) {
    return Grund::MacUngueltig;
  }
  return Bindung::Geoeffnet;
}

// Six digits for people to compare. Both sides hold the same key and transcript, so they get the
// same digits. Nothing is returned before there is a session.
std::optional<std::string> PakeGate::kurzcode() const {
  if (!sitzung_) {
    return std::nullopt;
  }
  const Code c = mac(sitzung_->sas_schluessel, "sas", sitzung_->transkript);
  std::uint64_t n = 0;
  // Takes the first eight bytes of the MAC, highest first, as one number. A value of 5000042
  // leaves 42 after the division and prints as "000042".
  for (int i = 0; i < 8; ++i) {
    n = (n << 8) | c[i];
  }
  return fmt::format("{:06}", n % 1'000'000);
}

std::optional<PakeGate::Signalschluessel> PakeGate::signalschluessel() const {
  if (!sitzung_) {
    return std::nullopt;
  }
  // The own side's key comes first and the other side's second, so what is first for the caller is
  // second for the callee.
  if (anrufer_) {
    return Signalschluessel{sitzung_->signal_anrufer, sitzung_->signal_angerufener};
  }
  return Signalschluessel{sitzung_->signal_angerufener, sitzung_->signal_anrufer};
}

namespace {

bool ist_leer(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmen(std::string_view s) {
  while (!s.empty() && ist_leer(s.front())) s.remove_prefix(1);
  while (!s.empty() && ist_leer(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of s and the rest after it (s must not start with white space).
std::pair<std::string_view, std::string_view> erstes_wort(std::string_view s) {
  // Without white space the whole of s is the word and the rest is empty.
  const auto ende = static_cast<std::size_t>(std::find_if(s.begin(), s.end(), ist_leer) - s.begin());
  return {s.substr(0, ende), trimmen(s.substr(ende))};
}

// The rest of the first line that starts with praefix, trimmed.
std::optional<std::string_view> erste_zeile_mit(std::string_view sdp, std::string_view praefix) {
  const auto zeilen = sdp_zeilen_mit(sdp, praefix);
  if (zeilen.empty()) return std::nullopt;
  return zeilen.front();
}

}  // namespace

// Collects what follows praefix on each matching line. The results are views into sdp, so the text
// must outlive them.
std::vector<std::string_view> sdp_zeilen_mit(std::string_view sdp, std::string_view praefix) {
  std::vector<std::string_view> gefunden;
  while (!sdp.empty()) {
    const auto ende = sdp.find('\n');
    // Splitting at \n and then trimming also removes the \r of SDP line ends. A last line without
    // a line break is read like the others.
    const std::string_view zeile = trimmen(sdp.substr(0, ende));
    sdp = ende == std::string_view::npos ? std::string_view{} : sdp.substr(ende + 1);
    if (zeile.starts_with(praefix)) gefunden.push_back(trimmen(zeile.substr(praefix.size())));
  }
  return gefunden;
}

// Uses the first fingerprint line: "a=fingerprint:sha-256 ab:cd" gives "AB:CD". A line with fewer
// than two words gives nothing.
std::optional<std::string> sdp_fingerprint(std::string_view sdp) {
  const auto zeile = erste_zeile_mit(sdp, "a=fingerprint:");
  if (!zeile) {
    return std::nullopt;
  }
  // The first word names the hash function; the second is the fingerprint.
  const auto [hash, rest] = erstes_wort(*zeile);
  const auto [fingerprint, _] = erstes_wort(rest);
  if (hash.empty() || fingerprint.empty()) {
    return std::nullopt;
  }
  std::string gross(fingerprint);
  // Converts the ASCII letters by hand, so the result does not depend on the locale.
  std::transform(gross.begin(), gross.end(), gross.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return gross;
}

std::optional<std::string> sdp_ice_ufrag(std::string_view sdp) {
  const auto zeile = erste_zeile_mit(sdp, "a=ice-ufrag:");
  if (!zeile) {
    return std::nullopt;
  }
  const auto [ufrag, _] = erstes_wort(*zeile);
  if (ufrag.empty()) {
    return std::nullopt;
  }
  return std::string(ufrag);
}

namespace {

using Uhr = Sperre::Uhr;

// One entry of the lockout file; the milliseconds its lock still had to run when the file was
// written, 0 for none.
struct SperrEintrag {
  // Stored as time left, because a steady clock reading means nothing to another process.
  std::uint64_t rest_ms = 0;
  // Length of the next lock in seconds, not of the one now running.
  std::uint64_t dauer = 30;
  std::uint32_t fehlversuche = 0;
  bool verschlossen = false;  // the host's: its lock came from a damaged file
};

struct SperrDatei {
  // laden treats a file with another number like a damaged one.
  std::uint32_t version = 1;
  std::int64_t geschrieben_ms = 0;  // wall clock, milliseconds of the Unix epoch
  SperrEintrag host;
  std::map<std::string, SperrEintrag> peers;
};

// Entries beyond this many lose those without a running lock when the file is written.
constexpr std::size_t max_dateieintraege = 1024;

// Starts the lock of z at the third failure; the lock's seconds then.
std::optional<std::uint64_t> fehlversuch(auto& z, Uhr::time_point jetzt, std::uint64_t laengste) {
  // The first two failures are just counted. With dauer at 30, the third locks for 30 s, sets the
  // count back to 0 and doubles dauer, so three more failures lock for 60 s, then 120 s.
  if (++z.fehlversuche < 3) {
    return std::nullopt;
  }
  const std::uint64_t dauer = z.dauer;
  // A lock beyond what the clock can represent lasts until the clock's end.
  const auto spielraum = std::chrono::duration_cast<std::chrono::seconds>(Uhr::time_point::max() - jetzt).count();
  z.gesperrt_bis =
      dauer >= static_cast<std::uint64_t>(spielraum) ? Uhr::time_point::max() : jetzt + std::chrono::seconds(dauer);
  z.fehlversuche = 0;
  // Compares with half the maximum before doubling, so the product can neither exceed laengste nor
  // overflow.
  z.dauer = dauer > laengste / 2 ? laengste : dauer * 2;
  return dauer;
}

std::optional<std::uint64_t> restzeit(const auto& z, Uhr::time_point jetzt) {
  if (!z.gesperrt_bis || *z.gesperrt_bis <= jetzt) {
    return std::nullopt;
  }
  const auto rest = std::chrono::duration_cast<std::chrono::seconds>(*z.gesperrt_bis - jetzt);
  // Rounds up, so a lock that still runs does not report zero: 29.4 s left gives 30, and exactly
  // 30 s gives 31.
  return static_cast<std::uint64_t>(rest.count()) + 1;
}

// The longer of two locks, where a missing one does not count.
std::optional<std::uint64_t> groesste(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

}  // namespace quandel::pake

template <>
struct basis::json::Codec<quandel::pake::SperrEintrag> : basis::json::RecordCodec<quandel::pake::SperrEintrag> {
  using E = quandel::pake::SperrEintrag;
  // These strings are the keys in the lockout file that speichern writes and laden reads back.
  static constexpr auto form = basis::json::record<E>(
      "SperrEintrag", basis::json::field("rest_ms", &E::rest_ms), basis::json::field("dauer", &E::dauer),
      basis::json::field("fehlversuche", &E::fehlversuche),
      basis::json::field("verschlossen", &E::verschlossen, basis::json::defaulted | basis::json::omitted));
};

template <>
struct basis::json::Codec<quandel::pake::SperrDatei> : basis::json::RecordCodec<quandel::pake::SperrDatei> {
  using D = quandel::pake::SperrDatei;
  static constexpr auto form =
      basis::json::record<D>("SperrDatei", basis::json::field("version", &D::version),
                             basis::json::field("geschrieben_ms", &D::geschrieben_ms),
                             basis::json::field("host", &D::host), basis::json::field("peers", &D::peers));
};

namespace quandel::pake {

// Without a path the locks live in memory alone; laden and speichern then return at once.
Sperre::Sperre(Zeitquelle jetzt) : jetzt_(std::move(jetzt)) {}

Sperre::Sperre(std::filesystem::path datei, Zeitquelle jetzt, Wanduhr wand)
    : jetzt_(std::move(jetzt)), wand_(std::move(wand)), datei_(std::move(datei)) {
  // Locks from an earlier run are in force before the first query.
  laden(jetzt_());
}

std::optional<std::uint64_t> Sperre::fehler(const std::string& peer) { return fehler_at(peer, jetzt_()); }

// Counts one wrong password twice, against the peer and against the host, so that switching peer
// names does not escape the lock. Returns the seconds of the longer lock in force or just started,
// or nothing.
std::optional<std::uint64_t> Sperre::fehler_at(const std::string& peer, Uhr::time_point jetzt) {
  // A peer's locks may double without a practical limit, while the host's are capped, since they
  // hit everybody.
  const auto eigene = fehlversuch(eintraege_[peer], jetzt, std::numeric_limits<std::uint64_t>::max());
  std::optional<std::uint64_t> host;
  // The host is locked because of a damaged file. The first two wrong passwords leave that lock as
  // it is; the third replaces it with an ordinary one of full length, which versuch_gesperrt no
  // longer lets anyone pass.
  if (host_.verschlossen && restzeit(host_, jetzt)) {
    // A wrong password keeps a fail-closed lock; after the third it refuses every try.
    if (++host_.fehlversuche >= 3)
      host_ = Zustand{jetzt + std::chrono::seconds(laengste_host_sperre), laengste_host_sperre, 0, false};
    host = restzeit(host_, jetzt);
  } else {
    // A fail-closed lock that has run out turns into ordinary counting.
    host_.verschlossen = false;
    host = fehlversuch(host_, jetzt, laengste_host_sperre);
  }
  speichern(jetzt);
  return groesste(eigene, host);
}

std::optional<std::uint64_t> Sperre::gesperrt(const std::string& peer) const { return gesperrt_at(peer, jetzt_()); }

// Reports what is locked for this peer, its own lock or the host's, whichever lasts longer. The
// lookup uses find, so asking adds no entry.
std::optional<std::uint64_t> Sperre::gesperrt_at(const std::string& peer, Uhr::time_point jetzt) const {
  const auto it = eintraege_.find(peer);
  return groesste(it == eintraege_.end() ? std::nullopt : restzeit(it->second, jetzt), restzeit(host_, jetzt));
}

std::optional<std::uint64_t> Sperre::versuch_gesperrt(const std::string& peer) const {
  return versuch_gesperrt_at(peer, jetzt_());
}

// Decides whether a password may be tried. Under a fail-closed lock only the peer's own lock
// counts, because a right password is what frees the host; in other states this equals
// gesperrt_at.
std::optional<std::uint64_t> Sperre::versuch_gesperrt_at(const std::string& peer, Uhr::time_point jetzt) const {
  if (!host_.verschlossen) return gesperrt_at(peer, jetzt);
  const auto it = eintraege_.find(peer);
  return it == eintraege_.end() ? std::nullopt : restzeit(it->second, jetzt);
}

void Sperre::erfolg(const std::string& peer) {
  const auto jetzt = jetzt_();
  const auto it = eintraege_.find(peer);
  // With nothing to clear for peer or host, the file is not written again.
  const bool hatte_host = host_.fehlversuche != 0 || host_.gesperrt_bis || host_.dauer != Zustand{}.dauer;
  if (it == eintraege_.end() && !hatte_host) {
    return;
  }
  if (it != eintraege_.end()) {
    // Count and lock are cleared but the peer's dauer is kept: if it had risen to 60, the next
    // lock still lasts 60 s. The host starts afresh.
    it->second.fehlversuche = 0;
    it->second.gesperrt_bis.reset();
  }
  host_ = Zustand{};
  speichern(jetzt);
}

void Sperre::laden(Uhr::time_point jetzt) const {
  if (!datei_) {
    return;
  }
  // No file yet: nothing is held against anybody.
  const auto text = datei::lesen(*datei_);
  // Reading succeeded but there is no content, which means the file does not exist. A read error
  // goes on below and is treated like a damaged file.
  if (text && !*text) {
    return;
  }
  std::optional<SperrDatei> d;
  if (text) {
    if (auto gelesen = basis::json::from_text<SperrDatei>(**text)) d = std::move(*gelesen);
  }
  if (!d || d->version != 1) {
    // Fails closed: whoever damaged the file must not have opened the host by it.
    protokoll::log().warn("Sperrdatei {} {} — der Host bleibt {} s gesperrt, bis ein richtiges Passwort ihn freigibt",
                          datei_->string(), text ? "unverständlich" : "unlesbar: " + text.error().meldung,
                          laengste_host_sperre);
    // Held in memory only; the damaged file stays as it is until the next speichern.
    host_ = Zustand{jetzt + std::chrono::seconds(laengste_host_sperre), laengste_host_sperre, 0, true};
    return;
  }
  // A wall clock set back counts as standing still: it cannot stretch a lock. Nor can a file: no
  // lock read back lasts longer than its entry's length, nor the host's beyond its cap.
  const auto wand_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wand_().time_since_epoch()).count();
  // Time spent while the process was not running counts towards a lock: 60000 ms left at writing
  // and 45000 ms passed since leaves 15000 ms.
  const std::uint64_t vergangen =
      wand_ms > d->geschrieben_ms ? static_cast<std::uint64_t>(wand_ms) - static_cast<std::uint64_t>(d->geschrieben_ms)
                                  : 0;
  const auto spielraum = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::time_point::max() - jetzt).count());
  const auto zustand = [&](const SperrEintrag& e, std::uint64_t laengste) {
    // The length is forced between the default and the cap, so an edited file can neither shorten
    // future locks below the usual start nor lengthen them past the limit.
    Zustand z{std::nullopt, std::clamp<std::uint64_t>(e.dauer, Zustand{}.dauer, laengste), e.fehlversuche};
    if (e.rest_ms > vergangen) {
      // Divides before comparing, because dauer * 1000 could overflow. With dauer at 60, a
      // remaining time of 500000 ms is cut to 60000 ms.
      const auto laenge_ms = z.dauer > spielraum / 1000 ? spielraum : z.dauer * 1000;
      z.gesperrt_bis = jetzt + std::chrono::milliseconds(std::min(e.rest_ms - vergangen, laenge_ms));
    }
    return z;
  };
  host_ = zustand(d->host, laengste_host_sperre);
  // Still fail-closed after a restart, with the tries it had left.
  host_.verschlossen = d->host.verschlossen && host_.gesperrt_bis && host_.fehlversuche < 3;
  eintraege_.clear();
  for (const auto& [peer, e] : d->peers) eintraege_[peer] = zustand(e, std::numeric_limits<std::uint64_t>::max());
}

// Writes the whole state after each change. Time left and the wall clock of writing go together,
// as laden needs both to work out what remains.
void Sperre::speichern(Uhr::time_point jetzt) const {
  if (!datei_) {
    return;
  }
  const auto eintrag = [&](const Zustand& z) {
    SperrEintrag e{0, z.dauer, z.fehlversuche, z.verschlossen};
    // A lock that has run out is written as 0, while its raised dauer is kept.
    if (z.gesperrt_bis && *z.gesperrt_bis > jetzt)
      e.rest_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(*z.gesperrt_bis - jetzt).count());
    return e;
  };
  SperrDatei d;
  d.geschrieben_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wand_().time_since_epoch()).count();
  d.host = eintrag(host_);
  for (const auto& [peer, z] : eintraege_) {
    // A peer with nothing against it needs no line.
    if (z.fehlversuche == 0 && !restzeit(z, jetzt) && z.dauer == Zustand{}.dauer) continue;
    // Once the file is full, peers without a running lock are left out, but locked ones are still
    // written, so it can exceed the limit. In memory all of them remain.
    if (d.peers.size() >= max_dateieintraege && !restzeit(z, jetzt)) continue;
    d.peers.emplace(peer, eintrag(z));
  }
  auto r = datei::eltern_anlegen(*datei_);
  if (r) r = datei::schreiben_0600(*datei_, basis::json::to_indented(d));
  if (!r) {
    // Reading back a file that cannot be written would forget the failures counted since.
    protokoll::log().warn("Sperrdatei {} nicht geschrieben: {} — die Sperre gilt nur in diesem Prozess",
                          datei_->string(), r.error().meldung);
    // With no path left, later calls skip the file, and the counts in memory go on working.
    datei_.reset();
  }
}

// Places the lockout file beside the access file: "zugang.json" gives "zugang.sperre.json" in the
// same directory.
std::filesystem::path sperr_datei(const std::filesystem::path& zugang_datei) {
  auto pfad = zugang_datei;
  pfad.replace_filename(zugang_datei.stem().string() + ".sperre.json");
  return pfad;
}

}  // namespace quandel::pake
