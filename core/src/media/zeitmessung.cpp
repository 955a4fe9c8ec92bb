/*
 * Adds elapsed time to a shared counter; a negative span adds 0, since the unsigned sum would
 * otherwise jump, but is returned unchanged.
 */
#include "media/zeitmessung.hpp"

namespace quandel::media::zeitmessung {

std::chrono::nanoseconds addiere(Zaehler& zaehler, std::chrono::steady_clock::time_point start) {
  const auto dauer = std::chrono::steady_clock::now() - start;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(dauer);
  zaehler.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(ns.count(), 0)));
  return ns;
}

}  // namespace quandel::media::zeitmessung
