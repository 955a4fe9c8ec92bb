#pragma once
// Notice of a change in the machine's network: the kernel's messages of every address and route it
// adds or removes (NETLINK_ROUTE). A session restarts ICE on them; a side that waits to reach its
// relay again tries at once instead of waiting out its back-off (the network it waited for may
// just have come back).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <optional>
#include <string>

namespace quandel::netzwechsel {

// A socket that hears of them, not blocking; none (with a line naming id) when the system refuses one.
std::optional<boost::asio::posix::stream_descriptor> oeffnen(const boost::asio::any_io_executor& ex,
                                                             const std::string& id);

// Reads every notice that waits; whether there was one. The content does not matter (an overrun,
// too, means that something changed).
bool gemeldet(boost::asio::posix::stream_descriptor& netz);

}  // namespace quandel::netzwechsel
