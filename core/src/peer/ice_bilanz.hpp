#pragma once
// The ICE tally of a session: local and remote candidates counted by type and the last gathering,
// ICE and peer connection states, written out as one line on fixed occasions. Shared by the peer
// connection's callbacks, the signalling reader and the run loop.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace quandel::ice_bilanz {

// host, srflx, prflx, relay, other
using Zaehler = std::array<std::uint32_t, 5>;

struct Stand {
  std::string anlass;
  Zaehler lokal{};
  Zaehler remote{};
  std::string gathering;
  std::string ice;
  std::string pc;
  bool turn_konfiguriert = false;
  bool nur_relay = false;
  std::uint64_t nach_ms = 0;
};

// The tally line of a copy.
std::string bilanz_zeile(const Stand& s);

class IceBilanz {
 public:
  using Uhr = std::chrono::steady_clock;
  IceBilanz(bool turn_konfiguriert, bool nur_relay, Uhr::time_point start = Uhr::now());

  void lokal(std::string_view typ);
  // The word after the first "typ" token of a candidate line decides.
  void remote_aus_sdp(std::string_view zeile);
  // True only for the first caller that stores "complete".
  bool gathering_setzen(std::string text);
  void ice_setzen(std::string text);
  void pc_setzen(std::string text);

  Stand stand(std::string anlass, Uhr::time_point jetzt = Uhr::now()) const;
  std::string zeile(std::string anlass) const { return bilanz_zeile(stand(std::move(anlass))); }

 private:
  using Atomar = std::array<std::atomic<std::uint32_t>, 5>;
  Uhr::time_point start_;
  mutable std::mutex gathering_sperre_, ice_sperre_, pc_sperre_;
  std::string gathering_ = "new", ice_ = "new", pc_ = "new";
  Atomar lokal_{}, remote_{};
  bool turn_konfiguriert_;
  bool nur_relay_;
  std::atomic<bool> gathering_gemeldet_{false};
};

}  // namespace quandel::ice_bilanz
