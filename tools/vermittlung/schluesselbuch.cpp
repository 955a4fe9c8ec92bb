#include "schluesselbuch.hpp"

#include "basis/normierung.hpp"

#include <fstream>
#include <system_error>

namespace vermittlung {

namespace {

using Zeit = Schluesselbuch::Zeit;

long long sekunden(Zeit t) { return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(); }

// A binding is refreshed on disk at most this often: a device that registers every minute does not
// write every minute.
constexpr auto auffrischen = std::chrono::hours(24);

}  // namespace

const char* name(Schluesselbuch::Bindung b) {
  switch (b) {
    case Schluesselbuch::Bindung::gebunden: return "gebunden";
    case Schluesselbuch::Bindung::je_schluessel_voll: return "bindungen_je_schluessel";
    case Schluesselbuch::Bindung::je_netz_voll: return "bindungen_je_netz";
    case Schluesselbuch::Bindung::voll: return "bindungen_gesamt";
    case Schluesselbuch::Bindung::nicht_haltbar: return "bindung_nicht_haltbar";
  }
  return "?";
}

// One file per number (nine digits: a safe name): the key, the network that bound it and the time
// it was last used, one line each. A file of an older relay holds the key alone: it counts as used
// now, from an unknown network.
Schluesselbuch::Schluesselbuch(std::optional<std::filesystem::path> ordner, Bindungsgrenzen grenzen, Zeit jetzt)
    : ordner_(std::move(ordner)), grenzen_(grenzen) {
  if (!ordner_) return;
  std::error_code ec;
  for (const auto& datei : std::filesystem::directory_iterator(*ordner_, ec)) {
    const auto nummer = datei.path().filename().string();
    if (basis::normierung::geraetenummer(nummer) != nummer) continue;
    std::ifstream f(datei.path());
    std::string schluessel, netz, zeit;
    if (!std::getline(f, schluessel) || schluessel.empty()) continue;
    Eintrag e{std::move(schluessel), "-", jetzt};
    if (std::getline(f, netz) && std::getline(f, zeit)) {
      try {
        e.zuletzt = Zeit(std::chrono::seconds(std::stoll(zeit)));
        e.netz = std::move(netz);
      } catch (...) {
        // Unreadable time: counted as used now.
      }
    }
    if (abgelaufen(e, jetzt)) {
      std::filesystem::remove(datei.path(), ec);
      continue;
    }
    aufnehmen(nummer, std::move(e));
  }
}

void Schluesselbuch::aufnehmen(const std::string& nummer, Eintrag e) {
  ++je_schluessel_[e.schluessel];
  ++je_netz_[e.netz];
  eintraege_.insert_or_assign(nummer, std::move(e));
}

Schluesselbuch::Eintraege::iterator Schluesselbuch::entfernen(Eintraege::iterator it) {
  for (auto [zaehler, wert] : {std::pair{&je_schluessel_, &it->second.schluessel}, {&je_netz_, &it->second.netz}}) {
    if (auto z = zaehler->find(*wert); z != zaehler->end() && --z->second == 0) zaehler->erase(z);
  }
  if (ordner_) {
    std::error_code ec;
    std::filesystem::remove(*ordner_ / it->first, ec);
  }
  return eintraege_.erase(it);
}

std::optional<std::string> Schluesselbuch::schluessel(const std::string& nummer, Zeit jetzt) {
  const auto it = eintraege_.find(nummer);
  if (it == eintraege_.end()) return std::nullopt;
  if (abgelaufen(it->second, jetzt)) {
    entfernen(it);
    return std::nullopt;
  }
  return it->second.schluessel;
}

void Schluesselbuch::benutzt(const std::string& nummer, Zeit jetzt) {
  const auto it = eintraege_.find(nummer);
  if (it == eintraege_.end() || jetzt - it->second.zuletzt < auffrischen) return;
  it->second.zuletzt = jetzt;
  schreiben(nummer, it->second);
}

bool Schluesselbuch::schreiben(const std::string& nummer, const Eintrag& e) {
  if (!ordner_) return true;
  std::error_code ec;
  std::filesystem::create_directories(*ordner_, ec);
  const auto ziel = *ordner_ / nummer;
  const auto neu = *ordner_ / (nummer + ".neu");
  {
    std::ofstream f(neu, std::ios::trunc);
    if (!(f << e.schluessel << '\n' << e.netz << '\n' << sekunden(e.zuletzt) << '\n') || !f.flush()) return false;
  }
  std::filesystem::rename(neu, ziel, ec);
  return !ec;
}

Schluesselbuch::Bindung Schluesselbuch::binden(const std::string& nummer, const std::string& schluessel,
                                               const std::string& netz, Zeit jetzt) {
  const auto voll = [&] {
    const auto s = je_schluessel_.find(schluessel);
    if (s != je_schluessel_.end() && s->second >= grenzen_.je_schluessel) return Bindung::je_schluessel_voll;
    const auto n = je_netz_.find(netz);
    if (n != je_netz_.end() && n->second >= grenzen_.je_netz) return Bindung::je_netz_voll;
    if (eintraege_.size() >= grenzen_.gesamt) return Bindung::voll;
    return Bindung::gebunden;
  };
  // Expired bindings make room; they are looked for only when a bound is reached, and at most once a
  // minute: a client that keeps knocking at a bound does not walk the whole book each time.
  if (voll() != Bindung::gebunden && jetzt >= naechste_durchsicht_) {
    naechste_durchsicht_ = jetzt + std::chrono::minutes(1);
    for (auto it = eintraege_.begin(); it != eintraege_.end();)
      it = abgelaufen(it->second, jetzt) ? entfernen(it) : std::next(it);
  }
  if (const auto grund = voll(); grund != Bindung::gebunden) return grund;
  Eintrag e{schluessel, netz, jetzt};
  if (!schreiben(nummer, e)) return Bindung::nicht_haltbar;
  aufnehmen(nummer, std::move(e));
  return Bindung::gebunden;
}

}  // namespace vermittlung
