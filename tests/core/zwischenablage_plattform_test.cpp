// The clipboard backend over the pasteboard shim, the switch words, and the main-queue flag.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "quandel/zwischenablage/plattform.hpp"
#include "xvfb.hpp"

namespace {

namespace zb = quandel::zwischenablage;

TEST(FlagParsen, WordsForOnAndOff) {
  // Case and surrounding white space do not matter, so " Ja " and "JA" are both an. Inner blanks
  // do: "ja ja" is no known word. Unknown and empty texts give unbekannt instead of aus, which
  // lets a caller tell a typing error from a deliberate off.
  const std::pair<const char*, zb::Flag> faelle[] = {
      {" Ja ", zb::Flag::an},      {"JA", zb::Flag::an},      {"1", zb::Flag::an},
      {"on", zb::Flag::an},        {"Ein", zb::Flag::an},     {"\ttrue\n", zb::Flag::an},
      {"an", zb::Flag::an},        {"0", zb::Flag::aus},      {"AUS", zb::Flag::aus},
      {"off", zb::Flag::aus},      {"Nein", zb::Flag::aus},   {"false", zb::Flag::aus},
      {"no", zb::Flag::unbekannt}, {"", zb::Flag::unbekannt}, {"ja ja", zb::Flag::unbekannt},
      {"2", zb::Flag::unbekannt},
  };
  // The quotes make an empty or blank-padded text visible in the failure message.
  for (auto [text, soll] : faelle) EXPECT_EQ(zb::flag_parsen(text), soll) << '"' << text << '"';
}

TEST(MacZwischenablage, WritesAndReadsThroughThePasteboard) {
  REQUIRE_XVFB();
  auto b = zb::plattform();
  EXPECT_EQ(b->name(), "x11");
  const auto z = b->schreiben("Äpfel und Birnen ✓");
  ASSERT_TRUE(z);
  // The count returned by the write must be the one read afterwards; ZbSync-like callers can then
  // recognise their own write by its number.
  EXPECT_EQ(b->zaehler(), z);
  const auto g = b->lesen();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text, "Äpfel und Birnen ✓");
  EXPECT_EQ(g->zaehler, *z);
  // A lone 0xff byte is not valid UTF-8. The write is refused, and the unchanged count on the next
  // line shows that the pasteboard was not touched.
  EXPECT_FALSE(b->schreiben("\xff"));
  EXPECT_EQ(b->zaehler(), z);
}

TEST(MainQueueFlag, OnlyTheMainThreadReportsTheQueueServed) {
  // The threadsafe style starts the test program afresh for the child, so the served flag is still
  // unset there even if another test has already set it in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  REQUIRE_XVFB();
  EXPECT_EXIT(
      {
        bool ok = !zb::mainqueue_wird_bedient();
        std::thread([&] { ok = ok && !zb::mainqueue_bedient_melden() && !zb::mainqueue_pumpen(1); }).join();
        ok = ok && !zb::mainqueue_wird_bedient() && zb::ist_main_thread();
        ok = ok && zb::mainqueue_bedient_melden() && zb::mainqueue_wird_bedient();
        // Served from now on: a worker thread reaches the pasteboard while the main thread waits.
        std::thread([&] {
          auto b = zb::plattform();
          const auto z = b->schreiben("vom Arbeiter");
          // z is tested first, so a failed write ends the chain before anything is read.
          ok = ok && z && b->lesen() && b->lesen()->text == "vom Arbeiter";
        }).join();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MainQueueFlag, ServingWithoutAnApplicationLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  REQUIRE_XVFB();
  EXPECT_EXIT(
      {
        std::atomic<bool> stop{false};
        bool ok = true;
        // Off the main thread it only waits, and reports nothing served.
        std::thread([&] {
          // Already true, so the call has nothing to wait for and the join below cannot hang.
          std::atomic<bool> gleich{true};
          zb::mainqueue_bedienen(gleich);
        }).join();
        ok = !zb::mainqueue_wird_bedient();
        std::thread arbeiter([&] {
          // stop is set only after the count and the flag have been read, which keeps the main
          // thread serving until both are known.
          const auto z = zb::plattform()->zaehler();
          ok = ok && z.has_value() && zb::mainqueue_wird_bedient();
          stop = true;
        });
        zb::mainqueue_bedienen(stop);  // serves the worker's call, then returns on its stop
        arbeiter.join();
        std::exit(ok && zb::mainqueue_wird_bedient() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
