#pragma once
// One asynchronous runtime per session: an io_context served by named worker threads.

#include "quandel/fehler.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quandel {

class Laufzeit {
 public:
  // threads 0: one worker per processor core.
  static Ergebnis<std::unique_ptr<Laufzeit>> bauen(std::string name, unsigned threads = 0);
  ~Laufzeit();
  Laufzeit(const Laufzeit&) = delete;
  Laufzeit& operator=(const Laufzeit&) = delete;

  boost::asio::io_context& io() { return kern_->io; }

  // Stops the runtime: pending work is dropped (coroutines are destroyed at their suspension
  // point), the workers are joined and the context destroyed. Returns false when that did not
  // finish within the limit (or was asked for from a worker); the rest then runs out on a thread of
  // its own, which the process's exit awaits for a while before it destroys its static objects.
  bool herunterfahren(std::chrono::milliseconds frist);

  // True on one of this runtime's worker threads.
  bool ist_eigener_thread() const;

 private:
  struct Kern {
    boost::asio::io_context io;
  };
  Laufzeit() = default;
  std::shared_ptr<Kern> kern_;
  std::vector<std::thread> workers_;
};

}  // namespace quandel
