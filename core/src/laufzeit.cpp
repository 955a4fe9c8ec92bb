#include "quandel/laufzeit.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <future>
#include <system_error>

namespace quandel {

Ergebnis<std::unique_ptr<Laufzeit>> Laufzeit::bauen(std::string name, unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  std::unique_ptr<Laufzeit> lz(new Laufzeit());
  lz->kern_ = std::make_shared<Kern>();
  auto arbeit = std::make_shared<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
      lz->kern_->io.get_executor());
  try {
    for (unsigned i = 0; i < threads; ++i) {
      lz->workers_.emplace_back([kern = lz->kern_, arbeit, name] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        kern->io.run();
      });
    }
  } catch (const std::system_error& e) {
    lz->kern_->io.stop();
    return Fehler{fmt::format("Laufzeit ließ sich nicht bauen: {}", e.what()), {}};
  }
  return lz;
}

Laufzeit::~Laufzeit() {
  if (kern_) herunterfahren(std::chrono::seconds(5));
}

bool Laufzeit::ist_eigener_thread() const {
  const auto ich = std::this_thread::get_id();
  return std::any_of(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == ich; });
}

bool Laufzeit::herunterfahren(std::chrono::milliseconds frist) {
  if (!kern_) return true;
  kern_->io.stop();
  if (ist_eigener_thread()) {
    // Called from inside the runtime: joining would wait for ourselves.
    for (auto& t : workers_) t.detach();
    workers_.clear();
    kern_.reset();
    return false;
  }
  std::promise<void> fertig;
  auto ergebnis = fertig.get_future();
  // The reaper joins the workers and destroys the context, which also joins the resolver's
  // private thread; any of that can block, so the caller waits only until the limit.
  std::thread abraeumer([kern = std::move(kern_), workers = std::move(workers_), fertig = std::move(fertig)]() mutable {
    for (auto& t : workers) t.join();
    kern.reset();
    fertig.set_value();
  });
  workers_.clear();
  if (ergebnis.wait_for(frist) == std::future_status::ready) {
    abraeumer.join();
    return true;
  }
  abraeumer.detach();
  return false;
}

}  // namespace quandel
