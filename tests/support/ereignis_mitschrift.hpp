#pragma once
// An event sink that keeps what a session or a data-channel service reports (report lines, states,
// picture sizes, file and clipboard events, failures), for a test to wait on and read.

#include "quandel/ereignis.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "warten.hpp"

namespace testsupport {

// Read the fields under lesen() or warten(), or after the writers are done.
class Ereignismitschrift : public quandel::ereignis::Ereignisse, public Ablage {
 public:
  struct Zb {
    std::int32_t richtung, laenge;
    std::string grund;
  };
  std::vector<std::string> zeilen;
  std::vector<quandel::ereignis::Zustand> zustaende;
  std::vector<std::pair<std::int32_t, std::int32_t>> geometrien;
  std::vector<quandel::ereignis::DateiEreignis> dateien;
  std::vector<std::pair<std::string, std::string>> fehler_;
  std::vector<Zb> zb;

  // Lines that begin with the tag.
  std::vector<std::string> mit(const std::string& tag) const {
    std::vector<std::string> aus;
    for (const auto& z : zeilen)
      if (z.starts_with(tag + " ")) aus.push_back(z);
    return aus;
  }
  // The tag words of every line, in order.
  std::vector<std::string> tags() const {
    std::vector<std::string> aus;
    for (const auto& z : zeilen) aus.push_back(z.substr(0, z.find(' ')));
    return aus;
  }

  void zeile(std::string_view z) override {
    merken([&] { zeilen.emplace_back(z); });
  }
  void zustand(quandel::ereignis::Zustand z) override {
    merken([&] { zustaende.push_back(z); });
  }
  void geometrie(std::int32_t b, std::int32_t h) override {
    merken([&] { geometrien.emplace_back(b, h); });
  }
  void zwischenablage(std::int32_t r, std::int32_t l, std::optional<std::string_view> g) override {
    merken([&] { zb.push_back({r, l, std::string(g.value_or(""))}); });
  }
  void datei(quandel::ereignis::DateiEreignis e) override {
    merken([&] { dateien.push_back(std::move(e)); });
  }
  void fehler(std::string_view c, std::string_view t) override {
    merken([&] { fehler_.emplace_back(c, t); });
  }
  void sicherheit(std::string_view, std::string_view, bool, bool) override {}
  void einmalcode(std::string_view) override {}
  void weg(std::string_view, bool) override {}
  void gesperrt_fuer(std::uint64_t) override {}
  void nummer_gebunden(std::string_view, std::uint64_t) override {}
  void freigabe_fehlt(std::int32_t, std::string_view) override {}
  void klingel(std::string_view, std::string_view) override {}
};

}  // namespace testsupport
