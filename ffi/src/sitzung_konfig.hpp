#pragma once
// From the C connect record to the session configuration: strings copied (NULL and invalid
// UTF-8 are empty), required ids checked, the credential rule applied, lists split and the
// environment switches read.

#include "quandel.h"
#include "quandel/media_probe.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quandel::ffi {

// Why a configuration is refused: the code word and message of the fehler event.
struct Ablehnung {
  std::string code;
  std::string meldung;
};

std::variant<media_probe::MediaProbeConfig, Ablehnung> konfig_bauen(const QuandelKonfig& k,
                                                                    ereignis::EreignissePtr senke);

// The text behind a C string; NULL and invalid UTF-8 give the empty string.
std::string text_oder_leer(const char* s);

// Cut at ",", each piece trimmed, empty pieces dropped, order kept.
std::vector<std::string> liste_teilen(std::string_view text);

// An environment value of whole seconds: trimmed, an optional leading "+", decimal digits that
// fit 64 bits. None for anything else.
std::optional<std::uint64_t> sekunden_lesen(std::string_view text);

// QUANDEL_ZWISCHENSTAND_S: unset or unreadable 5 s, 0 off.
std::optional<std::chrono::seconds> zwischenstand_aus(const char* wert);

}  // namespace quandel::ffi
