/*
 * Passes access units from senders to one blocking receiver through a shared core, whose single
 * mutex guards the deque, the sender count and the flags. Sending appends a unit, then trims the
 * front if the bound or the time limit is exceeded; taking sleeps on the condition variable until
 * there is a unit or an end. Trimming may leave a wish for a key frame, which a sender has to poll
 * for.
 */
#include "media_probe/viewer/au_schlange.hpp"

#include "media/annexb.hpp"

#include <algorithm>

namespace quandel::media_probe {

namespace {
// While no key frame comes, the request is repeated after this many dropped units (a lost PLI).
constexpr std::uint64_t kErneutNach = 30;
}  // namespace

AuSchlange::Sender::Sender(std::shared_ptr<Kern> k) : kern_(std::move(k)) {
  std::lock_guard lock(kern_->sperre);
  ++kern_->sender;
}

AuSchlange::Sender::Sender(const Sender& o) : Sender(o.kern_) {}

// The parameter already holds its own count, so after the swap its destructor gives back the count
// on the old core.
AuSchlange::Sender& AuSchlange::Sender::operator=(Sender o) noexcept {
  std::swap(kern_, o.kern_);
  return *this;
}

AuSchlange::Sender::~Sender() {
  // A moved-from sender has no core; its count went along with the move.
  if (!kern_) return;
  std::lock_guard lock(kern_->sperre);
  if (--kern_->sender == 0) kern_->wecker.notify_all();
}

bool AuSchlange::Sender::senden(Zugriffseinheit au) const {
  {
    std::lock_guard lock(kern_->sperre);
    auto& k = *kern_;
    if (k.empfaenger_weg || k.geschlossen) return false;
    const bool key = k.grenze != 0 && media::annexb::is_keyframe(au);
    if (k.auf_keyframe && !key) {
      ++k.uebersprungen;
      if (++k.seit_anforderung >= kErneutNach) k.keyframe_gewuenscht = true, k.seit_anforderung = 0;
      // Still true, because false tells the caller that the queue has ended, not that one unit was
      // skipped.
      return true;
    }
    k.auf_keyframe = false;
    const auto jetzt = Uhr::now();
    k.eintraege.push_back({std::move(au), key, jetzt});
    const bool zu_viele = k.grenze != 0 && k.eintraege.size() > k.grenze;
    const bool zu_lange = k.grenze != 0 && k.frist != Uhr::duration{} && jetzt - k.eintraege.front().an > k.frist;
    if (zu_viele || zu_lange) {
      // The decoder is behind: what waits before the newest key frame is never shown in time.
      const auto neuester = std::find_if(k.eintraege.rbegin(), k.eintraege.rend(), [](const auto& e) { return e.key; });
      // With P P K P waiting, the reverse search gives 4 - 1 = 3, so 2 units go and K becomes the
      // front. With K P P P it gives 1, and without a key frame 0; both empty the queue, including
      // the unit just added.
      const auto stelle = static_cast<std::size_t>(k.eintraege.rend() - neuester);  // one past it; 0: none
      const auto weg = stelle > 1 ? stelle - 1 : k.eintraege.size();  // the front key frame itself is behind
      k.uebersprungen += weg;
      k.eintraege.erase(k.eintraege.begin(), k.eintraege.begin() + static_cast<std::ptrdiff_t>(weg));
      if (k.eintraege.empty()) k.auf_keyframe = k.keyframe_gewuenscht = true, k.seit_anforderung = 0;
    }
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

bool AuSchlange::Sender::keyframe_gewuenscht() const {
  std::lock_guard lock(kern_->sperre);
  // Read and cleared under one lock, so of several senders polling only one gets each request.
  return std::exchange(kern_->keyframe_gewuenscht, false);
}

std::uint64_t AuSchlange::Sender::uebersprungen() const {
  std::lock_guard lock(kern_->sperre);
  return kern_->uebersprungen;
}

AuSchlange::Empfaenger::~Empfaenger() {
  if (!kern_) return;
  std::lock_guard lock(kern_->sperre);
  kern_->empfaenger_weg = true;
  kern_->eintraege.clear();
}

std::optional<Zugriffseinheit> AuSchlange::Empfaenger::nehmen() {
  auto g = nehmen_mit_rest();
  if (!g) return std::nullopt;
  return std::move(g->au);
}

std::optional<AuSchlange::Genommen> AuSchlange::Empfaenger::nehmen_mit_rest() {
  std::unique_lock lock(kern_->sperre);
  auto& k = *kern_;
  k.wecker.wait(lock, [&] { return !k.eintraege.empty() || k.sender == 0 || k.geschlossen; });
  if (k.eintraege.empty()) return std::nullopt;
  auto& vorn = k.eintraege.front();
  // The rest is counted before the pop, and the unit is moved out first because the pop destroys
  // the entry.
  Genommen g{std::move(vorn.au), k.eintraege.size() - 1, Uhr::now() - vorn.an};
  k.eintraege.pop_front();
  return g;
}

bool AuSchlange::Empfaenger::offen() const {
  std::lock_guard lock(kern_->sperre);
  // With all senders gone, the queue stays open until the waiting units are taken.
  return !kern_->geschlossen && (kern_->sender > 0 || !kern_->eintraege.empty());
}

bool AuSchlange::Empfaenger::wartet() const {
  std::lock_guard lock(kern_->sperre);
  return !kern_->eintraege.empty();
}

std::pair<AuSchlange::Sender, AuSchlange::Empfaenger> AuSchlange::neu(std::size_t grenze, Uhr::duration frist) {
  auto kern = std::make_shared<Kern>();
  kern->grenze = grenze;
  kern->frist = frist;
  return {Sender(kern), Empfaenger(kern)};
}

}  // namespace quandel::media_probe
