// The C interface of the clipboard (pb.h): the process's clipboard on the session's desktop, all
// work on the main queue.

#include "pb.h"

#include "basis/normierung.hpp"
#include "mainqueue/mainqueue.hpp"
#include "zwischenablage/ablage.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

// The desktop the variables name now: WAYLAND_DISPLAY and DISPLAY.
std::pair<std::string, std::string> desktop_jetzt() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const char* x = std::getenv("DISPLAY");
  return {w ? w : "", x ? x : ""};
}

// Opened on first use and again after the desktop was lost or the variables name another one (a
// clipboard kept from before would serve the wrong desktop): the compositor's own clipboard where
// it offers data-control, else the X server's. Only touched by work on the main queue.
shim::ablage::Ablage* ablage() {
  static std::unique_ptr<shim::ablage::Ablage> a;
  static std::pair<std::string, std::string> geoeffnet_fuer;
  const auto jetzt = desktop_jetzt();
  if (a && (a->kaputt() || jetzt != geoeffnet_fuer)) a.reset();
  if (!a) {
    a = shim::ablage::wlr_oeffnen();
    if (!a) a = shim::ablage::x11_oeffnen();
    geoeffnet_fuer = jetzt;
  }
  return a.get();
}

}  // namespace

extern "C" {

int64_t pb_zaehler(void) {
  std::int64_t z = -1;
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = ablage()) z = a->zaehler();
  });
  return z;
}

int pb_lesen(char** text, int32_t* len, int64_t* change_count) {
  int ergebnis = 2;
  std::string gelesen;
  std::int64_t zaehler = -1;
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = ablage()) ergebnis = a->lesen(gelesen, zaehler);
  });
  if (change_count) *change_count = zaehler;
  if (ergebnis != 0) return ergebnis;
  if (gelesen.size() > INT32_MAX) return 2;
  char* kopie = static_cast<char*>(std::malloc(gelesen.size() + 1));
  if (!kopie) return 2;
  std::memcpy(kopie, gelesen.data(), gelesen.size());
  kopie[gelesen.size()] = '\0';
  if (text)
    *text = kopie;
  else
    std::free(kopie);
  if (len) *len = static_cast<int32_t>(gelesen.size());
  return 0;
}

int64_t pb_schreiben(const char* utf8, int32_t len) {
  const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : 0;
  if (n > 0 && !utf8) return -1;
  std::string text(utf8 ? utf8 : "", n);
  if (!basis::normierung::ist_gueltiges_utf8(text)) return -1;
  std::int64_t z = -1;
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = ablage()) z = a->schreiben(std::move(text));
  });
  return z;
}

const char* pb_quelle(void) {
  const char* name = "keine";
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = ablage()) name = a->name();
  });
  return name;
}

void pb_frei(void* p) { std::free(p); }

}  // extern "C"
