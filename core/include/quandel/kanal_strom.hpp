#pragma once
// The events of one data channel, handed from the WebRTC stack's thread to the one session task
// that reads the channel.

#include "quandel/postfach.hpp"

#include <rtc/data_channel.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quandel::kanal {

struct Ereignis {
  // still: nothing came before the reader's deadline.
  enum class Art { offen, nachricht, fehler, schliesst, zu, puffer_niedrig, puffer_hoch, weg, still };
  Art art = Art::offen;
  bool text = false;
  std::vector<std::uint8_t> bytes;
};

class Strom {
 public:
  // Takes over the channel's event handlers. A channel that is already open first yields an
  // open event, so an open that happened before binding is not missed.
  static std::shared_ptr<Strom> binden(const std::shared_ptr<rtc::DataChannel>& kanal);

  // The next event, or a still event at the deadline; none once the channel is closed or gone and
  // every event was taken.
  boost::asio::awaitable<std::optional<Ereignis>> naechstes(
      Postfach<Ereignis>::Zeitpunkt bis = Postfach<Ereignis>::Zeitpunkt::max());
  // An event from elsewhere (the session's connection going away).
  void einwerfen(Ereignis e) { postfach_.legen(std::move(e)); }

 private:
  Postfach<Ereignis> postfach_;
};

}  // namespace quandel::kanal
