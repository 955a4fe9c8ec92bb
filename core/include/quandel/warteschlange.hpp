#pragma once
// A first-in-first-out queue between tasks and threads: any number of senders, one receiver that
// waits in a coroutine. The receiver learns when every sender is gone; senders learn when the
// receiver is gone. Optionally bounded: a full queue refuses.
//
// Which queue when (the three differ in who waits and how an end is learnt):
// - Warteschlange: one coroutine receives, and both ends must learn that the other is gone (the
//   last sender handle dropped, the receiver dropped); optionally bounded. Signalling, frames.
// - Postfach (postfach.hpp): coroutines take with a deadline from a queue its owner closes; no
//   sender bookkeeping. Data-channel messages, input events and their acknowledgements.
// - media_probe::AuSchlange (au_schlange.hpp): a plain thread blocks on it (the decoder), and a
//   decoder that falls behind skips to the next key frame instead of building a backlog.

#include <boost/asio/this_coro.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quandel/wecker.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quandel {

template <class T>
class Warteschlange {
  struct Kern {
    explicit Kern(std::size_t g) : grenze(g) {}
    std::mutex sperre;
    std::deque<T> eintraege;
    std::size_t sender = 0;
    bool empfaenger_weg = false;
    std::size_t grenze;
    // Set only while the receiver waits, called under the lock. Once the receiver is gone nothing
    // reaches its runtime any more, which may already be shut down while a sender thread runs on.
    std::function<void()> wecken;
    // Rung when the receiver goes: for a sender that waits elsewhere with nothing to send.
    Wecker abgang;

    void anstossen() {
      if (wecken) wecken();
    }
  };

 public:
  enum class Abgabe { angenommen, voll, empfaenger_weg };

  class Sender {
   public:
    Sender(const Sender& o) : kern_(o.kern_) { anmelden(); }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender o) noexcept {
      std::swap(kern_, o.kern_);
      return *this;
    }
    ~Sender() {
      if (!kern_) return;
      std::lock_guard lock(kern_->sperre);
      if (--kern_->sender == 0) kern_->anstossen();
    }

    // Entries put in and not yet taken by the receiver.
    std::size_t wartend() const {
      std::lock_guard lock(kern_->sperre);
      return kern_->eintraege.size();
    }

    Abgabe senden(T wert) const {
      std::lock_guard lock(kern_->sperre);
      if (kern_->empfaenger_weg) return Abgabe::empfaenger_weg;
      if (kern_->eintraege.size() >= kern_->grenze) return Abgabe::voll;
      kern_->eintraege.push_back(std::move(wert));
      kern_->anstossen();
      return Abgabe::angenommen;
    }

    // False once the receiver is gone: a sender with nothing to send learns so without sending.
    bool empfaenger_da() const {
      std::lock_guard lock(kern_->sperre);
      return !kern_->empfaenger_weg;
    }

    // What ends this sender's wait elsewhere when the receiver goes, while the Anmeldung lives (not
    // beyond this sender); one sender at a time.
    [[nodiscard]] Wecker::Anmeldung bei_abgang(std::function<void()> wecken) const {
      return kern_->abgang.anmelden(std::move(wecken));
    }

   private:
    friend class Warteschlange;
    explicit Sender(std::shared_ptr<Kern> k) : kern_(std::move(k)) { anmelden(); }
    void anmelden() {
      std::lock_guard lock(kern_->sperre);
      ++kern_->sender;
    }
    std::shared_ptr<Kern> kern_;
  };

  class Empfaenger {
   public:
    Empfaenger(Empfaenger&&) noexcept = default;
    Empfaenger& operator=(Empfaenger&&) noexcept = default;
    ~Empfaenger() {
      if (!kern_) return;
      {
        std::lock_guard lock(kern_->sperre);
        kern_->empfaenger_weg = true;
        kern_->wecken = nullptr;
        kern_->eintraege.clear();
      }
      kern_->abgang.wecken();
    }

    // The next entry; none once every sender is gone and the queue is empty.
    boost::asio::awaitable<std::optional<T>> empfangen() {
      const auto ex = co_await boost::asio::this_coro::executor;
      for (;;) {
        auto wecker = std::make_shared<boost::asio::steady_timer>(ex, boost::asio::steady_timer::time_point::max());
        {
          std::lock_guard lock(kern_->sperre);
          kern_->wecken = nullptr;
          if (!kern_->eintraege.empty()) {
            std::optional<T> wert(std::move(kern_->eintraege.front()));
            kern_->eintraege.pop_front();
            co_return wert;
          }
          if (kern_->sender == 0) co_return std::nullopt;
          // Only a weak reference crosses to the senders' threads: the timer lives in this frame.
          kern_->wecken = [ex, w = std::weak_ptr<boost::asio::steady_timer>(wecker)] {
            boost::asio::post(ex, [w] {
              if (auto t = w.lock()) t->cancel();
            });
          };
        }
        co_await wecker->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      }
    }

   private:
    friend class Warteschlange;
    explicit Empfaenger(std::shared_ptr<Kern> k) : kern_(std::move(k)) {}
    std::shared_ptr<Kern> kern_;
  };

  static std::pair<Sender, Empfaenger> neu(std::size_t grenze = std::numeric_limits<std::size_t>::max()) {
    auto kern = std::make_shared<Kern>(grenze);
    return {Sender(kern), Empfaenger(kern)};
  }
};

}  // namespace quandel
