// The UTC head of diagnostic lines and the double path of report lines.
#include "quandel/protokoll.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace quandel;
using std::chrono::system_clock;

TEST(Protokoll, UhrUtc) {
  using namespace std::chrono;
  // In the third row the 86,400,000 ms are one whole day and drop out; 3,723,004 ms remain, which
  // is 1 h, 2 min, 3 s and 4 ms. A time before the epoch gives midnight and does not wrap to
  // 23:59:59.999.
  const std::pair<system_clock::time_point, const char*> faelle[] = {
      {system_clock::time_point{}, "00:00:00.000"},
      {system_clock::time_point{milliseconds(86'399'999)}, "23:59:59.999"},
      {system_clock::time_point{milliseconds(86'400'000 + 3'723'004)}, "01:02:03.004"},
      {system_clock::time_point{milliseconds(-1)}, "00:00:00.000"},
      {system_clock::time_point{seconds(1'765'500'000) + milliseconds(42)}, "00:40:00.042"},
  };
  for (const auto& [t, text] : faelle) EXPECT_EQ(protokoll::uhr_utc(t), text);
}

TEST(Protokoll, ZeileGehtAnDieSenke) {
  struct Senke : ereignis::NurStdout {
    std::vector<std::string> zeilen;
    void zeile(std::string_view z) override { zeilen.emplace_back(z); }
  } senke;
  // Capturing has to start before the call. Stdout gets the line with a newline, the sink gets it
  // without one.
  testing::internal::CaptureStdout();
  protokoll::zeile(senke, "KLINGEL wartet id=1");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "KLINGEL wartet id=1\n");
  EXPECT_EQ(senke.zeilen, std::vector<std::string>{"KLINGEL wartet id=1"});
}
