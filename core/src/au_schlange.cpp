/*
 * Passes access units from one or more senders to a single taker through a shared core guarded by
 * one mutex. The core counts its live senders: after the last one is gone the taker still drains
 * what is queued, while an explicit close discards the queue at once. Once the taker is gone,
 * sending returns false.
 */
#include "quandel/au_schlange.hpp"

namespace quandel::media_probe {

AuSchlange::Sender::Sender(std::shared_ptr<Kern> k) : kern_(std::move(k)) {
  std::lock_guard lock(kern_->sperre);
  ++kern_->sender;
}

AuSchlange::Sender::Sender(const Sender& o) : Sender(o.kern_) {}

// The argument is a value of its own; after the swap its destructor signs off the core held
// before, so self-assignment keeps the count right.
AuSchlange::Sender& AuSchlange::Sender::operator=(Sender o) noexcept {
  std::swap(kern_, o.kern_);
  return *this;
}

AuSchlange::Sender::~Sender() {
  if (!kern_) return;
  std::lock_guard lock(kern_->sperre);
  if (--kern_->sender == 0) kern_->wecker.notify_all();
}

bool AuSchlange::Sender::senden(Zugriffseinheit au) const {
  {
    std::lock_guard lock(kern_->sperre);
    if (kern_->empfaenger_weg || kern_->geschlossen) return false;
    kern_->eintraege.push_back(std::move(au));
  }
  kern_->wecker.notify_one();
  return true;
}

void AuSchlange::Sender::schliessen() const {
  {
    std::lock_guard lock(kern_->sperre);
    kern_->geschlossen = true;
    kern_->eintraege.clear();
  }
  kern_->wecker.notify_all();
}

AuSchlange::Empfaenger::~Empfaenger() {
  if (!kern_) return;
  std::lock_guard lock(kern_->sperre);
  kern_->empfaenger_weg = true;
  kern_->eintraege.clear();
}

std::optional<Zugriffseinheit> AuSchlange::Empfaenger::nehmen() {
  std::unique_lock lock(kern_->sperre);
  kern_->wecker.wait(lock, [&] { return !kern_->eintraege.empty() || kern_->sender == 0 || kern_->geschlossen; });
  // Waking with nothing queued means closed or no sender left, so none tells the taker to stop.
  if (kern_->eintraege.empty()) return std::nullopt;
  auto au = std::move(kern_->eintraege.front());
  kern_->eintraege.pop_front();
  return au;
}

bool AuSchlange::Empfaenger::offen() const {
  std::lock_guard lock(kern_->sperre);
  return !kern_->geschlossen && (kern_->sender > 0 || !kern_->eintraege.empty());
}

std::pair<AuSchlange::Sender, AuSchlange::Empfaenger> AuSchlange::neu() {
  auto kern = std::make_shared<Kern>();
  return {Sender(kern), Empfaenger(kern)};
}

}  // namespace quandel::media_probe
