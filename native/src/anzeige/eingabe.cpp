// The input views: input-only X windows over the picture. Pointer positions become coordinates of
// the aspect-fitted picture, held buttons are tracked so that a drag out of the picture still ends
// where it left it, and keys become a few kept key codes plus their characters.

#include "anzeige/eingabe.hpp"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "anzeige/abbildung.hpp"
#include "anzeige/zustand.hpp"
#include "basis/guard.hpp"
#include "basis/normierung.hpp"
#include "mainqueue/mainqueue.hpp"

namespace shim::disp {
namespace {

using xcb_raii::Antwort;

// Structure events are selected on the view itself too: the ConfigureNotify they bring is what
// keeps breite and hoehe in step with the window, and every pointer position is mapped with those
// two.
constexpr std::uint32_t kAnsichtMaske = XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                        XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                                        XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// Touched on the main thread. It may point to a connection whose server is gone until holen puts a
// new one in its place.
Eingabeverbindung* g_verbindung = nullptr;  // never freed: its thread reads until the process ends

// Asked before an event is counted or changes the held buttons, so an event that senden would drop
// leaves no trace. It has to accept exactly the cases in which senden finds a callback.
bool hat_senke(const Zustand& z, const ZelInputView& v) {
  return !v.stumm && (v.rueckruf != nullptr || z.rueckruf.load() != nullptr);
}

// The view's own callback wins and gets its context; the general one is the fallback and has no
// context to get. The text belongs to the caller and may go right after the call, as it does in
// taste, so a callback that keeps it has to copy it.
void senden(const Zustand& z, const ZelInputView& v, std::int32_t art, double nx, double ny, std::int32_t i1,
            std::int32_t i2, const char* text) {
  if (v.stumm) return;
  if (v.rueckruf != nullptr) {
    v.rueckruf(v.kontext, art, nx, ny, i1, i2, text);
  } else if (auto allgemein = z.rueckruf.load()) {
    allgemein(art, nx, ny, i1, i2, text);
  }
}

std::optional<NormPunkt> punkt(const Zustand& z, const ZelInputView& v, std::int16_t x, std::int16_t y, bool klemmen) {
  return abbilden(x, y, v.breite, v.hoehe, z.seitenverhaeltnis.load(), klemmen);
}

// While a tracked button is held, positions outside the picture are clamped to it, so a drag goes
// on along the edge. With none held, motion over the black borders is not reported.
void bewegung(Zustand& z, const ZelInputView& v, std::int16_t x, std::int16_t y) {
  if (!hat_senke(z, v)) return;
  const auto p = punkt(z, v, x, y, z.gedrueckt.load() != 0);
  if (!p) return;
  ++z.eingabe_ereignisse;
  senden(z, v, QUANDEL_EINGABE_BEWEGUNG, p->nx, p->ny, 0, 0, nullptr);
}

void druck(Zustand& z, const ZelInputView& v, std::int32_t art, std::int32_t bit, std::int16_t x, std::int16_t y) {
  if (!hat_senke(z, v)) return;
  const auto p = punkt(z, v, x, y, false);
  if (!p) return;  // a press outside the picture does not hold the button either
  z.gedrueckt |= bit;
  ++z.eingabe_ereignisse;
  senden(z, v, art, p->nx, p->ny, 0, 0, nullptr);
}

// Counterpart of druck. A release outside the picture is reported only if the press was taken, and
// then at the clamped position; otherwise the receiver would either keep a button down or get a
// release without a press.
void loslassen(Zustand& z, const ZelInputView& v, std::int32_t art, std::int32_t bit, std::int16_t x, std::int16_t y) {
  if (!hat_senke(z, v)) return;
  // fetch_and returns the mask as it was before, so one step both clears the button and tells
  // whether it was held. It comes before the mapping so that the button counts as up even when no
  // point can be reported.
  const bool war_gedrueckt = (z.gedrueckt.fetch_and(~bit) & bit) != 0;
  auto p = punkt(z, v, x, y, false);
  if (!p) {
    if (!war_gedrueckt) return;
    p = punkt(z, v, x, y, true);
    if (!p) return;
    ++z.geklemmt;
  }
  ++z.eingabe_ereignisse;
  senden(z, v, art, p->nx, p->ny, 0, 0, nullptr);
}

// Wheel buttons 4 to 7: one line up, down, left, right.
void rad(Zustand& z, const ZelInputView& v, std::uint8_t knopf, std::int16_t x, std::int16_t y) {
  if (!hat_senke(z, v)) return;
  const auto p = punkt(z, v, x, y, false);
  if (!p) return;
  // The vertical step travels in i1 and the horizontal one in i2: button 5 gives -1 and 0, button
  // 6 gives 0 and 1.
  const std::int32_t dy = knopf == 4 ? 1 : knopf == 5 ? -1 : 0;
  const std::int32_t dx = knopf == 6 ? 1 : knopf == 7 ? -1 : 0;
  ++z.eingabe_ereignisse;
  senden(z, v, QUANDEL_EINGABE_RAD, p->nx, p->ny, dy, dx, nullptr);
}

// Appends well-formed UTF-8 as UTF-16 units. The lead byte alone decides the length of a sequence,
// and one cut off at the end of the text is dropped.
void utf16_anhaengen(std::u16string& aus, const std::string& utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    if (i + n > utf8.size()) return;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    i += n;
    if (c >= 0x10000) {
      // Above 0xffff the upper ten bits of c - 0x10000 go into the first surrogate and the lower
      // ten into the second. U+1F600 leaves 0xf600, which gives 0xd83d and 0xde00.
      aus += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
      aus += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      aus += static_cast<char16_t>(c);
    }
  }
}

// UTF-8 of UTF-16 units; a surrogate without its partner (a cut at the front) is left out.
std::string utf8_aus(std::u16string_view s) {
  std::string aus;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xd800 && u <= 0xdbff && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
      basis::normierung::utf8_anhaengen(aus, 0x10000 + ((char32_t(u) - 0xd800) << 10) + (char32_t(s[i + 1]) - 0xdc00));
      ++i;
    } else if (u < 0xd800 || u > 0xdfff) {
      basis::normierung::utf8_anhaengen(aus, u);
    }
  }
  return aus;
}

// Keeps the record of typed text that disp_typed_text reads. Line keys add a newline, backspace
// takes the last character away, code -1 adds the key's characters, and other codes leave the
// record as it is. Runs on the main queue, because getippt has no lock of its own.
void tippen(Zustand& z, std::int32_t code, const std::string& text) {
  auto& t = z.getippt;
  if (code == QUANDEL_TASTE_ZEILENENDE || code == QUANDEL_TASTE_ENTER) {
    t += u'\n';
  } else if (code == QUANDEL_TASTE_RUECKTASTE) {
    if (t.empty()) return;
    // The whole last character, also when it takes two units.
    const bool paar = t.size() >= 2 && t.back() >= 0xdc00 && t.back() <= 0xdfff && t[t.size() - 2] >= 0xd800 &&
                      t[t.size() - 2] <= 0xdbff;
    t.resize(t.size() - (paar ? 2 : 1));
  } else if (code == -1) {
    utf16_anhaengen(t, text);
  }
}

// Shift, Control, Alt, Super and their kin, caps lock, the level and group switches: keys whose
// change alone is not reported.
bool ist_modifier(std::uint32_t keysym) {
  return (keysym >= 0xffe1 && keysym <= 0xffee) || keysym == 0xfe03 || keysym == 0xff7e || keysym == 0xff7f;
}

// Reports one key, with 0, 0 for the position since keys are not tied to a point in the picture.
// Control is taken out of the state for the text only; the modifier mask is still made from the
// full state.
void taste(Zustand& z, const ZelInputView& v, const tastatur::Belegung& b, bool runter, std::uint8_t x_taste,
           std::uint16_t x_zustand) {
  // Looked up at level 0, so the modifiers held at the moment do not change which keys count as
  // modifiers.
  if (ist_modifier(b.keysym(x_taste, 0))) return;
  const std::int32_t code = taste_behalten(tastatur::virtuell(x_taste));
  // With Control the key's own character, not a control character: the remote side presses
  // Control around it itself.
  const std::string text = tastatur::text(b, x_taste, x_zustand & ~tastatur::kXControl);
  // Comes before the callback check: typed text is recorded even when nobody receives the report.
  // Only the press is recorded, or each character would appear twice.
  if (runter) tippen(z, code, text);
  if (!hat_senke(z, v)) return;
  ++z.eingabe_ereignisse;
  senden(z, v, runter ? QUANDEL_EINGABE_TASTE_AB : QUANDEL_EINGABE_TASTE_AUF, 0, 0, code, modifier_maske(x_zustand),
         text.c_str());
}

}  // namespace

// At exit, before the main queue goes (its destructor was registered before this handler, so it
// runs after it): ends the reader by cutting its connection, so that it posts nothing more.
void leser_beenden() {
  // After the shutdown xcb_wait_for_event returns null, which ends lesen and lets the join return.
  // Only the current connection needs this, since holen has already joined the readers of those it
  // replaced.
  if (g_verbindung == nullptr) return;
  shutdown(xcb_get_file_descriptor(g_verbindung->c()), SHUT_RDWR);
  g_verbindung->leser_.join();
}

// While no server can be reached, g_verbindung stays as it was, so the next call tries again. The
// exit handler is registered with the first connection only, as it looks up the current one when
// it runs.
Eingabeverbindung* Eingabeverbindung::holen() {
  if (g_verbindung != nullptr && xcb_connection_has_error(g_verbindung->c()) == 0) return g_verbindung;
  // The server is gone: its views stay dead, but the server DISPLAY names now gets a connection of
  // its own (before, the process had no input views for the rest of its life).
  int nr = 0;
  auto c = xcb_raii::verbinden(&nr);
  if (!c) return nullptr;
  xcb_screen_t* s = xcb_raii::bildschirm(c.get(), nr);
  if (s == nullptr) return nullptr;
  auto neu = std::make_unique<Eingabeverbindung>(std::move(c), s);
  if (g_verbindung != nullptr) {
    g_verbindung->leser_.join();  // it ended with the connection
    neu->vorige_ = g_verbindung;
  } else {
    // Called on the main queue, which therefore exists already.
    std::atexit(leser_beenden);
  }
  // Gives up ownership on purpose: views and queued events hold plain pointers to the connection.
  g_verbindung = neu.release();
  return g_verbindung;
}

// The key table is loaded before the reader starts. The reader itself uses nothing but the
// connection; all other members belong to the main thread.
Eingabeverbindung::Eingabeverbindung(xcb_raii::Verbindung c, xcb_screen_t* s) : c_(std::move(c)), bildschirm_(s) {
  belegung_laden();
  leser_ = std::thread([this] { lesen(); });
}

// Fetches the whole key table in one round trip, in the constructor and again when the server
// announces a new layout. If the reply is missing or too short, the old table stays in use.
void Eingabeverbindung::belegung_laden() {
  const xcb_setup_t* setup = xcb_get_setup(c());
  // Both ends count: key codes 8 to 255 make 248 entries, each with keysyms_per_keycode keysyms.
  const int anzahl = setup->max_keycode - setup->min_keycode + 1;
  Antwort<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
      c(), xcb_get_keyboard_mapping(c(), setup->min_keycode, std::uint8_t(anzahl)), nullptr));
  if (!r || xcb_get_keyboard_mapping_keysyms_length(r.get()) < anzahl * r->keysyms_per_keycode) return;
  belegung_ = tastatur::Belegung{};
  belegung_.ersetzen(setup->min_keycode, anzahl, r->keysyms_per_keycode, xcb_get_keyboard_mapping_keysyms(r.get()));
}

// Blocks until an event comes and ends when the connection fails, which xcb reports as null. xcb
// allocates events with malloc, hence the free deleter; the queued closure shares ownership, so
// the event lives until behandeln has run.
void Eingabeverbindung::lesen() {
  // Does not wait for the main thread, which may never come back to the queue (at exit, say).
  while (std::shared_ptr<xcb_generic_event_t> e{xcb_wait_for_event(c()), basis::Freigeber<basis::c_frei>{}})
    mainqueue::einreihen([this, e] { behandeln(*e); });
}

// Makes the view as an unmapped child of the root window, so it receives no input until einsetzen
// puts it over a parent. The caller holds the view until freigeben; ansichten_ merely refers to
// it.
ZelInputView* Eingabeverbindung::ansicht_machen(DispViewCallback rueckruf, void* kontext) {
  auto v = std::make_unique<ZelInputView>();
  v->verbindung = this;
  v->rueckruf = rueckruf;
  v->kontext = kontext;
  v->fenster = xcb_generate_id(c());
  const std::uint32_t maske = kAnsichtMaske;
  // X demands depth 0 and border width 0 for an input-only window.
  xcb_create_window(c(), 0, v->fenster, bildschirm_->root, 0, 0, v->breite, v->hoehe, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &maske);
  xcb_flush(c());
  ansichten_[v->fenster] = v.get();
  return v.release();
}

// The geometry reply doubles as the test that the parent exists; until then nothing has been
// changed. A view from a replaced connection is refused, as its window id means nothing on this
// one.
bool Eingabeverbindung::einsetzen(ZelInputView* v, xcb_window_t eltern) {
  if (v->verbindung != this) return false;
  Antwort<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), eltern), nullptr));
  if (!geo) return false;
  // Follows the parent's size and its mapping; keeps what the parent's owner asked for.
  Antwort<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), eltern), nullptr));
  // Setting an event mask replaces this connection's earlier selection on that window, so the new
  // bit is added to it. Without it behandeln would never hear that the parent was resized or
  // mapped.
  const std::uint32_t maske = (attr ? attr->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c(), eltern, XCB_CW_EVENT_MASK, &maske);
  xcb_reparent_window(c(), v->fenster, eltern, 0, 0);
  v->eltern = eltern;
  v->breite = geo->width;
  v->hoehe = geo->height;
  // X reads the values in the order of the mask bits, lowest first: x, y, width, height, stacking.
  // Stacking above the siblings lets the view get the pointer before other children of the parent.
  const std::uint32_t werte[] = {0, 0, v->breite, v->hoehe, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c(), v->fenster,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                           XCB_CONFIG_WINDOW_STACK_MODE,
                       werte);
  xcb_map_window(c(), v->fenster);
  fokus(*v);
  xcb_flush(c());
  return true;
}

void Eingabeverbindung::fokus(const ZelInputView& v) {
  // Fails quietly (an error event) while the parent is not viewable; its mapping tries again.
  xcb_set_input_focus(c(), XCB_INPUT_FOCUS_PARENT, v.fenster, XCB_CURRENT_TIME);
}

// Takes the view back and deletes it at the end; the pointer is invalid afterwards. Removing it
// from ansichten_ matters for events still in the queue: they then find no view and are dropped.
void Eingabeverbindung::freigeben(ZelInputView* v) {
  std::unique_ptr<ZelInputView> weg(v);
  v->stumm = true;
  v->rueckruf = nullptr;
  v->kontext = nullptr;
  ansichten_.erase(v->fenster);
  xcb_destroy_window(c(), v->fenster);
  xcb_flush(c());
}

// Runs on the main queue for each event read. Cases that return keep the event to themselves;
// those that break pass it on to beobachter, which is how the standalone window gets its close
// message.
void Eingabeverbindung::behandeln(const xcb_generic_event_t& e) {
  Zustand* z = zustand();
  if (z == nullptr) return;
  auto ansicht = [&](xcb_window_t w) -> ZelInputView* {
    const auto it = ansichten_.find(w);
    return it == ansichten_.end() ? nullptr : it->second;
  };
  // The top bit only marks events sent by another client with SendEvent, so it is masked off.
  switch (e.response_type & 0x7f) {
    case XCB_MOTION_NOTIFY: {
      const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(e);
      if (auto* v = ansicht(m.event)) bewegung(*z, *v, m.event_x, m.event_y);
      return;
    }
    case XCB_BUTTON_PRESS: {
      const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(e);
      auto* v = ansicht(b.event);
      if (v == nullptr) return;
      if (b.detail == 1) druck(*z, *v, QUANDEL_EINGABE_LINKS_AB, DISP_BUTTON_LEFT, b.event_x, b.event_y);
      if (b.detail == 3) druck(*z, *v, QUANDEL_EINGABE_RECHTS_AB, DISP_BUTTON_RIGHT, b.event_x, b.event_y);
      // The server also sends a release for each wheel step; the release case ignores those, so a
      // step is reported once.
      if (b.detail >= 4 && b.detail <= 7) rad(*z, *v, b.detail, b.event_x, b.event_y);
      return;
    }
    case XCB_BUTTON_RELEASE: {
      const auto& b = reinterpret_cast<const xcb_button_release_event_t&>(e);
      auto* v = ansicht(b.event);
      if (v == nullptr) return;
      if (b.detail == 1) loslassen(*z, *v, QUANDEL_EINGABE_LINKS_AUF, DISP_BUTTON_LEFT, b.event_x, b.event_y);
      if (b.detail == 3) loslassen(*z, *v, QUANDEL_EINGABE_RECHTS_AUF, DISP_BUTTON_RIGHT, b.event_x, b.event_y);
      return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(e);
      if (auto* v = ansicht(k.event))
        taste(*z, *v, belegung_, (e.response_type & 0x7f) == XCB_KEY_PRESS, k.detail, k.state);
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& k = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
      // A view's own event records the size it now has. An event of a parent instead resizes each
      // view over it: a parent growing from 640 x 360 to 1280 x 720 takes its view along. An
      // unchanged size, as after a mere move, sends no request.
      if (auto* v = ansicht(k.window)) {
        v->breite = k.width;
        v->hoehe = k.height;
        return;
      }
      for (auto& [fenster, v] : ansichten_)
        if (v->eltern == k.window && (v->breite != k.width || v->hoehe != k.height)) {
          v->breite = k.width;
          v->hoehe = k.height;
          const std::uint32_t groesse[] = {k.width, k.height};
          xcb_configure_window(c(), fenster, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, groesse);
          xcb_flush(c());
        }
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto& m = reinterpret_cast<const xcb_map_notify_event_t&>(e);
      // The focus request made in einsetzen fails when the parent was not yet viewable, so it is
      // repeated here once the parent is mapped.
      for (auto& [fenster, v] : ansichten_)
        if (v->eltern == m.window) fokus(*v);
      xcb_flush(c());
      break;
    }
    case XCB_MAPPING_NOTIFY:
      if (reinterpret_cast<const xcb_mapping_notify_event_t&>(e).request == XCB_MAPPING_KEYBOARD) belegung_laden();
      return;
    default: break;
  }
  if (beobachter) beobachter(e);
}

}  // namespace shim::disp

using shim::disp::Eingabeverbindung;
using shim::disp::zustand;

extern "C" {

// Null off the main thread or without an X server. The shared state is created first, because
// behandeln discards events while there is none.
ZelInputView* disp_make_input_view(DispViewCallback cb, void* ctx) {
  if (!shim::mainqueue::auf_hauptfaden()) return nullptr;
  return basis::guarded(static_cast<ZelInputView*>(nullptr), [&] {
    shim::disp::zustand_anlegen();
    ZelInputView* v = nullptr;
    shim::mainqueue::ausfuehren([&] {
      if (auto* e = Eingabeverbindung::holen()) v = e->ansicht_machen(cb, ctx);
    });
    return v;
  });
}

uint32_t disp_input_view_window(ZelInputView* view) { return view ? view->fenster : 0; }

// 0 when placed, -2 off the main thread, -1 for everything else. After a server change holen
// returns a new connection, so an old view gets -1 and has to be made anew.
int32_t disp_input_view_place(ZelInputView* view, uint32_t parent) {
  if (view == nullptr) return -1;
  if (!shim::mainqueue::auf_hauptfaden()) return -2;
  int32_t r = -1;
  shim::mainqueue::ausfuehren([&] {
    if (auto* e = Eingabeverbindung::holen(); e && e->einsetzen(view, parent)) r = 0;
  });
  return r;
}

void disp_free_input_view(ZelInputView* view) {
  if (view == nullptr) return;
  shim::mainqueue::ausfuehren([&] {
    // On the connection it was made on, whose server may have gone since.
    view->verbindung->freigeben(view);
  });
}

// Serves the views that have no callback of their own; null leaves those without a receiver.
void disp_set_input_callback(DispInputCallback cb) {
  basis::guarded(0, [&] {
    shim::disp::zustand_anlegen().rueckruf = cb;
    return 0;
  });
}

// Only the ratio is kept, 1920 x 1080 as about 1.778; it decides where the borders lie when
// positions are mapped. Sizes below 1 leave the earlier ratio in force.
void disp_set_video_size(int32_t w, int32_t h) {
  basis::guarded(0, [&] {
    auto& z = shim::disp::zustand_anlegen();
    if (w >= 1 && h >= 1) z.seitenverhaeltnis = double(w) / double(h);
    return 0;
  });
}

uint64_t disp_input_events(void) {
  auto* z = zustand();
  return z ? z->eingabe_ereignisse.load() : 0;
}

// clamped counts the releases reported at the picture's edge because the pointer had left it.
// Either pointer may be null.
void disp_maus_up_zaehler(uint64_t* clamped, uint64_t* synthesised) {
  auto* z = zustand();
  if (clamped) *clamped = z ? z->geklemmt.load() : 0;
  if (synthesised) *synthesised = 0;
}

// Returns the length in bytes without the terminating zero, or -1 for bad arguments or when no
// state exists. Text that does not fit whole gives 0 and an empty string, never a part.
int32_t disp_typed_text(char* buf, int32_t cap, int32_t last_n) {
  auto* z = zustand();
  if (z == nullptr || buf == nullptr || cap <= 0) return -1;
  return basis::guarded(int32_t{-1}, [&] {
    std::string text;
    shim::mainqueue::ausfuehren([&] {
      std::u16string_view t = z->getippt;
      // last_n counts UTF-16 units, not characters. With one emoji at the end, last_n 1 keeps half
      // a pair, which utf8_aus leaves out, while 2 gives its four bytes and needs a cap of 5.
      if (last_n > 0 && t.size() > std::size_t(last_n)) t = t.substr(t.size() - std::size_t(last_n));
      // Converted inside the queued call, since t only points into getippt, which the next key may
      // change.
      text = shim::disp::utf8_aus(t);
    });
    if (text.size() + 1 > std::size_t(cap)) {
      buf[0] = '\0';
      return int32_t{0};
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size());
  });
}

// For input that did not come through a view: it is counted, and key presses enter the typed text,
// but no callback is called.
void disp_input_reported(int32_t kind, int32_t i1, const char* text) {
  basis::guarded(0, [&] {
    auto& z = shim::disp::zustand_anlegen();
    ++z.eingabe_ereignisse;
    if (kind == QUANDEL_EINGABE_TASTE_AB) {
      const std::string t = text != nullptr ? text : "";
      shim::mainqueue::ausfuehren([&] { shim::disp::tippen(z, i1, t); });
    }
    return 0;
  });
}

void disp_typed_reset(void) {
  auto* z = zustand();
  if (z == nullptr) return;
  shim::mainqueue::ausfuehren([z] { z->getippt.clear(); });
}

}  // extern "C"
