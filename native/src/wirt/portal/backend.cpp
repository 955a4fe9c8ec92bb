/*
 * Starts a capture through the desktop portal and keeps the approved session for the input side. A
 * start picks a cursor mode, asks the portal, connects the PipeWire stream and only then publishes
 * the session under a mutex. A start that fails returns null and leaves the session published
 * before in place.
 */
#include "wirt/portal/backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sck.h"
#include "wirt/dienste/pw_strom.hpp"

namespace shim::portalwirt {
namespace {

constexpr std::uint32_t kVerborgen = 1, kImBild = 2, kMetadaten = 4;

struct Stand {
  std::mutex sperre;
  std::optional<Fernsteuerung> laufend;
};
Stand& stand() {
  static Stand s;
  return s;
}

// The variable may hold several names separated by colons, hence the search instead of a
// comparison.
bool ist_kde() {
  const char* d = std::getenv("XDG_CURRENT_DESKTOP");
  return d != nullptr && std::string(d).find("KDE") != std::string::npos;
}

}  // namespace

// Offered 6 (drawn in and metadata) gives 4; offered 2 alone gives 2, or nothing on KDE.
std::optional<std::uint32_t> zeigerart(std::uint32_t angeboten, bool kde) {
  if (angeboten & kVerborgen) return kVerborgen;
  if (angeboten & kMetadaten) return kMetadaten;
  if ((angeboten & kImBild) && !kde) return kImBild;
  return std::nullopt;
}

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t, std::int32_t* fehler) {
  const auto angebot = portal::angebot();
  const auto zeiger = zeigerart(angebot.zeigerarten, ist_kde());
  if (angebot.fern_version == 0 || angebot.bildschirm_version == 0 || !zeiger) {
    std::fprintf(stderr,
                 "[sck] Desktop-Portal ohne nutzbare Fernsteuerung (RemoteDesktop %u, ScreenCast %u, "
                 "Zeigerarten %u)\n",
                 angebot.fern_version, angebot.bildschirm_version, angebot.zeigerarten);
    if (fehler) *fehler = SCK_ERR_CONTENT;
    return nullptr;
  }
  // RemoteDesktop keeps an approval from its version 2 on; Debian 12's portal has version 1 and
  // asks in every session.
  auto f = portal::fernsteuerung_anfragen(portal::dialog_frist(), *zeiger, angebot.fern_version >= 2);
  if (f.ausgang != portal::Ausgang::Freigegeben) {
    std::fprintf(stderr, "[sck] Fernsteuerung über das Portal: %s\n", f.grund.c_str());
    if (fehler) *fehler = portal::fehlercode(f.ausgang);
    return nullptr;
  }
  Fernsteuerung fern{.sitzung = f.fern, .knoten = f.knoten, .w = f.w, .h = f.h, .geraete = f.geraete};
  // KWin sends a frame only when the screen changed: the share stands once the stream has its format.
  auto a = pw::verbinden(std::move(f.fd), f.knoten, w, h, std::move(f.sitzung), fehler, {}, pw::Anfang::Format);
  if (!a) return nullptr;
  // Without a size from the portal the stream's own is taken; input scales pointer positions by
  // this width.
  if (fern.w <= 0 || fern.h <= 0) a->quelle(nullptr, nullptr, &fern.w, &fern.h);
  std::fprintf(stderr, "[sck] Fernsteuerung über das Portal: Strom %u, %dx%d, Geräte %u\n", fern.knoten, fern.w, fern.h,
               fern.geraete);
  {
    std::lock_guard g(stand().sperre);
    stand().laufend = std::move(fern);
  }
  return a;
}

// The copy shares ownership, so a caller's session outlives a concurrent release.
std::optional<Fernsteuerung> fernsteuerung() {
  std::lock_guard g(stand().sperre);
  return stand().laufend;
}

void fernsteuerung_loslassen() {
  // Declared before the guard and so destroyed after it: if this was the last reference, the
  // session ends with the mutex already free.
  std::optional<Fernsteuerung> weg;
  std::lock_guard g(stand().sperre);
  std::swap(weg, stand().laufend);
}

}  // namespace shim::portalwirt
