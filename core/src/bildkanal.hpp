#pragma once
// The frame queue from the capture-and-encode thread to the sample loop: unbounded, one sender
// (a plain thread), one receiver (a coroutine). Unlike the task queues it never touches the
// receiver's runtime once the receiver is gone: the runtime may be shut down while the thread
// still encodes a frame, and the thread then only learns that nobody takes frames any more.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quandel::media_probe {

template <class T>
class BildKanal {
  struct Kern {
    std::mutex sperre;
    std::deque<T> eintraege;
    bool sender_weg = false;
    bool empfaenger_weg = false;
    std::function<void()> wecken;  // set only while the receiver waits; called under the lock

    void anstossen() {
      if (wecken) wecken();
    }
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (!kern_) return;
      std::lock_guard lock(kern_->sperre);
      kern_->sender_weg = true;
      kern_->anstossen();
    }
    // False once the receiver is gone; the value is then dropped.
    bool senden(T wert) {
      std::lock_guard lock(kern_->sperre);
      if (kern_->empfaenger_weg) return false;
      kern_->eintraege.push_back(std::move(wert));
      kern_->anstossen();
      return true;
    }

   private:
    friend class BildKanal;
    explicit Sender(std::shared_ptr<Kern> k) : kern_(std::move(k)) {}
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
      kern_->wecken = nullptr;
      kern_->eintraege.clear();
    }
    // The next value; none once the sender is gone and everything was taken.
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
          if (kern_->sender_weg) co_return std::nullopt;
          // Only a weak reference crosses to the sender's thread: the timer lives in this frame.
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
    friend class BildKanal;
    explicit Empfaenger(std::shared_ptr<Kern> k) : kern_(std::move(k)) {}
    std::shared_ptr<Kern> kern_;
  };

  static std::pair<Sender, Empfaenger> neu() {
    auto kern = std::make_shared<Kern>();
    return {Sender(kern), Empfaenger(kern)};
  }
};

}  // namespace quandel::media_probe
