#include "schluesselbuch.hpp"

#include "basis/netzbereich.hpp"
#include "basis/normierung.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace vermittlung {

namespace {

using Zeit = Schluesselbuch::Zeit;

long long sekunden(Zeit t) { return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(); }

// A binding is refreshed on disk at most this often: a device that registers every minute does not
// write every minute.
constexpr auto auffrischen = std::chrono::hours(24);

// Past the bound in all, this many of the largest networks are looked at for a binding nobody
// claims: a book full of claims costs each newcomer no walk through every network.
constexpr std::size_t durchsuchte_netze = 16;

}  // namespace

const char* name(Schluesselbuch::Grenze g) {
  switch (g) {
    case Schluesselbuch::Grenze::je_schluessel: return "bindungen_je_schluessel";
    case Schluesselbuch::Grenze::je_netz: return "bindungen_je_netz";
    case Schluesselbuch::Grenze::je_netz56: return "bindungen_je_netz56";
    case Schluesselbuch::Grenze::je_netz48: return "bindungen_je_netz48";
    case Schluesselbuch::Grenze::gesamt: return "bindungen_gesamt";
  }
  return "?";
}

// One file per number (nine digits: a safe name): the key, the network that bound it and the time
// it was last used, one line each. A file of an older relay holds the key alone: it counts as used
// now, from an unknown network.
Schluesselbuch::Schluesselbuch(std::optional<std::filesystem::path> ordner, Bindungsgrenzen grenzen, Zeit jetzt)
    : ordner_(std::move(ordner)), grenzen_(grenzen), beginn_(jetzt) {
  if (!ordner_) return;
  std::error_code ec;
  for (const auto& datei : std::filesystem::directory_iterator(*ordner_, ec)) {
    const auto nummer = datei.path().filename().string();
    if (basis::normierung::geraetenummer(nummer) != nummer) continue;
    std::ifstream f(datei.path());
    std::string schluessel, netz, zeit;
    if (!std::getline(f, schluessel) || schluessel.empty()) continue;
    Eintrag e{std::move(schluessel), "-", jetzt, jetzt};
    if (std::getline(f, netz) && std::getline(f, zeit)) {
      try {
        e.zuletzt = e.gespeichert = Zeit(std::chrono::seconds(std::stoll(zeit)));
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

// The key's group first, then the networks from the finest; the last is the network the bound in
// all weighs.
std::vector<Schluesselbuch::Mitglied> Schluesselbuch::gruppen(const Eintrag& e) const {
  std::vector<Mitglied> g{{"s " + e.schluessel, Grenze::je_schluessel}};
  if (e.netz == "-") return g;
  g.push_back({"n " + e.netz, Grenze::je_netz});
  for (auto& netz : basis::netzbereich::umfassende(e.netz)) {
    const auto stufe = netz.ends_with("/56") ? Grenze::je_netz56 : Grenze::je_netz48;
    g.push_back({"n " + std::move(netz), stufe});
  }
  return g;
}

std::size_t Schluesselbuch::grenze(Grenze g) const {
  switch (g) {
    case Grenze::je_schluessel: return grenzen_.je_schluessel;
    case Grenze::je_netz: return grenzen_.je_netz;
    case Grenze::je_netz56: return grenzen_.je_netz56;
    case Grenze::je_netz48: return grenzen_.je_netz48;
    case Grenze::gesamt: return grenzen_.gesamt;
  }
  return 0;
}

bool Schluesselbuch::beansprucht(const Eintrag& e, Zeit jetzt) const {
  return e.gehalten > 0 || jetzt < std::max(e.zuletzt, beginn_) + grenzen_.anspruch;
}

void Schluesselbuch::aufnehmen(const std::string& nummer, Eintrag e) {
  const auto mitglieder = gruppen(e);
  for (std::size_t i = 0; i < mitglieder.size(); ++i) {
    auto& g = gruppen_[mitglieder[i].gruppe];
    if (i > 0 && i + 1 == mitglieder.size()) grosse_netze_.erase({g.anzahl, mitglieder[i].gruppe});
    ++g.anzahl;
    if (i > 0 && i + 1 == mitglieder.size()) grosse_netze_.insert({g.anzahl, mitglieder[i].gruppe});
    if (e.gehalten == 0) g.frei.insert({e.zuletzt, nummer});
  }
  eintraege_.insert_or_assign(nummer, std::move(e));
}

Schluesselbuch::Eintraege::iterator Schluesselbuch::entfernen(Eintraege::iterator it) {
  const auto mitglieder = gruppen(it->second);
  for (std::size_t i = 0; i < mitglieder.size(); ++i) {
    const auto g = gruppen_.find(mitglieder[i].gruppe);
    if (g == gruppen_.end()) continue;
    const bool netz_gesamt = i > 0 && i + 1 == mitglieder.size();
    if (netz_gesamt) grosse_netze_.erase({g->second.anzahl, g->first});
    g->second.frei.erase({it->second.zuletzt, it->first});
    if (--g->second.anzahl == 0) {
      gruppen_.erase(g);
    } else if (netz_gesamt) {
      grosse_netze_.insert({g->second.anzahl, g->first});
    }
  }
  if (ordner_) {
    std::error_code ec;
    std::filesystem::remove(*ordner_ / it->first, ec);
  }
  return eintraege_.erase(it);
}

void Schluesselbuch::frei_setzen(const std::string& nummer, const Eintrag& e, bool frei) {
  for (const auto& m : gruppen(e)) {
    auto& g = gruppen_[m.gruppe];
    if (frei) {
      g.frei.insert({e.zuletzt, nummer});
    } else {
      g.frei.erase({e.zuletzt, nummer});
    }
  }
}

bool Schluesselbuch::verdraengen(const std::string& gruppe, Zeit jetzt) {
  const auto g = gruppen_.find(gruppe);
  if (g == gruppen_.end() || g->second.frei.empty()) return false;
  // The oldest is the one whose claim ended first: if it still holds, every other one does.
  const auto it = eintraege_.find(g->second.frei.begin()->second);
  if (it == eintraege_.end() || beansprucht(it->second, jetzt)) return false;
  entfernen(it);
  return true;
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

std::optional<std::chrono::seconds> Schluesselbuch::frei_in(const std::string& nummer, Zeit jetzt) const {
  const auto it = eintraege_.find(nummer);
  if (it == eintraege_.end() || abgelaufen(it->second, jetzt)) return std::nullopt;
  const auto seit = it->second.gehalten > 0 ? Zeit::duration::zero() : std::max(jetzt - it->second.zuletzt, {});
  // Rounded up to whole days: the number is not free before the time told, and whoever asks with a
  // key of its own learns no more of the owner than whether it used the number on which day, not
  // whether it is online now or when it left.
  return std::chrono::ceil<std::chrono::days>(grenzen_.verfall - seit);
}

bool Schluesselbuch::schreiben(const std::string& nummer, Eintrag& e) {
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
  if (!ec) e.gespeichert = e.zuletzt;
  return !ec;
}

Schluesselbuch::Beweis Schluesselbuch::beweisen(const std::string& nummer, const std::string& schluessel,
                                                const std::string& netz, Zeit jetzt) {
  if (const auto it = eintraege_.find(nummer); it != eintraege_.end()) {
    auto& e = it->second;
    if (!abgelaufen(e, jetzt)) {
      if (e.schluessel != schluessel) return Beweis{Bindung::fremd, std::nullopt, 0, false};
      if (e.gehalten++ == 0) frei_setzen(nummer, e, false);
      e.zuletzt = jetzt;
      if (jetzt - e.gespeichert >= auffrischen) schreiben(nummer, e);
      return {};
    }
    entfernen(it);
  }
  Eintrag e{schluessel, netz, jetzt, jetzt, 1};
  if (!schreiben(nummer, e)) return Beweis{Bindung::nicht_haltbar, std::nullopt, 0, false};
  const auto mitglieder = gruppen(e);
  aufnehmen(nummer, std::move(e));

  Beweis beweis;
  const auto erreicht = [&](Grenze g) {
    if (beweis.erreicht) return;
    beweis.erreicht = g;
    // Expired bindings go first; they are looked for only when a bound is reached, and at most once
    // a minute: a client that keeps binding at a bound does not walk the whole book each time.
    if (jetzt < naechste_durchsicht_) return;
    naechste_durchsicht_ = jetzt + std::chrono::minutes(1);
    for (auto it = eintraege_.begin(); it != eintraege_.end();)
      it = abgelaufen(it->second, jetzt) ? entfernen(it) : std::next(it);
  };
  const auto anzahl = [&](const std::string& gruppe) {
    const auto g = gruppen_.find(gruppe);
    return g == gruppen_.end() ? 0 : g->second.anzahl;
  };
  for (const auto& m : mitglieder) {
    while (anzahl(m.gruppe) > grenze(m.grenze)) {
      erreicht(m.grenze);
      if (anzahl(m.gruppe) <= grenze(m.grenze)) break;
      if (!verdraengen(m.gruppe, jetzt)) {
        beweis.ueber = true;
        break;
      }
      ++beweis.verdraengt;
    }
  }
  while (eintraege_.size() > grenzen_.gesamt) {
    erreicht(Grenze::gesamt);
    if (eintraege_.size() <= grenzen_.gesamt) break;
    std::optional<std::string> groesstes;
    std::size_t gesehen = 0;
    for (auto g = grosse_netze_.rbegin(); g != grosse_netze_.rend() && gesehen < durchsuchte_netze; ++g, ++gesehen) {
      const auto& frei = gruppen_.at(g->second).frei;
      if (frei.empty()) continue;
      const auto it = eintraege_.find(frei.begin()->second);
      if (it != eintraege_.end() && !beansprucht(it->second, jetzt)) {
        groesstes = g->second;
        break;
      }
    }
    if (!groesstes || !verdraengen(*groesstes, jetzt)) {
      beweis.ueber = true;
      break;
    }
    ++beweis.verdraengt;
  }
  return beweis;
}

void Schluesselbuch::loslassen(const std::string& nummer, Zeit jetzt) {
  const auto it = eintraege_.find(nummer);
  if (it == eintraege_.end() || it->second.gehalten == 0 || --it->second.gehalten > 0) return;
  auto& e = it->second;
  e.zuletzt = jetzt;
  frei_setzen(nummer, e, true);
  if (jetzt - e.gespeichert >= auffrischen) schreiben(nummer, e);
}

bool Schluesselbuch::eben_losgelassen(const std::string& nummer, Zeit jetzt, Zeit::duration frist) const {
  const auto it = eintraege_.find(nummer);
  return it != eintraege_.end() && it->second.gehalten == 0 && jetzt - it->second.zuletzt < frist;
}

}  // namespace vermittlung
