#pragma once
// One thread running one io_context: the thread a peer connection's state lives on.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace rtc::impl {

class Worker {
 public:
  Worker() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->io.run(); });
    id_ = thread_.get_id();
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Stops after the handler that runs now. From the worker's own thread the thread is let go; it
  // keeps the io_context alive until it leaves run().
  ~Worker() {
    state_->guard.reset();
    state_->io.stop();
    if (on_worker())
      thread_.detach();
    else
      thread_.join();
  }

  bool on_worker() const { return std::this_thread::get_id() == id_; }
  // Keeps the io_context in existence (not running) for objects that may post to it later.
  std::shared_ptr<void> context_owner() const { return state_; }
  boost::asio::io_context& io() { return state_->io; }

  template <class F>
  void post(F&& f) {
    boost::asio::post(state_->io, std::forward<F>(f));
  }

  // Runs f on the worker and returns its result; inline when already there, so that callbacks
  // may call back into the API.
  template <class F>
  auto call(F&& f) -> std::invoke_result_t<F&> {
    if (on_worker()) return f();
    using R = std::invoke_result_t<F&>;
    std::packaged_task<R()> task(std::forward<F>(f));
    auto result = task.get_future();
    boost::asio::post(state_->io, [&task] { task(); });
    return result.get();
  }

 private:
  struct State {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread::id id_;
};

}  // namespace rtc::impl
