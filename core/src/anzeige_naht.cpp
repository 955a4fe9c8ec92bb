#include "quandel/anzeige_naht.hpp"

#include <mutex>

namespace quandel::media {

namespace {

class OhneAnzeige final : public Anzeige {
 public:
  bool wait_ready(std::int32_t) override { return false; }
  std::int32_t enqueue(std::span<const std::uint8_t>) override { return -1; }
  AnzeigeStatistik stats() override { return {}; }
  void set_video_size(std::int32_t, std::int32_t) override {}
  std::uint64_t input_events() override { return 0; }
  std::pair<std::uint64_t, std::uint64_t> maus_up_zaehler() override { return {0, 0}; }
  void set_input_callback(EingabeRueckruf) override {}
  void stop() override {}
  std::optional<std::string> typed_text(std::size_t) override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<Anzeige> ohne_anzeige() { return std::make_shared<OhneAnzeige>(); }

namespace {
std::mutex prozess_sperre;
std::shared_ptr<Anzeige>& prozess_zelle() {
  static std::shared_ptr<Anzeige> zelle;
  return zelle;
}
}  // namespace

std::shared_ptr<Anzeige> prozess_anzeige() {
  std::lock_guard lock(prozess_sperre);
  auto& z = prozess_zelle();
  if (!z) z = ohne_anzeige();
  return z;
}

void prozess_anzeige_setzen(std::shared_ptr<Anzeige> anzeige) {
  std::lock_guard lock(prozess_sperre);
  prozess_zelle() = std::move(anzeige);
}

}  // namespace quandel::media
