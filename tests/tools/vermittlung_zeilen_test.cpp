// A flood of connections that open and close at once costs the relay's log a few lines, not one
// each, and the count is kept: the lines and the connections they say they left out add up to the
// connections there were.
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace std::chrono_literals;

namespace {

// The number after name= in a line, 0 without it.
std::size_t zahl(const std::string& zeile, const std::string& name) {
  const auto a = zeile.find(" " + name + "=");
  return a == std::string::npos ? 0 : std::stoull(zeile.substr(a + name.size() + 2));
}

}  // namespace

TEST(VermittlungZeilen, VerbindungsflutGibtWenigeZeilenUndZaehltDenRest) {
  // Connections that follow each other so fast may overlap at the relay: none is refused here.
  test::Vermittlung v({"--max-je-adresse", "0"});
  const auto anfang = std::chrono::steady_clock::now();
  const int flut = static_cast<int>(testsupport::umfang(2000));
  for (int i = 0; i < flut; ++i) {
    test::Client c(v.url());
    if (i % 2 == 0) test::anmelden(c, std::to_string(100'000'000 + i));
  }
  // The relay may still be ending connections of the flood; one more connection every 200 ms
  // carries the count of those left out since the last line, until all are accounted for.
  int spaeter = 0;
  std::size_t zeilen = 0, ausgelassen = 0;
  const bool gezaehlt = testsupport::warte_bis(
      [&] {
        { test::Client c(v.url()); }
        ++spaeter;
        v.prozess().lesen_fuer(100ms);
        zeilen = ausgelassen = 0;
        for (const auto& z : v.prozess().verlauf()) {
          if (!z.starts_with("VERBINDUNG von=")) continue;
          ++zeilen;
          ausgelassen += zahl(z, "weitere_unterdrueckt");
        }
        return zeilen + ausgelassen == static_cast<std::size_t>(flut + spaeter);
      },
      30s, 200ms);
  const auto sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
  EXPECT_TRUE(gezaehlt) << zeilen << " lines and " << ausgelassen << " left out for " << flut + spaeter
                        << " connections";
  EXPECT_LE(zeilen, 10 + static_cast<std::size_t>(sekunden) + 2);
  std::printf("VERMITTLUNG-ZEILEN verbindungen=%d zeilen=%zu in_s=%.1f\n", flut + spaeter, zeilen, sekunden);
}
