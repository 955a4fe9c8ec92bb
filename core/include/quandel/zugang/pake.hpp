#pragma once
// Admission without sending the password: one side's state of the SPAKE2 exchange with key
// confirmation and the binding of both DTLS fingerprints (PakeGate), the six-digit short code,
// the lockout against repeated wrong passwords (Sperre), and the fingerprint of an SDP.
//
// Caller (Anrufer, makes the offer): anrufer -> anrufer_hallo_empfangen -> anrufer_remote_fp and
// anrufer_bindung_empfangen in either order. Callee (Angerufener): angerufener ->
// angerufener_bindung_empfangen -> (only once that accepted) angerufener_finale.

#include "quandel/zugang/pake_nachricht.hpp"
#include "quandel/zugang/spake2.hpp"
#include "basis/zufall.hpp"

#include <boost/system/result.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quandel::pake {

using Bytes = std::vector<std::uint8_t>;
using Schluessel = std::array<std::uint8_t, 32>;
using Code = std::array<std::uint8_t, 32>;

// Why an exchange was refused; the words are "falsches_passwort" and "mac_ungueltig".
enum class Grund { FalschesPasswort, MacUngueltig };
std::string_view wort(Grund g);

[[noreturn]] inline void throw_exception_from_error(Grund g, const boost::source_location&) {
  throw std::runtime_error(std::string(wort(g)));
}

template <class T = void>
using Pruefung = boost::system::result<T, Grund>;

// HMAC-SHA-256 with key over the label's bytes immediately followed by data.
Code mac(const Schluessel& schluessel, std::string_view label, std::span<const std::uint8_t> daten);

// The keys of one exchange.
struct Sitzung {
  Bytes transkript;  // caller's 33-byte message, then the callee's
  Schluessel bestaetigungs_schluessel{};
  Schluessel bindungs_schluessel{};
  Schluessel sas_schluessel{};
  // What seals each side's signalling messages once admitted: one key per direction, so that a
  // message of one side never passes as the other's.
  Schluessel signal_anrufer{};
  Schluessel signal_angerufener{};

  static Sitzung ableiten(const spake2::Geheimnis& geheimnis, std::span<const std::uint8_t> nachricht_anrufer,
                          std::span<const std::uint8_t> nachricht_angerufener);
};

// What a step gives the owner to send: the variant of that step, to be wrapped in PakeNachricht.
using AnruferHallo = PakeNachricht::AnruferHallo;
using AngerufenerHallo = PakeNachricht::AngerufenerHallo;
using AnruferBindung = PakeNachricht::AnruferBindung;
using AngerufenerBindung = PakeNachricht::AngerufenerBindung;

// The caller's binding check after its last step.
enum class Bindung { Offen, Geoeffnet };

class PakeGate {
 public:
  struct AnruferStart;
  struct AngerufenerStart;

  // Fails with "SPAKE2 start_a: {}" when SPAKE2 cannot start.
  static Ergebnis<AnruferStart> anrufer(std::span<const std::uint8_t> passwort, std::string_view identitaet_anrufer,
                                        std::string_view identitaet_angerufener, std::string eigener_fingerprint,
                                        const basis::Zufallsquelle& zufall = {});
  static Pruefung<AngerufenerStart> angerufener(std::span<const std::uint8_t> passwort, std::string fingerprint_anrufer,
                                                std::span<const std::uint8_t> nachricht_anrufer,
                                                const std::array<std::string, 2>& parteien,
                                                const basis::Zufallsquelle& zufall = {});

  Pruefung<AnruferBindung> anrufer_hallo_empfangen(std::span<const std::uint8_t> nachricht_angerufener,
                                                   std::span<const std::uint8_t> bestaetigung);
  Pruefung<void> angerufener_bindung_empfangen(std::span<const std::uint8_t> bestaetigung,
                                               std::span<const std::uint8_t> bindung) const;
  // Only after angerufener_bindung_empfangen accepted, which guarantees the keys.
  AngerufenerBindung angerufener_finale(std::string_view eigener_fingerprint) const;
  Pruefung<Bindung> anrufer_remote_fp(std::string fingerprint);
  Pruefung<Bindung> anrufer_bindung_empfangen(std::span<const std::uint8_t> bindung);
  Pruefung<Bindung> anrufer_pruefe_bindung() const;

  // Six decimal digits, or none before this side has its keys.
  std::optional<std::string> kurzcode() const;

  // The keys of this side's seals and of its peer's (see siegel.hpp), or none before this side has
  // its keys. Only for an admitted peer: the gate must have opened.
  struct Signalschluessel {
    Schluessel eigener;
    Schluessel fremder;
  };
  std::optional<Signalschluessel> signalschluessel() const;

 private:
  PakeGate() = default;

  bool anrufer_ = false;
  std::optional<spake2::Spake2> spake_;
  Bytes nachricht_anrufer_;
  Bytes nachricht_angerufener_;
  std::optional<Sitzung> sitzung_;
  std::optional<std::string> eigener_fingerprint_;
  std::optional<std::string> fremder_fingerprint_;
  std::optional<Bytes> empfangene_bindung_;
};

struct PakeGate::AnruferStart {
  PakeGate gate;
  AnruferHallo nachricht;
};
struct PakeGate::AngerufenerStart {
  PakeGate gate;
  AngerufenerHallo nachricht;
};

// The fingerprint of the first "a=fingerprint:" line: its second word, upper-cased.
std::optional<std::string> sdp_fingerprint(std::string_view sdp);
// The ICE username fragment of the first "a=ice-ufrag:" line: the description's ICE credentials,
// which every candidate that belongs to it names.
std::optional<std::string> sdp_ice_ufrag(std::string_view sdp);
// The rest of every line that starts with praefix, trimmed, in order (views into sdp).
std::vector<std::string_view> sdp_zeilen_mit(std::string_view sdp, std::string_view praefix);

// Lockout against repeated wrong passwords, per peer id and for the host as a whole. Per peer: the
// third failure locks for 30 s, every third after that for twice as long as the last lock; a
// success resets the count but not the length. Every failure also counts in one budget of the
// host, whatever id it comes from, in the same steps up to laengste_host_sperre: fresh ids buy no
// fresh guesses. Only one who knows the secret succeeds, so a success resets that budget entirely.
// A peer counts as locked while its own lock or the host's runs.
class Sperre {
 public:
  using Uhr = std::chrono::steady_clock;
  using Zeitquelle = std::function<Uhr::time_point()>;
  using Wanduhr = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::uint64_t laengste_host_sperre = 3600;

  explicit Sperre(Zeitquelle jetzt = Uhr::now);
  // Keeps the state in datei as well: read once here, written (atomically, mode 0600) after every
  // change, so that it holds across restarts. While the object lives only the monotonic clock
  // counts, so a wall clock set back cannot stretch a running lock; a lock read back at the start
  // lasts at most its own length from then. A file that exists but cannot be read or understood
  // starts the host locked for the longest time (fail closed): a damaged or tampered file must not
  // open the host. Such a lock still lets a password try to prove the owner (versuch_gesperrt): a
  // correct one ends it (erfolg), a wrong one keeps it, and the third wrong one turns it into a lock
  // that refuses every try for the longest time.
  explicit Sperre(std::filesystem::path datei, Zeitquelle jetzt = Uhr::now,
                  Wanduhr wand = std::chrono::system_clock::now);

  // The lock's seconds when this failure starts one.
  std::optional<std::uint64_t> fehler(const std::string& peer);
  std::optional<std::uint64_t> fehler_at(const std::string& peer, Uhr::time_point jetzt);
  // Remaining whole seconds plus one while the peer is locked.
  std::optional<std::uint64_t> gesperrt(const std::string& peer) const;
  std::optional<std::uint64_t> gesperrt_at(const std::string& peer, Uhr::time_point jetzt) const;
  // The same for a try of the password: the lock that refuses it before the exchange. A
  // fail-closed lock does not, while it has tries left.
  std::optional<std::uint64_t> versuch_gesperrt(const std::string& peer) const;
  std::optional<std::uint64_t> versuch_gesperrt_at(const std::string& peer, Uhr::time_point jetzt) const;
  void erfolg(const std::string& peer);

 private:
  struct Zustand {
    std::optional<Uhr::time_point> gesperrt_bis;
    std::uint64_t dauer = 30;
    std::uint32_t fehlversuche = 0;
    bool verschlossen = false;  // the host's lock came from a damaged file: a try may still prove the owner
  };
  void laden(Uhr::time_point jetzt) const;
  void speichern(Uhr::time_point jetzt) const;

  Zeitquelle jetzt_;
  Wanduhr wand_;
  mutable std::optional<std::filesystem::path> datei_;  // dropped once it cannot be written
  mutable Zustand host_;
  mutable std::unordered_map<std::string, Zustand> eintraege_;
};

// The lockout file beside an access file: "zugang.json" gives "zugang.sperre.json".
std::filesystem::path sperr_datei(const std::filesystem::path& zugang_datei);

}  // namespace quandel::pake
