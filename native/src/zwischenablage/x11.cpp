// The clipboard of an X server as the CLIPBOARD selection: a hidden window of our own owns it while our text is
// on it and hands the text to whoever asks; XFIXES tells us of every change of its owner. A thread
// reads the connection's events; calls wait for it through a marker property (changed by us, its
// notification comes back after every event the server sent before it).

#include "basis/normierung.hpp"
#include "verbindung/xcb_raii.hpp"
#include "zwischenablage/ablage.hpp"

#include <xcb/xfixes.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

using shim::ablage::kAntwortFrist;
using shim::ablage::kHoechstens;
using shim::xcb_raii::Antwort;
using shim::xcb_raii::Verbindung;

class X11Ablage final : public shim::ablage::GezaehlteAblage {
 public:
  static std::unique_ptr<X11Ablage> oeffnen() {
    auto c = shim::xcb_raii::verbinden();
    if (!c) return nullptr;
    const auto* xfixes = xcb_get_extension_data(c.get(), &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return nullptr;
    Antwort<xcb_xfixes_query_version_reply_t> v(xcb_xfixes_query_version_reply(
        c.get(), xcb_xfixes_query_version(c.get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    if (!v) return nullptr;
    return std::make_unique<X11Ablage>(Schluessel{}, std::move(c), xfixes->first_event);
  }

  // Only oeffnen makes one: it has checked the connection first.
  struct Schluessel {
   private:
    Schluessel() = default;
    friend class X11Ablage;
  };
  X11Ablage(Schluessel, Verbindung c, std::uint8_t xfixes_ereignis)
      : c_(std::move(c)), xfixes_ereignis_(xfixes_ereignis) {
    const auto* s = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
    clipboard_ = atom("CLIPBOARD");
    utf8_ = atom("UTF8_STRING");
    targets_ = atom("TARGETS");
    incr_ = atom("INCR");
    empfang_ = atom("TELVARIN_ABLAGE");
    marke_ = atom("TELVARIN_MARKE");
    fenster_ = xcb_generate_id(c_.get());
    const std::uint32_t maske = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, fenster_, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &maske);
    xcb_xfixes_select_selection_input(c_.get(), fenster_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    Antwort<xcb_get_selection_owner_reply_t> o(
        xcb_get_selection_owner_reply(c_.get(), xcb_get_selection_owner(c_.get(), clipboard_), nullptr));
    besitzer_ = o ? o->owner : XCB_NONE;
    xcb_flush(c_.get());
    faden_ = std::thread([this] { ereignisse(); });
  }

  ~X11Ablage() override {
    {
      std::lock_guard schloss(sperre_);
      ende_ = true;
    }
    // Wakes the event thread with a message to our own window.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = fenster_;
    e.type = marke_;
    xcb_send_event(c_.get(), 0, fenster_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_.get());
    faden_.join();
  }

  const char* name() const override { return "x11"; }
  bool kaputt() const override { return xcb_connection_has_error(c_.get()) != 0; }

  int lesen(std::string& text, std::int64_t& zaehler) override {
    std::lock_guard lesend(lese_sperre_);
    const auto zeit = zeitschranke();
    xcb_window_t besitzer;
    {
      std::lock_guard schloss(sperre_);
      zaehler = zeit ? zaehler_ : -1;
      if (!zeit) return 2;
      if (eigen_ && besitzer_ == fenster_) {
        text = text_;
        return 0;
      }
      besitzer = besitzer_;
      antwort_.reset();
    }
    if (besitzer == XCB_NONE) return 1;
    xcb_convert_selection(c_.get(), fenster_, clipboard_, utf8_, empfang_, *zeit);
    xcb_flush(c_.get());
    xcb_atom_t property;
    std::uint64_t gesehen;
    {
      std::unique_lock schloss(sperre_);
      if (!signal_.wait_for(schloss, kAntwortFrist, [&] { return antwort_.has_value() || ende_; }) || ende_) return 2;
      property = *antwort_;
      gesehen = empfang_neu_;
    }
    if (property == XCB_NONE) return 1;  // the owner has no text to give
    auto r = abholen();
    if (r && r->type == incr_) {
      // A large text comes in pieces: each one is put into the property after we deleted the
      // last one (taking it deleted it), until an empty piece ends the text.
      text.clear();
      while (true) {
        {
          std::unique_lock schloss(sperre_);
          if (!signal_.wait_for(schloss, kAntwortFrist, [&] { return empfang_neu_ > gesehen || ende_; }) || ende_)
            return 2;
          gesehen = empfang_neu_;
        }
        r = abholen();
        if (!r || r->type != utf8_ || r->format != 8) return 2;
        const auto n = static_cast<std::size_t>(xcb_get_property_value_length(r.get()));
        if (n == 0) break;
        if (text.size() + n > kHoechstens) return 2;
        text.append(static_cast<const char*>(xcb_get_property_value(r.get())), n);
      }
    } else {
      if (!r || r->type != utf8_ || r->format != 8 || r->bytes_after != 0) return 2;
      text.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                  static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
    }
    return basis::normierung::ist_gueltiges_utf8(text) ? 0 : 2;
  }

  std::int64_t schreiben(std::string text) override {
    const auto zeit = zeitschranke();
    if (!zeit) return -1;
    {
      std::lock_guard schloss(sperre_);
      text_ = std::move(text);
      eigen_ = true;
    }
    xcb_set_selection_owner(c_.get(), fenster_, clipboard_, *zeit);
    // After the marker, the change of owner has been counted.
    if (!schranke()) return -1;
    std::lock_guard schloss(sperre_);
    if (besitzer_ != fenster_) {
      eigen_ = false;
      return -1;
    }
    return zaehler_;
  }

 private:
  // Takes (and so deletes) the receiving property.
  Antwort<xcb_get_property_reply_t> abholen() {
    return Antwort<xcb_get_property_reply_t>(xcb_get_property_reply(
        c_.get(), xcb_get_property(c_.get(), 1, fenster_, empfang_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x7fffffff / 4),
        nullptr));
  }

  xcb_atom_t atom(const char* name) {
    Antwort<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c_.get(), xcb_intern_atom(c_.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_NONE;
  }

  bool schranke() override { return zeitschranke().has_value(); }

  // As schranke: the server time then, or nothing when the server did not answer.
  std::optional<xcb_timestamp_t> zeitschranke() {
    std::unique_lock schloss(sperre_);
    const std::uint32_t n = ++marken_gesendet_;
    xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, fenster_, marke_, XCB_ATOM_INTEGER, 32, 1, &n);
    xcb_flush(c_.get());
    if (!signal_.wait_for(schloss, kAntwortFrist, [&] { return marken_gesehen_ >= n || ende_; }) || ende_)
      return std::nullopt;
    return zeit_;
  }

  void ereignisse() {
    while (Antwort<xcb_generic_event_t> e{xcb_wait_for_event(c_.get())}) {
      const auto art = e->response_type & 0x7f;
      std::lock_guard schloss(sperre_);
      if (ende_) break;
      if (art == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e.get());
        if (p->window == fenster_ && p->atom == marke_) {
          ++marken_gesehen_;
          zeit_ = p->time;
        } else if (p->window == fenster_ && p->atom == empfang_ && p->state == XCB_PROPERTY_NEW_VALUE) {
          ++empfang_neu_;
        }
      } else if (art == xfixes_ereignis_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* s = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e.get());
        if (s->selection == clipboard_) {
          ++zaehler_;
          besitzer_ = s->owner;
          if (besitzer_ != fenster_) eigen_ = false;
        }
      } else if (art == XCB_SELECTION_NOTIFY) {
        const auto* s = reinterpret_cast<xcb_selection_notify_event_t*>(e.get());
        if (s->requestor == fenster_) antwort_ = s->property;
      } else if (art == XCB_SELECTION_REQUEST) {
        anfrage_beantworten(*reinterpret_cast<xcb_selection_request_event_t*>(e.get()));
      } else if (art == XCB_SELECTION_CLEAR) {
        eigen_ = false;
      }
      signal_.notify_all();
    }
    // The server went away: nobody waits for an answer any more.
    std::lock_guard schloss(sperre_);
    ende_ = true;
    signal_.notify_all();
  }

  // Under sperre_: hands our text (or the list of forms we offer) to another client.
  void anfrage_beantworten(const xcb_selection_request_event_t& a) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = a.time;
    n.requestor = a.requestor;
    n.selection = a.selection;
    n.target = a.target;
    n.property = XCB_NONE;
    // Old clients name no property: the form's name is then the property.
    const xcb_atom_t property = a.property != XCB_NONE ? a.property : a.target;
    const std::size_t platz = 4 * std::size_t{xcb_get_maximum_request_length(c_.get())} - 64;
    if (a.selection == clipboard_ && eigen_) {
      if (a.target == targets_) {
        const xcb_atom_t formen[] = {targets_, utf8_};
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, a.requestor, property, XCB_ATOM_ATOM, 32, 2, formen);
        n.property = property;
      } else if (a.target == utf8_ && text_.size() <= platz) {
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, a.requestor, property, utf8_, 8,
                            static_cast<std::uint32_t>(text_.size()), text_.data());
        n.property = property;
      }
    }
    xcb_send_event(c_.get(), 0, a.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_.get());
  }

  Verbindung c_;
  std::uint8_t xfixes_ereignis_;
  xcb_atom_t clipboard_ = XCB_NONE, utf8_ = XCB_NONE, targets_ = XCB_NONE, incr_ = XCB_NONE, empfang_ = XCB_NONE,
             marke_ = XCB_NONE;
  xcb_window_t fenster_ = XCB_NONE;

  std::mutex lese_sperre_;  // one conversion at a time: they share the receiving property
  std::condition_variable signal_;
  xcb_window_t besitzer_ = XCB_NONE;
  bool eigen_ = false;  // our text is on the clipboard
  std::string text_;
  std::optional<xcb_atom_t> antwort_;  // property of the owner's answer to our conversion
  std::uint64_t empfang_neu_ = 0;      // new values put into the receiving property
  std::uint32_t marken_gesendet_ = 0, marken_gesehen_ = 0;
  xcb_timestamp_t zeit_ = XCB_CURRENT_TIME;
  bool ende_ = false;
  std::thread faden_;
};

}  // namespace

namespace shim::ablage {

std::unique_ptr<Ablage> x11_oeffnen() { return X11Ablage::oeffnen(); }

}  // namespace shim::ablage
