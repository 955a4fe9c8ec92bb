#pragma once
// Two data-channel stacks joined in memory, with the channels "datei" and "zwischenablage" open,
// served by a thread of their own.

#include "quandel/laufzeit.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ereignis_mitschrift.hpp"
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
    const bool offen = rtc::test::run_until(
        paar.io,
        [&] {
          for (auto& [l, k] : a)
            if (k->ready_state() != rtc::DataChannel::ReadyState::Open) return false;
          return paar.b.remote_channels.size() == labels.size();
        },
        std::chrono::seconds(60));  // generous: the sanitizer stage runs many tests at once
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

}  // namespace testkanal
