// What the signalling reader takes from the peer: candidates of the bound description, also those
// that name no ICE username fragment (WebRTC allows it to be null), and messages whose sender is
// the peer however its number was typed.
#include "media_probe/leser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using quandel::media_probe::kandidat_passt;
using quandel::media_probe::vom_gegenueber;

TEST(Leser, KandidatenGehoerenZurGebundenenBeschreibungAuchOhneUfrag) {
  const std::string host = "candidate:1 1 udp 2130706431 10.0.0.1 5000 typ host";
  const std::string srflx = "candidate:2 1 udp 1694498815 203.0.113.7 40000 typ srflx raddr 10.0.0.1 rport 5000";
  struct Fall {
    const char* name;
    std::string zeile;
    std::optional<std::string> ufrag;  // the payload's "usernameFragment"
    std::optional<std::string> gebunden;
    bool passt;
  };
  const Fall faelle[] = {
      {"ohne usernameFragment", host, std::nullopt, "abcd", true},
      {"srflx ohne usernameFragment", srflx, std::nullopt, "abcd", true},
      {"leeres usernameFragment", host, "", "abcd", true},
      {"eigene ufrag", host, "abcd", "abcd", true},
      {"fremde ufrag", host, "wxyz", "abcd", false},
      {"fremde ufrag in der Zeile", host + " ufrag wxyz", std::nullopt, "abcd", false},
      {"eigene ufrag in der Zeile", host + " ufrag abcd", std::nullopt, "abcd", true},
      {"noch nichts gebunden", host, "abcd", std::nullopt, false},
      {"unlesbare Zeile", "candidate:kaputt", std::nullopt, "abcd", false},
  };
  for (const auto& f : faelle) {
    const rtc::CandidateInit k{f.zeile, "0", 0, f.ufrag, std::nullopt};
    EXPECT_EQ(kandidat_passt(k, f.gebunden), f.passt) << f.name;
  }
}

TEST(Leser, AbsenderZaehltInBereinigterForm) {
  struct Fall {
    const char* von;
    const char* peer;
    bool gleich;
  };
  const Fall faelle[] = {
      {"111222333", "111 222 333", true},  {"111 222 333", "111222333", true}, {"111222333", "111222333", true},
      {"444555666", "111 222 333", false}, {"", "111222333", false},           {"11122233", "111 222 333", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(vom_gegenueber(f.von, f.peer), f.gleich) << f.von << " / " << f.peer;
}

}  // namespace
