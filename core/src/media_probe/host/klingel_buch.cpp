#include "media_probe/host/klingel_buch.hpp"

#include <algorithm>

namespace quandel::media_probe {

KlingelBuch& KlingelBuch::instanz() {
  static KlingelBuch buch;
  return buch;
}

void KlingelBuch::vergessen(Uhr::time_point jetzt) {
  while (!stumme_.empty() && jetzt - stumme_.front().wann >= fenster) stumme_.pop_front();
}

void KlingelBuch::stumm(const std::string& anrufer) {
  std::lock_guard lock(sperre_);
  const auto jetzt = jetzt_();
  vergessen(jetzt);
  // Beyond what refuses every ring nothing more needs keeping.
  if (stumme_.size() >= insgesamt) stumme_.pop_front();
  stumme_.push_back({jetzt, anrufer});
}

bool KlingelBuch::annehmen(const std::string& anrufer) {
  std::lock_guard lock(sperre_);
  vergessen(jetzt_());
  if (stumme_.size() >= insgesamt) return false;
  const auto eigene =
      std::count_if(stumme_.begin(), stumme_.end(), [&](const Eintrag& e) { return e.anrufer == anrufer; });
  return static_cast<std::size_t>(eigene) < je_anrufer;
}

}  // namespace quandel::media_probe
