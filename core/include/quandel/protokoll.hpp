#pragma once
// Two outputs of the core: report lines (standard output, then the session's `zeile` event) and
// diagnostic lines (the logging facility on standard error, silent unless TELVARIN_TRACE is set).

#include "quandel/ereignis.hpp"

#include <spdlog/logger.h>

#include <chrono>
#include <string>
#include <string_view>

namespace quandel::protokoll {

// Installs the diagnostic log once per process from TELVARIN_TRACE (a level such as "info", or
// per-logger directives); unset leaves it silent. Later calls do nothing.
void einschalten();

// The core's diagnostic logger; never null, silent until einschalten found TELVARIN_TRACE.
spdlog::logger& log();

// UTC time of day as HH:MM:SS.mmm; times before the epoch give 00:00:00.000.
std::string uhr_utc(std::chrono::system_clock::time_point t);

// One report line: printed on standard output with a line break, then handed to the sink.
void zeile(ereignis::Ereignisse& senke, std::string_view text);

// Typed text as report and log lines show it: one "*" per character, so that what was typed on the
// remote desktop (a password, say) never lands in scroll-back or transcripts.
std::string maskiert(std::string_view text);

}  // namespace quandel::protokoll
