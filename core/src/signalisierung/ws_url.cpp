/*
 * Splits a WebSocket URL into scheme, host, port and request target. url_lesen cuts the text from
 * the outside in: scheme, fragment, target, user part, then host and port, and returns an error
 * naming the first part that does not fit. Unknown schemes are parsed as well; the caller decides
 * about them, with port_oder_standard supplying the default port for ws and wss.
 */
#include "signalisierung/ws_url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quandel::ws {
namespace {

Fehler ungueltig(std::string_view text, std::string_view grund) {
  return Fehler{fmt::format("ungültige URL {}: {}", text, grund), {}};
}

bool schema_zeichen(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::optional<std::uint16_t> Url::port_oder_standard() const {
  if (port) return port;
  switch (schema) {
    case Schema::ws: return 80;
    case Schema::wss: return 443;
    case Schema::andere: return std::nullopt;
  }
  return std::nullopt;
}

Ergebnis<Url> url_lesen(std::string_view text) {
  Url url;
  const auto trenner = text.find("://");
  if (trenner == std::string_view::npos || trenner == 0) return ungueltig(text, "Schema fehlt");
  const auto schema = text.substr(0, trenner);
  if (!std::isalpha(static_cast<unsigned char>(schema[0])) ||
      !std::all_of(schema.begin(), schema.end(), schema_zeichen))
    return ungueltig(text, "Schema ungültig");
  // Schemes are compared without regard to case, so "WSS" is read as wss.
  for (char c : schema) url.schema_text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  url.schema = url.schema_text == "ws" ? Schema::ws : url.schema_text == "wss" ? Schema::wss : Schema::andere;

  auto rest = text.substr(trenner + 3);
  // The fragment goes first, so that a slash or question mark inside it is not taken for the start
  // of the target.
  rest = rest.substr(0, rest.find('#'));
  const auto ende_autoritaet = rest.find_first_of("/?");
  auto autoritaet = rest.substr(0, ende_autoritaet);
  if (ende_autoritaet != std::string_view::npos) {
    url.ziel = std::string(rest.substr(ende_autoritaet));
    // A request target must begin with a slash: "?a=1" becomes "/?a=1".
    if (url.ziel.front() == '?') url.ziel.insert(url.ziel.begin(), '/');
  }
  // Everything up to the last @ is user information and is dropped.
  if (const auto at = autoritaet.rfind('@'); at != std::string_view::npos) autoritaet = autoritaet.substr(at + 1);

  std::string_view port_text;
  if (!autoritaet.empty() && autoritaet.front() == '[') {
    const auto zu = autoritaet.find(']');
    if (zu == std::string_view::npos) return ungueltig(text, "IPv6-Adresse ohne schließende Klammer");
    url.host = std::string(autoritaet.substr(1, zu - 1));
    const auto danach = autoritaet.substr(zu + 1);
    if (!danach.empty() && danach.front() != ':') return ungueltig(text, "Zeichen nach der IPv6-Adresse");
    if (!danach.empty()) port_text = danach.substr(1);
  } else {
    const auto doppelpunkt = autoritaet.rfind(':');
    url.host = std::string(autoritaet.substr(0, doppelpunkt));
    // A colon with nothing after it counts as no port.
    if (doppelpunkt != std::string_view::npos) port_text = autoritaet.substr(doppelpunkt + 1);
  }
  if (url.host.empty()) return ungueltig(text, "Host fehlt");
  for (char c : url.host) {
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
      return ungueltig(text, "Host enthält Leer- oder Steuerzeichen");
  }
  if (!port_text.empty()) {
    // At most five digits, so the sum below reaches 99999 at the most and cannot overflow.
    if (port_text.size() > 5 ||
        !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return ungueltig(text, "Port ungültig");
    unsigned wert = 0;
    for (char c : port_text) wert = wert * 10 + static_cast<unsigned>(c - '0');
    if (wert == 0 || wert > 65535) return ungueltig(text, "Port außerhalb 1..65535");
    url.port = static_cast<std::uint16_t>(wert);
  }
  // A space or line break here would end the target early or start another header line in the
  // upgrade request.
  for (char c : url.ziel) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return ungueltig(text, "Pfad enthält Leer- oder Steuerzeichen");
  }
  return url;
}

}  // namespace quandel::ws
