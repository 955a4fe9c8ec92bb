#pragma once
// The access-unit queue between the track readers (any number of senders, copied per reader) and
// the decode thread, which blocks on it. The receiver learns when every sender is gone or the queue
// was closed; a sender whose receiver is gone, or whose queue is closed, drops what it hands in. A
// bounded queue never builds a backlog: a burst (the pictures a repaired loss held back, arriving at
// once) waits whole, as dropping one breaks the chain of the ones after it; but when the oldest unit
// has waited longer than the queue's time, or more units wait than its bound, the decoder is behind,
// and the queue skips to the newest key frame it holds, or drops everything and waits for the next
// one, which a sender is then asked to request. Which queue when: see warteschlange.hpp.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quandel::media_probe {

using Zugriffseinheit = std::vector<std::uint8_t>;

class AuSchlange {
 public:
  using Uhr = std::chrono::steady_clock;

 private:
  struct Eintrag {
    Zugriffseinheit au;
    bool key = false;
    Uhr::time_point an;
  };
  struct Kern {
    std::mutex sperre;
    std::condition_variable wecker;
    std::deque<Eintrag> eintraege;
    std::size_t sender = 0;
    bool empfaenger_weg = false;
    bool geschlossen = false;
    std::size_t grenze = 0;     // 0: unbounded
    Uhr::duration frist{};      // with a bound: how long the oldest unit may wait
    bool auf_keyframe = false;  // units are dropped until a key frame comes
    bool keyframe_gewuenscht = false;
    std::uint64_t seit_anforderung = 0;  // units dropped since the last request
    std::uint64_t uebersprungen = 0;
  };

 public:
  class Sender {
   public:
    Sender(const Sender& o);
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender o) noexcept;
    ~Sender();
    // False when the receiver is gone or the queue is closed; the unit is then dropped.
    bool senden(Zugriffseinheit au) const;
    // Ends the queue for every sender at once: the receiver gets nothing more, not even what waits,
    // though copies of this sender still live in track readers that end later.
    void schliessen() const;
    // True once after the queue dropped units and needs a key frame (again while none comes): the
    // caller asks the sender of the stream for one.
    bool keyframe_gewuenscht() const;
    // Units dropped so far because the decoder was behind.
    std::uint64_t uebersprungen() const;

   private:
    friend class AuSchlange;
    explicit Sender(std::shared_ptr<Kern> k);
    std::shared_ptr<Kern> kern_;
  };

  // A unit taken, with how many newer ones waited behind it then and how long it waited.
  struct Genommen {
    Zugriffseinheit au;
    std::size_t dahinter = 0;
    Uhr::duration gewartet{};
  };

  class Empfaenger {
   public:
    Empfaenger(Empfaenger&&) noexcept = default;
    Empfaenger& operator=(Empfaenger&&) noexcept = default;
    ~Empfaenger();
    // Blocks for the next unit; none once the queue is closed, or every sender is gone and the
    // queue is empty.
    std::optional<Zugriffseinheit> nehmen();
    // nehmen, with how many newer units wait behind the one taken and how long it waited.
    std::optional<Genommen> nehmen_mit_rest();
    // False once nehmen() has nothing more to give.
    bool offen() const;
    // True while a unit waits to be taken.
    bool wartet() const;

   private:
    friend class AuSchlange;
    explicit Empfaenger(std::shared_ptr<Kern> k) : kern_(std::move(k)) {}
    std::shared_ptr<Kern> kern_;
  };

  // grenze: the most units that may wait; 0 for no bound. frist (with a bound; zero for none): how
  // long the oldest unit may wait while newer ones come before the decoder counts as behind.
  static std::pair<Sender, Empfaenger> neu(std::size_t grenze = 0, Uhr::duration frist = {});
};

}  // namespace quandel::media_probe
