// The test harness's child process: its output is drained while the test looks elsewhere.

#include "prozess.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A child that writes far more than a pipe holds and then leaves a mark: with nobody reading for a
// while (the test watching a screen), it must still get to the mark, and every line stays readable.
TEST(Prozess, KindSchreibtWeiterWaehrendDerTestWegschaut) {
  const auto marke = std::filesystem::temp_directory_path() / ("prozess-marke-" + std::to_string(::getpid()));
  std::filesystem::remove(marke);
  // The child keeps running after its mark, and a grandchild of its own holds the output open
  // past the child's end (its standard error goes nowhere, so ctest does not wait for it).
  pid_t enkel = 0;
  {
    test::Prozess kind({"/bin/sh", "-c",
                        "i=0; while [ $i -lt 4000 ]; do echo \"zeile $i 0123456789abcdefghij\"; "
                        "i=$((i+1)); done; sleep 30 2>/dev/null & echo \"enkel $!\"; : > \"$1\"; echo fertig; "
                        "exec sleep 30",
                        "sh", marke.string()});
    bool markiert = false;
    for (int i = 0; i < 100 && !markiert; ++i) {
      std::this_thread::sleep_for(100ms);
      markiert = std::filesystem::exists(marke);
    }
    EXPECT_TRUE(markiert) << "the child blocked in a write";
    EXPECT_EQ(kind.zeile(1s).value_or(""), "zeile 0 0123456789abcdefghij");
    EXPECT_TRUE(kind.warte_auf("fertig", 5s));
    ASSERT_EQ(kind.verlauf().size(), 4002u);
    enkel = std::stoi(kind.verlauf()[4000].substr(std::string_view("enkel ").size()));
  }
  // The harness let go of the child although the grandchild still holds the output.
  ASSERT_GT(enkel, 0);
  EXPECT_EQ(::kill(enkel, 0), 0) << "the grandchild should still run";
  ::kill(enkel, SIGKILL);
  std::filesystem::remove(marke);
}

}  // namespace
