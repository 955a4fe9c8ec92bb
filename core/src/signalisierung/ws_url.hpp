#pragma once
// The parts of a WebSocket URL that the connection needs.

#include "quandel/fehler.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandel::ws {

enum class Schema { ws, wss, andere };

struct Url {
  Schema schema = Schema::ws;
  std::string schema_text;  // as written, lower case
  std::string host;         // without the brackets of an IPv6 literal
  std::optional<std::uint16_t> port;
  std::string ziel = "/";  // path and query of the upgrade request

  // The URL's port, else 80 for ws and 443 for wss; none for another scheme without a port.
  std::optional<std::uint16_t> port_oder_standard() const;
};

// scheme://[user@]host[:port][/path][?query][#fragment]; the fragment is dropped.
Ergebnis<Url> url_lesen(std::string_view text);

}  // namespace quandel::ws
