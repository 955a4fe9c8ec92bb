/*
 * Finds the first transport entry in a report, or returns null.
 */
#include "rtc/stats.hpp"

namespace rtc {

const TransportStats* StatsReport::transport() const {
  for (const auto& [id, entry] : entries)
    if (const auto* t = std::get_if<TransportStats>(&entry)) return t;
  return nullptr;
}

}  // namespace rtc
