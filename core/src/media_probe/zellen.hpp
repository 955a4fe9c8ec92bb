#pragma once
// What a session's run loop shares with its signalling reader and the peer connection's handler:
// the flags of what happened and the nudge that ends the run loop's wait.

#include "quandel/ereignis.hpp"
#include "quandel/zugang/zugang.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quandel::media_probe {

// Nudges the run loop from the peer connection's thread and from the reader. What happened is kept
// in flags that the run loop reads before each wait; the wakeup itself only ends a wait. All
// waiting happens on the session's strand, so a wakeup posted there cannot get lost between a
// look at the flags and the wait.
class Anstoss : public std::enable_shared_from_this<Anstoss> {
 public:
  explicit Anstoss(boost::asio::any_io_executor ex) : timer_(std::move(ex)) {}
  void wecken() {
    boost::asio::post(timer_.get_executor(), [selbst = shared_from_this()] { selbst->timer_.cancel(); });
  }
  boost::asio::awaitable<void> warten_bis(std::chrono::steady_clock::time_point bis) {
    timer_.expires_at(bis);
    co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

 private:
  boost::asio::steady_timer timer_;
};

// The cells a session's run loop shares with its reader task and the peer connection's handler.
struct Zellen {
  std::mutex sperre;
  std::string grund;                                             // the reason word of a refusal, from either side
  std::optional<std::pair<std::string, std::string>> zulassung;  // short code, peer fingerprint
  zugang::ZugangArt art = zugang::ZugangArt::Unbenannt;
  std::string peer_id;  // empty until known (a direct viewer learns it from the offer)
  // Data channels other than "input" are taken up only after the PAKE admission.
  std::atomic<bool> zugelassen{false};
  std::atomic<bool> verbunden{false};
  // The path went quiet after the connection stood; the session waits for it.
  std::atomic<bool> unterbrochen{false};
  std::atomic<bool> beendet{false};
  std::atomic<bool> verweigert{false};
  // The peer told why it ends the session (its user did not share or stopped sharing): the end of
  // the connection that follows brings no reason of its own.
  std::atomic<bool> ende_erklaert{false};
  // The peer's first step of the exchange arrived: a caller that rang is there.
  std::atomic<bool> hallo_da{false};
  // (waiting host) A proven caller waits behind the session's caller, which has not answered yet.
  std::atomic<bool> vorrang{false};
  std::shared_ptr<Anstoss> anstoss;

  std::string peer() {
    std::lock_guard lock(sperre);
    return peer_id;
  }
};

// Why a connected session ended, as both sides' screens say it.
struct Endgrund {
  std::string_view code;
  std::string_view text;
};
inline constexpr Endgrund verbindung_abgebrochen{"verbindung_abgebrochen", "Die Verbindung ist abgebrochen"};
inline constexpr Endgrund gegenstelle_beendet{"gegenstelle_beendet", "Die Gegenstelle hat die Sitzung beendet"};

// Ends the session once, whoever notices first (the handler or the reader): the reason, then
// state 6, then the run loop's wait ends.
inline void sitzung_endet(Zellen& zellen, ereignis::Ereignisse& senke, std::optional<Endgrund> grund) {
  if (zellen.beendet.exchange(true)) return;
  if (grund && !zellen.ende_erklaert) senke.fehler(grund->code, grund->text);
  senke.zustand(ereignis::Zustand::getrennt);
  zellen.anstoss->wecken();
}

}  // namespace quandel::media_probe
