#pragma once
// Waiting in a coroutine for something another thread or task announces: Rundruf wakes every
// coroutine waiting at that moment (no wake-up is stored), Postfach is a first-in-first-out queue
// with a time limit on taking. Neither is bound to one executor: a waiter's timer lives on the
// waiter's own executor, and wake-ups are posted there. Which queue when: see warteschlange.hpp.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quandel {

class Rundruf {
 public:
  using Zeitpunkt = std::chrono::steady_clock::time_point;

  // Waits until woken or until bis; returns at once when schon() holds after registering, so
  // a wake-up between the caller's check and the wait is not lost.
  boost::asio::awaitable<void> warten(Zeitpunkt bis, const std::function<bool()>& schon) {
    auto ex = co_await boost::asio::this_coro::executor;
    auto t = std::make_shared<boost::asio::steady_timer>(ex, bis);
    {
      std::lock_guard lock(sperre_);
      wartende_.push_back(t);
    }
    if (!schon()) co_await t->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    std::lock_guard lock(sperre_);
    std::erase_if(wartende_, [&](const std::weak_ptr<boost::asio::steady_timer>& w) {
      return w.expired() || (!w.owner_before(t) && !t.owner_before(w));
    });
  }

  void wecken() {
    std::lock_guard lock(sperre_);
    for (const auto& w : wartende_) {
      // Only the waiting coroutine owns its timer: a timer must not outlive its io_context.
      if (auto t = w.lock())
        boost::asio::post(t->get_executor(), [w] {
          if (auto noch = w.lock()) noch->cancel();
        });
    }
  }

 private:
  std::mutex sperre_;
  std::vector<std::weak_ptr<boost::asio::steady_timer>> wartende_;
};

template <class T>
class Postfach {
 public:
  using Zeitpunkt = Rundruf::Zeitpunkt;

  // False once closed; the entry is then dropped.
  bool legen(T wert) {
    {
      std::lock_guard lock(sperre_);
      if (zu_) return false;
      eintraege_.push_back(std::move(wert));
    }
    rundruf_.wecken();
    return true;
  }

  // Entries already queued can still be taken.
  void schliessen() {
    {
      std::lock_guard lock(sperre_);
      zu_ = true;
    }
    rundruf_.wecken();
  }

  struct Genommen {
    std::optional<T> wert;
    bool ende = false;  // closed and empty; neither: the time ran out
  };

  boost::asio::awaitable<Genommen> nehmen(Zeitpunkt bis = Zeitpunkt::max()) {
    for (;;) {
      {
        std::lock_guard lock(sperre_);
        if (!eintraege_.empty()) {
          Genommen g{std::move(eintraege_.front()), false};
          eintraege_.pop_front();
          co_return g;
        }
        if (zu_) co_return Genommen{std::nullopt, true};
      }
      if (std::chrono::steady_clock::now() >= bis) co_return Genommen{};
      // Named: GCC 12 mishandles temporaries in a full expression with co_await.
      const std::function<bool()> schon = [this] {
        std::lock_guard lock(sperre_);
        return zu_ || !eintraege_.empty();
      };
      co_await rundruf_.warten(bis, schon);
    }
  }

 private:
  std::mutex sperre_;
  std::deque<T> eintraege_;
  bool zu_ = false;
  Rundruf rundruf_;
};

}  // namespace quandel
