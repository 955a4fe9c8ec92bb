#pragma once
// A first-in-first-out queue between tasks and threads: any number of senders, one receiver that
// waits in a coroutine. The receiver learns when every sender is gone; senders learn when the
// receiver is gone. Optionally bounded: a full queue refuses.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quandel {

template <class T>
class Warteschlange {
  struct Kern {
    explicit Kern(boost::asio::any_io_executor ex, std::size_t g) : wecker(ex), grenze(g) {
      wecker.expires_at(boost::asio::steady_timer::time_point::max());
    }
    std::mutex sperre;
    std::deque<T> eintraege;
    std::size_t sender = 0;
    bool empfaenger_weg = false;
    boost::asio::steady_timer wecker;  // touched only on the receiver's executor
    std::size_t grenze;

    void wecken(const std::shared_ptr<Kern>& selbst) {
      boost::asio::post(wecker.get_executor(), [selbst] { selbst->wecker.cancel(); });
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
      if (--kern_->sender == 0) kern_->wecken(kern_);
    }

    Abgabe senden(T wert) const {
      std::lock_guard lock(kern_->sperre);
      if (kern_->empfaenger_weg) return Abgabe::empfaenger_weg;
      if (kern_->eintraege.size() >= kern_->grenze) return Abgabe::voll;
      kern_->eintraege.push_back(std::move(wert));
      kern_->wecken(kern_);
      return Abgabe::angenommen;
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
      std::lock_guard lock(kern_->sperre);
      kern_->empfaenger_weg = true;
      kern_->eintraege.clear();
    }

    // The next entry; none once every sender is gone and the queue is empty. Must run on the
    // executor the queue was made with.
    boost::asio::awaitable<std::optional<T>> empfangen() {
      for (;;) {
        {
          std::lock_guard lock(kern_->sperre);
          if (!kern_->eintraege.empty()) {
            T wert = std::move(kern_->eintraege.front());
            kern_->eintraege.pop_front();
            co_return std::optional<T>(std::move(wert));
          }
          if (kern_->sender == 0) co_return std::nullopt;
          kern_->wecker.expires_at(boost::asio::steady_timer::time_point::max());
        }
        co_await kern_->wecker.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      }
    }

   private:
    friend class Warteschlange;
    explicit Empfaenger(std::shared_ptr<Kern> k) : kern_(std::move(k)) {}
    std::shared_ptr<Kern> kern_;
  };

  // ex: the executor the receiver waits on (a strand when the runtime has several threads).
  static std::pair<Sender, Empfaenger> neu(boost::asio::any_io_executor ex,
                                           std::size_t grenze = std::numeric_limits<std::size_t>::max()) {
    auto kern = std::make_shared<Kern>(std::move(ex), grenze);
    return {Sender(kern), Empfaenger(kern)};
  }
};

}  // namespace quandel
