#include "quandel/laufzeit.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <system_error>

namespace quandel {

namespace {

// Reapers that outlived their caller's limit. A process that ends meanwhile waits for them a while:
// they destroy a session's work, and that must not run against static objects the exit destroys.
// Trivially destructible, so that a reaper finishing late never touches a destroyed object.
constinit std::atomic<int> offene_abraeumer{0};
constexpr auto abraeumer_frist_beim_ende = std::chrono::seconds(10);

constinit std::atomic<bool> abraeumer_aufgegeben{false};

// Registered once per abandoned shutdown; after one wait ran out the others give up at once.
void abraeumer_abwarten() {
  if (abraeumer_aufgegeben) return;
  const auto ende = std::chrono::steady_clock::now() + abraeumer_frist_beim_ende;
  while (offene_abraeumer.load() > 0 && std::chrono::steady_clock::now() < ende)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (offene_abraeumer.load() > 0) abraeumer_aufgegeben = true;
}

}  // namespace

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
  // Called from inside the runtime, joining would wait for ourselves: only the reaper waits then.
  const bool von_innen = ist_eigener_thread();
  std::promise<void> fertig;
  auto ergebnis = fertig.get_future();
  // The reaper joins the workers and destroys the context, which also joins the resolver's
  // private thread; any of that can block, so the caller waits only until the limit.
  offene_abraeumer.fetch_add(1);
  std::thread abraeumer([kern = std::move(kern_), workers = std::move(workers_), fertig = std::move(fertig)]() mutable {
    for (auto& t : workers) t.join();
    kern.reset();
    fertig.set_value();
    offene_abraeumer.fetch_sub(1);
  });
  workers_.clear();
  if (!von_innen && ergebnis.wait_for(frist) == std::future_status::ready) {
    abraeumer.join();
    return true;
  }
  abraeumer.detach();
  // Registered now, the wait runs before the destructors of every static object that exists at
  // this moment, whatever the session's teardown still touches.
  std::atexit(abraeumer_abwarten);
  return false;
}

}  // namespace quandel
