#include "quandel/input.hpp"

#include <mutex>

namespace quandel::input::channel {
namespace {
std::mutex sperre;
ereignis::EreignissePtr ack_senke;
}  // namespace

void ack_beleg_senke(ereignis::EreignissePtr senke) {
  std::lock_guard lock(sperre);
  ack_senke = std::move(senke);
}

ereignis::EreignissePtr aktuelle_ack_beleg_senke() {
  std::lock_guard lock(sperre);
  return ack_senke;
}

void window_input_callback(std::int32_t, std::int32_t, std::int32_t, std::string, double, double) {
  // No viewer session owns the window input path yet: the event is dropped.
}

}  // namespace quandel::input::channel
