#include "gnome_wirt.hpp"

#include <cstdio>

#include "inp.h"
#include "portal_sitzung.hpp"
#include "pw_strom.hpp"

namespace shim::gnome {
namespace {

// How long the desktop's dialog may wait for the user.
constexpr int kDialogFristS = 120;

// Until the input path is there: no input.
class OhneEingabe final : public wirt::Eingabe {
 public:
  int vertraut(int) override { return 0; }
  bool bildschirm(double*, double*, double*, double*) override { return false; }
  int maus(int, int, double, double) override { return INP_ERR_EVENT; }
  int rad(std::int32_t, std::int32_t, double, double) override { return INP_ERR_EVENT; }
  int taste(const std::uint16_t*, int, int, int, std::uint64_t) override { return INP_ERR_EVENT; }
  int modifier(int, std::uint64_t) override { return INP_ERR_EVENT; }
  void alles_loslassen() override {}
  int zeiger(double*, double*) override { return INP_ERR_EVENT; }
};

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

wirt::Eingabe& eingabe() {
  static OhneEingabe e;
  return e;
}

}  // namespace shim::gnome
