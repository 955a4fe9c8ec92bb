#pragma once
// The events of one data channel, handed from the WebRTC stack's thread to the one session task
// that reads the channel.

#include "quandel/postfach.hpp"

#include <rtc/data_channel.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <memory>
#include <optional>
#include <vector>

namespace quandel::kanal {

struct Ereignis {
  // still: nothing came before the reader's deadline; unterbrochen: the session's path went quiet
  // (from elsewhere, as weg).
  enum class Art { offen, nachricht, fehler, schliesst, zu, puffer_niedrig, puffer_hoch, weg, still, unterbrochen };
  Art art = Art::offen;
  bool text = false;
  std::vector<std::uint8_t> bytes;
};

class Strom {
 public:
  // How many messages, and how many of their bytes, may wait for the reader; a message beyond
  // either is dropped and counted (the other events always queue). Messages entbehrlich names (a
  // flood's kind, which the reader would fold anyway) stop short of the limits by fuer_andere
  // messages and as large a share of the bytes: what comes amid such a flood still finds room.
  struct Grenze {
    std::size_t nachrichten = SIZE_MAX;
    std::size_t bytes = SIZE_MAX;
    std::function<bool(std::span<const std::uint8_t>)> entbehrlich;
    std::size_t fuer_andere = 0;
  };
  struct Stand {
    std::size_t wartend = 0;     // messages waiting now
    std::size_t hoechstens = 0;  // the most that ever waited
    std::uint64_t verworfen = 0;
    std::uint64_t andere_verworfen = 0;  // of them, not entbehrlich
  };

  // Takes over the channel's event handlers. A channel that is already open first yields an
  // open event, so an open that happened before binding is not missed.
  static std::shared_ptr<Strom> binden(const std::shared_ptr<rtc::DataChannel>& kanal, Grenze grenze);
  static std::shared_ptr<Strom> binden(const std::shared_ptr<rtc::DataChannel>& kanal) {
    return binden(kanal, Grenze{});
  }

  // The next event, or a still event at the deadline; none once the channel is closed or gone and
  // every event was taken.
  boost::asio::awaitable<std::optional<Ereignis>> naechstes(
      Postfach<Ereignis>::Zeitpunkt bis = Postfach<Ereignis>::Zeitpunkt::max());
  // An event from elsewhere (the session's connection going away).
  void einwerfen(Ereignis e) { postfach_.legen(std::move(e)); }
  Stand stand() const;

 private:
  // A message of n bytes: queued, or dropped at the limit.
  void nachricht(bool text, std::span<const std::uint8_t> bytes);

  Postfach<Ereignis> postfach_;
  Grenze grenze_;
  mutable std::mutex zaehl_sperre_;
  Stand stand_;
  std::size_t wartende_bytes_ = 0;
};

}  // namespace quandel::kanal
