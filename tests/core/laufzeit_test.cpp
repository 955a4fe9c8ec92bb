// The session runtime: named workers, and a shutdown that keeps its time limit even when a
// worker is stuck.
#include "quandel/laufzeit.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

using namespace quandel;
using namespace std::chrono_literals;

TEST(Laufzeit, WorkerTragenDenNamen) {
  auto lz = Laufzeit::bauen("quandel-ffi", 2);
  ASSERT_TRUE(lz.has_value());
  std::promise<std::string> name;
  boost::asio::post((*lz)->io(), [&] {
    char n[16] = {};
    pthread_getname_np(pthread_self(), n, sizeof n);
    name.set_value(n);
  });
  EXPECT_EQ(name.get_future().get(), "quandel-ffi");
  EXPECT_TRUE((*lz)->herunterfahren(5s));
}

TEST(Laufzeit, HerunterfahrenGibtNachDerFristAuf) {
  auto lz = Laufzeit::bauen("quandel-ffi", 1);
  ASSERT_TRUE(lz.has_value());
  auto frei = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> drin;
  boost::asio::post((*lz)->io(), [&drin, frei] {
    drin.set_value();
    while (!*frei) std::this_thread::sleep_for(5ms);
  });
  drin.get_future().wait();
  const auto anfang = std::chrono::steady_clock::now();
  EXPECT_FALSE((*lz)->herunterfahren(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - anfang, 2s);
  *frei = true;  // the abandoned worker finishes on its own
}

// A shutdown abandoned at its limit, then the process ends: the work still being torn down must
// not run against the static objects the exit destroys (as a session's capture reserve is).
TEST(Laufzeit, DasEndeDesProzessesWartetAufDenAbraeumer) {
  // A fresh process: a fork would take over the count of another test's reaper, not its thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct Zeuge {
          std::atomic<bool> lebt{true};
          std::atomic<int> gesehen{0};  // 1: the teardown found it alive, 2: destroyed
          ~Zeuge() {
            lebt = false;
            for (int i = 0; i < 400 && gesehen == 0; ++i) std::this_thread::sleep_for(5ms);
            if (gesehen != 1) std::_Exit(3);
          }
        };
        static Zeuge zeuge;
        auto lz = Laufzeit::bauen("quandel-ffi", 1);
        if (!lz) std::_Exit(4);
        std::promise<void> drin;
        boost::asio::post((*lz)->io(), [&drin] {
          drin.set_value();
          std::this_thread::sleep_for(300ms);
          zeuge.gesehen = zeuge.lebt ? 1 : 2;
        });
        drin.get_future().wait();
        if ((*lz)->herunterfahren(20ms)) std::_Exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
