/*
 * Sets up one spdlog logger that stays silent until the environment variable TELVARIN_TRACE is
 * set, next to small helpers for text meant for people. The logger is made on first use with its
 * level off and no sink, so log() may be called before einschalten() and then writes nothing.
 * einschalten() reads the variable once per process and only then adds the stderr output, the
 * pattern with the UTC clock and the levels. zeile() does not use the logger: it prints a line and
 * hands the same text to the event sink.
 */
#include "quandel/protokoll.hpp"

#include "basis/normierung.hpp"

#include "basis/drucken.hpp"

#include <fmt/format.h>
#include <spdlog/cfg/helpers.h>
#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quandel::protokoll {
namespace {

class UhrUtc final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& ziel) override {
    const auto text = uhr_utc(msg.time);
    ziel.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UhrUtc>(); }
};

std::shared_ptr<spdlog::logger> kern_logger() {
  // Registered so that per-logger directives ("quandel=warn") reach it; no sink until enabled.
  static const std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("quandel");
    l->set_level(spdlog::level::off);
    spdlog::register_logger(l);
    return l;
  }();
  return logger;
}

}  // namespace

std::string uhr_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // A time before the epoch would give negative remainders and a garbled text, so it is shown as
  // midnight.
  if (ms < 0) return "00:00:00.000";
  // The remainder drops the whole days: 90061001 ms are 90061 s, which leaves 3661 s of the day
  // and the text 01:01:01.001.
  const auto sekunden = (ms / 1000) % 86400;
  return fmt::format("{:02}:{:02}:{:02}.{:03}", sekunden / 3600, sekunden / 60 % 60, sekunden % 60, ms % 1000);
}

void einschalten() {
  static std::once_flag einmal;
  std::call_once(einmal, [] {
    auto logger = kern_logger();
    const char* wert = std::getenv("TELVARIN_TRACE");
    if (wert == nullptr) return;
    auto direktive = std::string(basis::normierung::trimme_leerraum(wert));
    // Set but blank still turns the output on, at info.
    if (direktive.empty()) direktive = "info";
    auto formatierer = std::make_unique<spdlog::pattern_formatter>();
    formatierer->add_flag<UhrUtc>('*').set_pattern("%* %l %v");
    // The sink must be there before set_formatter(), which hands the formatter to the sinks
    // present at that moment; one added later would keep spdlog's default pattern.
    logger->sinks().push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_formatter(std::move(formatierer));
    // trace is the lowest level, so each written line is flushed at once.
    logger->flush_on(spdlog::level::trace);
    spdlog::cfg::helpers::load_levels(direktive);
  });
}

spdlog::logger& log() { return *kern_logger(); }

std::string maskiert(std::string_view text) { return std::string(basis::normierung::zeichenzahl(text), '*'); }

void zeile(ereignis::Ereignisse& senke, std::string_view text) {
  basis::drucken(text);
  senke.zeile(text);
}

}  // namespace quandel::protokoll
