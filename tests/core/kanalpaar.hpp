#pragma once
// Two data-channel stacks joined in memory, with the channels "datei" and "zwischenablage" open,
// served by a thread of their own; and an event sink that records what the services report.

#include "quandel/ereignis.hpp"
#include "quandel/laufzeit.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "rtc/stack_pair.hpp"

namespace testkanal {

struct Kanalpaar {
  rtc::test::StackPair paar;
  std::map<std::string, std::shared_ptr<rtc::DataChannel>> a, b;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> arbeit;
  std::thread dienst;

  explicit Kanalpaar(std::vector<std::string> labels = {"datei", "zwischenablage"}) {
    for (const auto& l : labels) a[l] = paar.a.router->create(l).value();
    paar.start();
    const bool offen = rtc::test::run_until(paar.io, [&] {
      for (auto& [l, k] : a)
        if (k->ready_state() != rtc::DataChannel::ReadyState::Open) return false;
      return paar.b.remote_channels.size() == labels.size();
    }, std::chrono::seconds(60));  // generous: the sanitizer stage runs many tests at once
    if (!offen) ADD_FAILURE() << "Datenkanäle wurden nicht offen";
    for (auto& k : paar.b.remote_channels) b[k->label()] = k;
    arbeit.emplace(paar.io.get_executor());
    dienst = std::thread([this] {
      paar.io.restart();
      paar.io.run();
    });
  }
  ~Kanalpaar() {
    arbeit.reset();
    paar.io.stop();
    dienst.join();
  }
};

// Records events; warten() waits until a predicate over the records holds.
class Mitschrift : public quandel::ereignis::Ereignisse {
 public:
  struct Zb {
    std::int32_t richtung, laenge;
    std::string grund;
  };
  std::vector<quandel::ereignis::DateiEreignis> dateien;
  std::vector<std::pair<std::string, std::string>> fehler_;
  std::vector<Zb> zb;
  std::vector<std::string> zeilen;

  bool warten(const std::function<bool()>& fertig, std::chrono::seconds frist = std::chrono::seconds(30)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, frist, fertig);
  }
  template <class F>
  auto lesen(F f) {
    std::lock_guard lock(m_);
    return f();
  }

  void zeile(std::string_view z) override { mit([&] { zeilen.emplace_back(z); }); }
  void zustand(quandel::ereignis::Zustand) override {}
  void sicherheit(std::string_view, std::string_view, bool, bool) override {}
  void einmalcode(std::string_view) override {}
  void geometrie(std::int32_t, std::int32_t) override {}
  void weg(std::string_view, bool) override {}
  void zwischenablage(std::int32_t r, std::int32_t l, std::optional<std::string_view> g) override {
    mit([&] { zb.push_back({r, l, std::string(g.value_or(""))}); });
  }
  void datei(quandel::ereignis::DateiEreignis e) override { mit([&] { dateien.push_back(std::move(e)); }); }
  void fehler(std::string_view c, std::string_view t) override { mit([&] { fehler_.emplace_back(c, t); }); }
  void gesperrt_fuer(std::uint64_t) override {}
  void freigabe_fehlt(std::int32_t, std::string_view) override {}
  void klingel(std::string_view, std::string_view) override {}

 private:
  template <class F>
  void mit(F f) {
    {
      std::lock_guard lock(m_);
      f();
    }
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
};

}  // namespace testkanal
