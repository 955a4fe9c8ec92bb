#pragma once
// When a session renews its path: the machine's network changed (an address came or went, or the
// default route now leads elsewhere, as netlink tells it) or the path has stayed quiet for a few
// seconds. Then the viewer restarts ICE
// (new credentials, offered over the relay) and both sides connect to the relay anew, since a
// vanished address takes the relay connection with it. The restart itself is the signalling
// reader's, which alone speaks for the exchange; this module only decides when to ask for it.

#include "media_probe/zellen.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandel::media_probe {

// The reader's hand for what the session asks of it. Used on the session's strand only; the reader
// takes it while it runs and lets go when it ends.
class Neustartauftrag {
 public:
  struct Hand {
    std::function<void()> netz_geaendert;               // connect to the relay anew; the viewer restarts
    std::function<void(std::string_view)> neu_starten;  // the viewer's ICE restart, with its cause
  };
  void uebernehmen(Hand hand) { hand_ = std::move(hand); }
  void loslassen() { hand_ = {}; }
  void netz_geaendert() const {
    if (hand_.netz_geaendert) hand_.netz_geaendert();
  }
  void neu_starten(std::string_view anlass) const {
    if (hand_.neu_starten) hand_.neu_starten(anlass);
  }

 private:
  Hand hand_;
};

// The addresses ICE could gather on: those of the interfaces that are up, loopback left out,
// sorted.
std::vector<std::string> lokale_adressen();

// Reads one buffer of the kernel's answer to a route dump (netlink messages, as many as it holds)
// and adds the default routes of the main table to routen, each as "family gateway interface
// metric": a new gateway, interface or preference is a new network even when the addresses stay.
// Whether the answer has ended (done, or an error).
bool standardrouten_lesen(std::span<const std::uint8_t> nachrichten, std::vector<std::string>& routen);

// The machine's default routes now, as above, sorted; none when the kernel does not answer.
std::vector<std::string> lokale_standardrouten();

// How long the session waits before it asks: a change settles (an address removed and another
// added a moment later make one change), a quiet path is given a moment to come back by itself,
// and a restart that found no path is repeated only after a pause.
struct Neustartzeiten {
  std::chrono::milliseconds netz_ruhe{300};
  std::chrono::milliseconds still_bis_neustart{3000};
  std::chrono::milliseconds zwischen_neustarts{5000};
};

struct NeustartWache {
  std::string id;
  std::shared_ptr<Zellen> zellen;
  std::shared_ptr<Neustartauftrag> auftrag;
  std::shared_ptr<std::atomic<bool>> abgebrochen;
  bool viewer = false;  // only the viewer restarts ICE: one side offers, so two restarts never cross
  Neustartzeiten zeiten{};
};

// Runs on the session's strand until the session ends. Watches the machine's addresses and default
// routes through a netlink socket of its own (NETLINK_ROUTE, address and route groups) and the
// path's quiet state.
boost::asio::awaitable<void> neustart_wache(NeustartWache wache);

}  // namespace quandel::media_probe
