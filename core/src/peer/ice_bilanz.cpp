/*
 * Counts ICE candidates by type in atomic counters and keeps the latest state texts, each under
 * its own mutex, until stand() copies them into a plain struct that bilanz_zeile() formats as one
 * line. Counting takes no lock, so callbacks can report while another thread takes a copy. The
 * counters are read one by one, so a copy may mix moments that lie slightly apart.
 */
#include "peer/ice_bilanz.hpp"

#include <fmt/format.h>

namespace quandel::ice_bilanz {

namespace {

// The slot numbers must match the argument order in bilanz_zeile(). The comparison is exact, so
// "HOST" lands in slot 4 like an unknown word.
std::size_t index(std::string_view typ) {
  if (typ == "host") return 0;
  if (typ == "srflx") return 1;
  if (typ == "prflx") return 2;
  if (typ == "relay") return 3;
  return 4;
}

std::string_view oder_strich(const std::string& s) { return s.empty() ? std::string_view("-") : std::string_view(s); }
std::string_view ja_nein(bool b) { return b ? "ja" : "nein"; }

}  // namespace

std::string bilanz_zeile(const Stand& s) {
  return fmt::format(
      "ICE-BILANZ anlass={} lokal_host={} lokal_srflx={} lokal_prflx={} lokal_relay={} lokal_andere={} remote_host={} "
      "remote_srflx={} remote_prflx={} remote_relay={} remote_andere={} gathering={} ice={} pc={} "
      "turn_konfiguriert={} nur_relay={} nach_ms={}",
      oder_strich(s.anlass), s.lokal[0], s.lokal[1], s.lokal[2], s.lokal[3], s.lokal[4], s.remote[0], s.remote[1],
      s.remote[2], s.remote[3], s.remote[4], oder_strich(s.gathering), oder_strich(s.ice), oder_strich(s.pc),
      ja_nein(s.turn_konfiguriert), ja_nein(s.nur_relay), s.nach_ms);
}

IceBilanz::IceBilanz(bool turn_konfiguriert, bool nur_relay, Uhr::time_point start)
    : start_(start), turn_konfiguriert_(turn_konfiguriert), nur_relay_(nur_relay) {}

void IceBilanz::lokal(std::string_view typ) { lokal_[index(typ)].fetch_add(1); }

void IceBilanz::remote_aus_sdp(std::string_view zeile) {
  // For "... typ srflx ..." the word "typ" sets the flag and the next round counts "srflx" in slot
  // 1.
  bool nach_typ = false;
  std::size_t pos = 0;
  while (pos < zeile.size()) {
    const auto anfang = zeile.find_first_not_of(" \t\r\n", pos);
    if (anfang == std::string_view::npos) break;
    auto ende = zeile.find_first_of(" \t\r\n", anfang);
    if (ende == std::string_view::npos) ende = zeile.size();
    const auto wort = zeile.substr(anfang, ende - anfang);
    if (nach_typ) {
      remote_[index(wort)].fetch_add(1);
      return;
    }
    nach_typ = wort == "typ";
    pos = ende;
  }
  // Reached by an empty line, one without "typ" and one that ends right after it, so each call
  // adds exactly one.
  remote_[4].fetch_add(1);
}

bool IceBilanz::gathering_setzen(std::string text) {
  const bool komplett = text == "complete";
  {
    std::lock_guard lock(gathering_sperre_);
    gathering_ = std::move(text);
  }
  // Other states do not touch the flag, and leaving "complete" later does not rearm it.
  return komplett && !gathering_gemeldet_.exchange(true);
}

void IceBilanz::ice_setzen(std::string text) {
  std::lock_guard lock(ice_sperre_);
  ice_ = std::move(text);
}

void IceBilanz::pc_setzen(std::string text) {
  std::lock_guard lock(pc_sperre_);
  pc_ = std::move(text);
}

Stand IceBilanz::stand(std::string anlass, Uhr::time_point jetzt) const {
  Stand s;
  s.anlass = std::move(anlass);
  for (std::size_t i = 0; i < 5; ++i) {
    s.lokal[i] = lokal_[i].load();
    s.remote[i] = remote_[i].load();
  }
  {
    // All three locks are held together, so the texts belong to one moment; scoped_lock takes them
    // without risk of deadlock.
    std::scoped_lock lock(gathering_sperre_, ice_sperre_, pc_sperre_);
    s.gathering = gathering_;
    s.ice = ice_;
    s.pc = pc_;
  }
  s.turn_konfiguriert = turn_konfiguriert_;
  s.nur_relay = nur_relay_;
  // jetzt must not lie before start_, or the negative difference becomes a huge unsigned number.
  s.nach_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(jetzt - start_).count());
  return s;
}

}  // namespace quandel::ice_bilanz
