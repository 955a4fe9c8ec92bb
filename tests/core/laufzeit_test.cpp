// The session runtime: named workers, and a shutdown that keeps its time limit even when a
// worker is stuck.
#include "quandel/laufzeit.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>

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
