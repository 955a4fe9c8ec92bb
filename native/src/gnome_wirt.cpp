#include "gnome_wirt.hpp"

#include <cstdio>

#include "mutter_eingabe.hpp"
#include "portal_sitzung.hpp"
#include "pw_strom.hpp"

namespace shim::gnome {
namespace {

// How long the desktop's dialog may wait for the user.
constexpr int kDialogFristS = 120;

}  // namespace

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t, std::int32_t* fehler) {
  auto f = portal::bildschirm_anfragen(kDialogFristS);
  if (f.ausgang != portal::Ausgang::Freigegeben) {
    std::fprintf(stderr, "[sck] Bildschirmfreigabe über das Portal: %s\n", f.grund.c_str());
    if (fehler) *fehler = f.ausgang == portal::Ausgang::Abgelehnt ? SCK_ERR_REFUSED : SCK_ERR_CONTENT;
    return nullptr;
  }
  return pw::verbinden(f.fd, f.knoten, w, h, std::move(f.sitzung), fehler);
}

wirt::Eingabe& eingabe() { return mutter::eingabe(); }

}  // namespace shim::gnome
