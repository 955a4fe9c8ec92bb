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

namespace {

// Proven callers and the others of one network are counted apart: silent rings of the one kind do
// not close the network to the other.
std::string herkunft(const KlingelBuch::Anrufer& a) {
  if (a.netz.empty()) return {};
  return (a.bewiesen ? "+" : "-") + a.netz;
}

// Enough to decide every rule: beyond it the oldest silent ring is forgotten early.
constexpr std::size_t gedaechtnis = 256;

}  // namespace

std::size_t KlingelBuch::zaehlen(std::string Eintrag::*feld, const std::string& wert, Uhr::time_point jetzt) const {
  const bool laeuft = laufend_ && jetzt - laufend_->wann < laufend_hoechstens && (*laufend_).*feld == wert;
  return (laeuft ? 1 : 0) + static_cast<std::size_t>(std::count_if(stumme_.begin(), stumme_.end(),
                                                                   [&](const Eintrag& e) { return e.*feld == wert; }));
}

void KlingelBuch::stumm(const Anrufer& anrufer) {
  std::lock_guard lock(sperre_);
  const auto jetzt = jetzt_();
  vergessen(jetzt);
  if (laufend_ && laufend_->nummer == anrufer.nummer) laufend_.reset();
  if (stumme_.size() >= gedaechtnis) stumme_.pop_front();
  stumme_.push_back({jetzt, anrufer.nummer, herkunft(anrufer)});
}

bool KlingelBuch::pruefen(const Anrufer& anrufer, Uhr::time_point jetzt) const {
  if (zaehlen(&Eintrag::nummer, anrufer.nummer, jetzt) >= je_anrufer) return false;
  const auto h = herkunft(anrufer);
  // Without a network named the caller is one of all the unknown ones.
  const auto aus_herkunft = zaehlen(&Eintrag::herkunft, h, jetzt);
  if (!h.empty() && aus_herkunft >= je_netz) return false;
  const bool laeuft = laufend_ && jetzt - laufend_->wann < laufend_hoechstens;
  if (stumme_.size() + (laeuft ? 1 : 0) >= insgesamt) return !h.empty() && aus_herkunft == 0;
  return true;
}

bool KlingelBuch::annehmen(const Anrufer& anrufer) {
  std::lock_guard lock(sperre_);
  const auto jetzt = jetzt_();
  vergessen(jetzt);
  if (!pruefen(anrufer, jetzt)) return false;
  laufend_ = Eintrag{jetzt, anrufer.nummer, herkunft(anrufer)};
  return true;
}

bool KlingelBuch::nimmt(const Anrufer& anrufer) {
  std::lock_guard lock(sperre_);
  const auto jetzt = jetzt_();
  vergessen(jetzt);
  return pruefen(anrufer, jetzt);
}

}  // namespace quandel::media_probe
