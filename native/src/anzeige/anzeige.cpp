// The display: the state, the surface way (an X window or the picture way) and the enqueuing of
// access units. Each unit is cut into
// its NAL units; parameter sets are cached (they survive surfaces) and every sample that goes to
// the painter carries them in front of its slices, so a painter attached mid-stream decodes from
// its first sample on.

#include <cstring>
#include <utility>
#include <variant>

#include "anzeige/bildhalter.hpp"
#include "anzeige/darsteller.hpp"
#include "anzeige/zustand.hpp"
#include "basis/guard.hpp"
#include "disp.h"
#include "mainqueue/mainqueue.hpp"
#include "nal.h"

namespace shim::disp {
namespace {

std::atomic<Zustand*> g_zustand{nullptr};
std::mutex g_anlegen;

constexpr std::uint8_t kStartcode[4] = {0, 0, 0, 1};

void anhaengen(std::vector<std::uint8_t>& aus, const std::uint8_t* einheit, std::size_t len) {
  aus.insert(aus.end(), kStartcode, kStartcode + 4);
  aus.insert(aus.end(), einheit, einheit + len);
}

// Everything of disp_enqueue after the state was found; without ausgeben the picture is only decoded.
std::int32_t einreihen(Zustand& z, const std::uint8_t* annexb, std::size_t len, DispMessung* messung, bool ausgeben) {
  std::vector<std::uint8_t> scheiben;
  std::shared_ptr<const std::vector<std::uint8_t>> kopf;
  std::shared_ptr<Ziel> ziel;
  {
    std::lock_guard schloss(z.sperre);
    std::size_t pos = 0;
    NalRange einheit{};
    while (nal_next(annexb, len, &pos, &einheit) != 0) {
      const std::uint8_t* anfang = annexb + einheit.start;
      const std::size_t groesse = einheit.end - einheit.start;
      const std::uint8_t typ = anfang[0] & 0x1f;
      if (typ == 7 || typ == 8) {
        (typ == 7 ? z.sps : z.pps).assign(anfang, anfang + groesse);
        z.kopf.reset();
      } else if ((typ & 0x1b) == 1) {  // slices: 1 and 5
        anhaengen(scheiben, anfang, groesse);
      }
    }
    if (z.ziel)
      ziel = z.ziel;
    else
      ziel = z.fenster_schicht;
    if (z.sps.empty() || z.pps.empty()) return !ziel ? -1 : scheiben.empty() ? 0 : -3;
    if (!z.kopf) {
      auto neu = std::make_shared<std::vector<std::uint8_t>>();
      anhaengen(*neu, z.sps.data(), z.sps.size());
      anhaengen(*neu, z.pps.data(), z.pps.size());
      z.kopf = std::move(neu);
    }
    kopf = z.kopf;
  }
  if (scheiben.empty()) return ziel ? 0 : -1;
  std::vector<std::uint8_t> probe;
  const bool gebaut = basis::guarded(false, [&] {
    probe.reserve(kopf->size() + scheiben.size());
    probe.insert(probe.end(), kopf->begin(), kopf->end());
    probe.insert(probe.end(), scheiben.begin(), scheiben.end());
    return true;
  });
  if (!gebaut || probe.size() > std::size_t{INT32_MAX}) {
    if (!ziel) return -1;
    ++z.fehlgeschlagen;
    return -4;
  }
  std::lock_guard dec(z.dekodierer.sperre);
  VtDecoder* decoder = z.dekodierer.holen();
  if (decoder == nullptr) return ziel ? -5 : -1;
  // Without a target the unit is decoded and measured all the same, so that the stream goes on in
  // the one decoder and a caller without a surface still learns its pictures.
  if (!ziel) {
    std::int32_t w = 0, h = 0;
    (void)dekodieren(decoder, probe, messung, w, h);
    return -1;
  }
  ++z.bildzaehler;
  const auto e = ziel->zeigen(decoder, probe, messung, ausgeben);
  if (e.nicht_bereit) ++z.nicht_bereit;
  if (e.code != 0) {
    ++z.fehlgeschlagen;
    return e.code;
  }
  ++z.eingereiht;
  return 0;
}

// disp_enqueue_measured and disp_decode_measured.
std::int32_t einreihen_gemessen(const std::uint8_t* annexb, std::int32_t len, DispMessung* aus, bool ausgeben) {
  if (aus) *aus = DispMessung{};
  if (annexb == nullptr || len < 0) len = 0;
  // The state is made here too: its decoder decodes whether a surface came or not.
  return basis::guarded(std::int32_t{-4}, [&] {
    return einreihen(zustand_anlegen(), annexb, static_cast<std::size_t>(len), aus, ausgeben);
  });
}

// Makes the target the surface, unless a standalone window exists (-3); 0 then. The counters
// start again; the surface before goes, and a keeper before is silenced once the lock is let go.
std::int32_t flaeche_setzen(Zustand& z, std::shared_ptr<Ziel> ziel, std::shared_ptr<Bildhalter> halter) {
  std::shared_ptr<Ziel> alt;
  std::shared_ptr<Bildhalter> alter_halter;
  {
    std::lock_guard schloss(z.sperre);
    if (z.fenster != XCB_NONE) return -3;
    alt = std::exchange(z.ziel, std::move(ziel));
    alter_halter = std::exchange(z.bildhalter, std::move(halter));
    z.kopf.reset();
    z.eingereiht = 0;
    z.fehlgeschlagen = 0;
    z.nicht_bereit = 0;
  }
  if (alter_halter) alter_halter->verstummen();
  return 0;
}

}  // namespace

// Whether the display's decoder is there or can be made.
bool decoder_da(Zustand& z) {
  std::lock_guard schloss(z.dekodierer.sperre);
  return z.dekodierer.holen() != nullptr;
}

namespace {

// The picture way's keeper, when it is the surface.
std::shared_ptr<Bildhalter> bildhalter() {
  Zustand* z = zustand();
  if (z == nullptr) return nullptr;
  std::lock_guard schloss(z->sperre);
  return z->bildhalter;
}

}  // namespace

Zustand* zustand() { return g_zustand.load(std::memory_order_acquire); }

Zustand& zustand_anlegen() {
  if (Zustand* z = zustand()) return *z;
  std::lock_guard schloss(g_anlegen);
  if (Zustand* z = zustand()) return *z;
  // Never freed: threads and callbacks may use it until the process ends.
  auto* z = std::make_unique<Zustand>().release();
  g_zustand.store(z, std::memory_order_release);
  return *z;
}

}  // namespace shim::disp

using shim::disp::zustand;
using shim::disp::zustand_anlegen;

extern "C" {

void disp_init(void) {
  basis::guarded(0, [] {
    zustand_anlegen();
    return 0;
  });
}

int32_t disp_attach_layer(void* layer) {
  if (layer == nullptr) return -1;
  if (!shim::mainqueue::auf_hauptfaden()) return -2;
  return basis::guarded(int32_t{-5}, [&]() -> int32_t {
    auto& z = zustand_anlegen();
    {
      std::lock_guard schloss(z.sperre);
      if (z.fenster != XCB_NONE) return -3;
    }
    const auto fenster = static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(layer));
    if (reinterpret_cast<std::uintptr_t>(layer) != fenster) return -4;  // no X id is that large
    if (!decoder_da(z)) return -5;
    auto offen = shim::disp::Darsteller::oeffnen(fenster, z.dekodierer);
    if (auto* code = std::get_if<std::int32_t>(&offen)) return *code;
    return shim::disp::flaeche_setzen(z, std::get<0>(std::move(offen)), nullptr);
  });
}

int32_t disp_attach_picture(DispBildRueckruf cb, void* ctx) {
  return basis::guarded(int32_t{-5}, [&]() -> int32_t {
    auto& z = zustand_anlegen();
    {
      std::lock_guard schloss(z.sperre);
      if (z.fenster != XCB_NONE) return -3;
    }
    if (!decoder_da(z)) return -5;
    auto halter = std::make_shared<shim::disp::Bildhalter>(z.dekodierer, z.bildfolge, cb, ctx);
    return shim::disp::flaeche_setzen(z, halter, halter);
  });
}

int32_t disp_take_picture(uint64_t since, uint8_t* dst, size_t dst_len, int32_t w, int32_t h, int32_t stride,
                          DispBild* out) {
  if (out) *out = DispBild{};
  const auto halter = shim::disp::bildhalter();
  return halter ? halter->nehmen(since, dst, dst_len, w, h, stride, out) : -1;
}

int32_t disp_lend_picture(uint64_t since, const uint8_t** pixels, int32_t* stride, void** handle, DispBild* out) {
  if (out) *out = DispBild{};
  const auto halter = shim::disp::bildhalter();
  return halter ? halter->leihen(since, pixels, stride, handle, out) : -1;
}

void disp_return_picture(void* handle) { shim::disp::Bildhalter::zurueckgeben(handle); }

int32_t disp_picture_area(int32_t w, int32_t h) {
  const auto halter = shim::disp::bildhalter();
  if (!halter) return -1;
  halter->flaeche_setzen(w, h);
  return 0;
}

void disp_detach_layer(void) {
  auto* z = zustand();
  if (z == nullptr) return;
  shim::mainqueue::ausfuehren([z] {
    std::shared_ptr<shim::disp::Ziel> alt;  // goes after the lock is let go
    std::shared_ptr<shim::disp::Bildhalter> halter;
    {
      std::lock_guard schloss(z->sperre);
      alt = std::move(z->ziel);
      halter = std::move(z->bildhalter);
    }
    if (halter) halter->verstummen();
  });
}

int32_t disp_enqueue(const uint8_t* annexb, int32_t len) { return disp_enqueue_measured(annexb, len, nullptr); }

int32_t disp_enqueue_measured(const uint8_t* annexb, int32_t len, DispMessung* out) {
  return shim::disp::einreihen_gemessen(annexb, len, out, true);
}

int32_t disp_decode_measured(const uint8_t* annexb, int32_t len, DispMessung* out) {
  return shim::disp::einreihen_gemessen(annexb, len, out, false);
}

int32_t disp_prepare(int32_t w, int32_t h, int32_t n) {
  return basis::guarded(int32_t{0}, [&] {
    auto& z = zustand_anlegen();
    std::lock_guard schloss(z.dekodierer.sperre);
    VtDecoder* decoder = z.dekodierer.holen();
    return decoder != nullptr ? vt_decoder_prepare(decoder, w, h, n) : 0;
  });
}

uint64_t disp_pictures_made(void) {
  auto* z = zustand();
  if (z == nullptr) return 0;
  std::lock_guard schloss(z->dekodierer.sperre);
  return vt_decoder_pictures_made(z->dekodierer.dec.get());
}

int32_t disp_get_stats(uint64_t* enqueued, uint64_t* failed, uint64_t* not_ready, int32_t* status) {
  auto* z = zustand();
  if (enqueued) *enqueued = z ? z->eingereiht.load() : 0;
  if (failed) *failed = z ? z->fehlgeschlagen.load() : 0;
  if (not_ready) *not_ready = z ? z->nicht_bereit.load() : 0;
  int32_t s = DISP_STATUS_KEIN_ZIEL;
  if (z) {
    std::lock_guard schloss(z->sperre);
    if (const auto& ziel = z->ziel ? z->ziel : z->fenster_schicht) s = ziel->status();
  }
  if (status) *status = s;
  return s;
}

}  // extern "C"
