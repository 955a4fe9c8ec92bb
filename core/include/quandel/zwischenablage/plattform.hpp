#pragma once
// The clipboard backend that clipboard sync reads and writes, the platform's backend over the
// native pasteboard shim (pb.h), and the main-queue service every pasteboard call runs on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandel::zwischenablage {

struct Gelesen {
  std::string text;
  std::int64_t zaehler = 0;  // the change count the text was read at
};

inline constexpr std::string_view ohne_ablage = "keine";

// A clipboard holding plain text, with a change count that rises with every change.
class Zwischenablage {
 public:
  virtual ~Zwischenablage() = default;
  // Which clipboard carries the texts ("x11", "wlr-data-control"), for log lines; ohne_ablage when
  // the desktop offers none this process can reach.
  virtual std::string name() const = 0;
  virtual std::optional<std::int64_t> zaehler() = 0;
  // The text and its change count; none when there is no text or it is not UTF-8.
  virtual std::optional<Gelesen> lesen() = 0;
  // The change count of the write; none when it failed.
  virtual std::optional<std::int64_t> schreiben(std::string_view text) = 0;
};

// The platform's pasteboard through the native shim. Keeps nothing of its own.
class MacZwischenablage final : public Zwischenablage {
 public:
  std::string name() const override;
  std::optional<std::int64_t> zaehler() override;
  std::optional<Gelesen> lesen() override;
  std::optional<std::int64_t> schreiben(std::string_view text) override;
};

std::shared_ptr<Zwischenablage> plattform();

enum class Flag { an, aus, unbekannt };
// "1", "an", "on", "ja", "ein", "true" → an; "0", "aus", "off", "nein", "false" → aus; anything
// else → unbekannt; white space at both ends and letter case do not count.
Flag flag_parsen(std::string_view text);

// Main queue. Pasteboard calls from other threads wait until the queue has served them, so they
// are only made once it is known to be served.
bool ist_main_thread();
// On the main thread: serves the queue for up to seconds (true); elsewhere false at once.
bool mainqueue_pumpen(double sekunden);
// On the main thread: records that the queue is served and starts the service that serves it for
// the rest of the process (the application's own main loop does not), true; elsewhere false.
bool mainqueue_bedient_melden();
bool mainqueue_wird_bedient();
// For processes without an application main loop: on the main thread records that the queue is
// served and serves it in steps of 50 ms until stop is set; elsewhere only sleeps in such steps.
void mainqueue_bedienen(const std::atomic<bool>& stop);

}  // namespace quandel::zwischenablage
