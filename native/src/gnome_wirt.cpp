#include "gnome_wirt.hpp"

#include "inp.h"

namespace shim::gnome {
namespace {

// Until the portal path is there: no picture and no input.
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

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t, std::int32_t, std::int32_t, std::int32_t* fehler) {
  if (fehler) *fehler = SCK_ERR_CONTENT;
  return nullptr;
}

wirt::Eingabe& eingabe() {
  static OhneEingabe e;
  return e;
}

}  // namespace shim::gnome
