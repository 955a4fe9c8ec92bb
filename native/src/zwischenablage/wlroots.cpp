// The clipboard of a wlroots compositor through its data-control protocol: the seat's selection is
// read and set without a window or keyboard focus. A thread of our own dispatches the connection's
// events (a new selection, another client asking for our text); calls wait for it through a sync
// callback, whose answer comes after every event the compositor sent before it. Wayland requests
// are sent under draht_sperre_, which the thread holds while it dispatches and flushes, so that no
// event meets a proxy before its listener is set.

#include "basis/libc.hpp"
#include "basis/normierung.hpp"
#include "verbindung/wlroots.hpp"
#include "zwischenablage/ablage.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using basis::Deskriptor;
using basis::FdNummer;
using shim::ablage::kAntwortFrist;
using shim::ablage::kHoechstens;
// The forms of text, ours to offer and the ones read in this order of preference.
constexpr std::array<std::string_view, 5> kTextformen{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                                      "STRING"};

void geraet_weg(zwlr_data_control_device_v1* g) { zwlr_data_control_device_v1_destroy(g); }
void angebot_weg(zwlr_data_control_offer_v1* o) { zwlr_data_control_offer_v1_destroy(o); }
void quelle_weg(zwlr_data_control_source_v1* q) { zwlr_data_control_source_v1_destroy(q); }
void rueckruf_weg(wl_callback* r) { wl_callback_destroy(r); }
using QuelleGriff = shim::wlr::Proxy<zwlr_data_control_source_v1, quelle_weg>;
using RueckrufGriff = shim::wlr::Proxy<wl_callback, rueckruf_weg>;

// An offer of another client's data and the forms it offers.
struct Angebot {
  shim::wlr::Proxy<zwlr_data_control_offer_v1, angebot_weg> griff;
  std::vector<std::string> formen;
};

class WlrAblage final : public shim::ablage::GezaehlteAblage {
 public:
  static std::unique_ptr<WlrAblage> oeffnen() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    auto a = std::unique_ptr<WlrAblage>(new WlrAblage());
    a->anzeige_ = shim::wlr::verbinden(a->g_);
    if (!a->anzeige_ || !a->g_.datenkontrolle || !a->g_.seat) return nullptr;
    a->geraet_.reset(zwlr_data_control_manager_v1_get_data_device(a->g_.datenkontrolle.get(), a->g_.seat.get()));
    zwlr_data_control_device_v1_add_listener(a->geraet_.get(), &kGeraet, a.get());
    a->faden_ = std::thread([p = a.get()] { p->ereignisse(); });
    // The selection the compositor tells at once is the one there was: no change.
    if (!a->schranke()) return nullptr;
    std::lock_guard schloss(a->sperre_);
    a->zaehler_ = 0;
    return a;
  }

  // The thread ends first; the proxies go before their connection (the members' order).
  ~WlrAblage() override {
    if (faden_.joinable()) {
      ende_ = true;
      faden_.join();
    }
  }

  const char* name() const override { return "wlr-data-control"; }
  bool kaputt() const override { return kaputt_; }

  int lesen(std::string& text, std::int64_t& zaehler) override {
    std::lock_guard lesend(lese_sperre_);
    const bool da = schranke();
    Deskriptor lesen_fd;
    {
      std::lock_guard draht(draht_sperre_);
      std::lock_guard schloss(sperre_);
      zaehler = da ? zaehler_ : -1;
      if (!da) return 2;
      if (eigen_) {
        text = text_;
        return 0;
      }
      if (!auswahl_) return 1;
      const auto& formen = angebote_[auswahl_].formen;
      const auto form = std::find_first_of(kTextformen.begin(), kTextformen.end(), formen.begin(), formen.end());
      if (form == kTextformen.end()) return 1;  // the owner offers no text
      int r[2];
      if (pipe2(r, O_CLOEXEC) != 0) return 2;
      lesen_fd.reset(FdNummer(r[0]));
      Deskriptor schreiben_fd{FdNummer(r[1])};
      zwlr_data_control_offer_v1_receive(auswahl_, std::string(*form).c_str(), schreiben_fd.get());
      wl_display_flush(anzeige_.get());
    }
    // The owner writes the text and closes its end (ours went with schreiben_fd).
    text.clear();
    char stueck[65536];
    while (true) {
      pollfd p{lesen_fd.get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kAntwortFrist).count())) <= 0) return 2;
      const auto n = read(lesen_fd.get(), stueck, sizeof stueck);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return 2;
      if (n == 0) break;
      if (text.size() + std::size_t(n) > kHoechstens) return 2;
      text.append(stueck, std::size_t(n));
    }
    return basis::normierung::ist_gueltiges_utf8(text) ? 0 : 2;
  }

  std::int64_t schreiben(std::string text) override {
    zwlr_data_control_source_v1* neu;
    {
      std::lock_guard draht(draht_sperre_);
      QuelleGriff quelle(zwlr_data_control_manager_v1_create_data_source(g_.datenkontrolle.get()));
      if (!quelle) return -1;
      neu = quelle.get();
      zwlr_data_control_source_v1_add_listener(neu, &kQuelle, this);
      for (const auto form : kTextformen) zwlr_data_control_source_v1_offer(neu, std::string(form).c_str());
      {
        std::lock_guard schloss(sperre_);
        // The source before stays until the compositor cancels it; its text is this one from now.
        if (quelle_) alte_.push_back(std::move(quelle_));
        quelle_ = std::move(quelle);
        text_ = std::move(text);
        eigen_ = true;
      }
      zwlr_data_control_device_v1_set_selection(geraet_.get(), neu);
      wl_display_flush(anzeige_.get());
    }
    // After the callback, the new selection has been counted.
    if (!schranke()) return -1;
    std::lock_guard schloss(sperre_);
    if (quelle_.get() != neu || !eigen_) return -1;
    return zaehler_;
  }

 private:
  WlrAblage() = default;

  // A sync callback: its answer comes after every event the compositor sent before it.
  bool schranke() override {
    std::uint32_t n;
    {
      std::lock_guard draht(draht_sperre_);
      auto* r = wl_display_sync(anzeige_.get());
      if (!r) return false;
      wl_callback_add_listener(r, &kMarke, this);
      wl_display_flush(anzeige_.get());
      std::lock_guard schloss(sperre_);
      rueckrufe_.emplace_back(r);
      n = ++marken_gesendet_;
    }
    std::unique_lock schloss(sperre_);
    return signal_.wait_for(schloss, kAntwortFrist, [&] { return marken_gesehen_ >= n || kaputt_; }) && !kaputt_;
  }

  void ereignisse() {
    // Writing to a reader that went away must not end the process: the signal stays blocked on
    // this thread and is taken back after such a write.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    auto* d = anzeige_.get();
    bool fehler = false;
    while (!ende_ && !fehler) {
      {
        std::lock_guard draht(draht_sperre_);
        while (!fehler && wl_display_prepare_read(d) != 0) fehler = wl_display_dispatch_pending(d) < 0;
        if (fehler) break;
        wl_display_flush(d);
      }
      pollfd p{wl_display_get_fd(d), POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        fehler = wl_display_read_events(d) < 0;
      } else {
        wl_display_cancel_read(d);
      }
      std::lock_guard draht(draht_sperre_);
      fehler = fehler || wl_display_dispatch_pending(d) < 0;
    }
    if (fehler) {
      std::lock_guard schloss(sperre_);
      kaputt_ = true;
      signal_.notify_all();
    }
  }

  // The handlers run on the thread, under draht_sperre_.
  static void marke(void* daten, wl_callback* r, std::uint32_t) {
    auto* a = static_cast<WlrAblage*>(daten);
    std::lock_guard schloss(a->sperre_);
    std::erase_if(a->rueckrufe_, [r](const RueckrufGriff& g) { return g.get() == r; });
    ++a->marken_gesehen_;
    a->signal_.notify_all();
  }

  static void angebot(void* daten, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* o) {
    auto* a = static_cast<WlrAblage*>(daten);
    zwlr_data_control_offer_v1_add_listener(o, &kAngebot, a);
    std::lock_guard schloss(a->sperre_);
    a->angebote_[o].griff.reset(o);
  }

  static void form(void* daten, zwlr_data_control_offer_v1* o, const char* mime) {
    auto* a = static_cast<WlrAblage*>(daten);
    std::lock_guard schloss(a->sperre_);
    a->angebote_[o].formen.emplace_back(mime);
  }

  static void auswahl(void* daten, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* o) {
    auto* a = static_cast<WlrAblage*>(daten);
    std::lock_guard schloss(a->sperre_);
    if (a->auswahl_ && a->auswahl_ != o) a->angebote_.erase(a->auswahl_);
    a->auswahl_ = o;
    ++a->zaehler_;
    a->signal_.notify_all();
  }

  static void geraet_fertig(void* daten, zwlr_data_control_device_v1*) {
    auto* a = static_cast<WlrAblage*>(daten);
    std::lock_guard schloss(a->sperre_);
    a->kaputt_ = true;
    a->signal_.notify_all();
  }

  // Another client asks for our text: written whole within the answer time, then closed.
  static void senden(void* daten, zwlr_data_control_source_v1*, const char*, std::int32_t fd_nummer) {
    auto* a = static_cast<WlrAblage*>(daten);
    Deskriptor fd{FdNummer(fd_nummer)};
    std::string text;
    {
      std::lock_guard schloss(a->sperre_);
      text = a->text_;
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    const auto bis = std::chrono::steady_clock::now() + kAntwortFrist;
    std::size_t geschrieben = 0;
    while (geschrieben < text.size() && std::chrono::steady_clock::now() < bis) {
      const auto n = write(fd.get(), text.data() + geschrieben, text.size() - geschrieben);
      if (n > 0) {
        geschrieben += std::size_t(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd.get(), POLLOUT, 0};
        poll(&p, 1, 50);
      } else {
        break;
      }
    }
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    const timespec sofort{};
    sigtimedwait(&pipe_signal, nullptr, &sofort);
  }

  static void abgesagt(void* daten, zwlr_data_control_source_v1* q) {
    auto* a = static_cast<WlrAblage*>(daten);
    std::lock_guard schloss(a->sperre_);
    if (q == a->quelle_.get()) {
      a->quelle_.reset();
      a->eigen_ = false;
    }
    std::erase_if(a->alte_, [q](const QuelleGriff& g) { return g.get() == q; });
  }

  static constexpr wl_callback_listener kMarke{marke};
  static constexpr zwlr_data_control_device_v1_listener kGeraet{angebot, auswahl, geraet_fertig};
  static constexpr zwlr_data_control_offer_v1_listener kAngebot{form};
  static constexpr zwlr_data_control_source_v1_listener kQuelle{senden, abgesagt};

  shim::wlr::Anzeige anzeige_;
  shim::wlr::Globale g_;
  shim::wlr::Proxy<zwlr_data_control_device_v1, geraet_weg> geraet_;

  std::mutex lese_sperre_;   // one transfer at a time
  std::mutex draht_sperre_;  // requests and the thread's dispatching, one at a time; sperre_ is taken after it
  std::condition_variable signal_;
  std::map<zwlr_data_control_offer_v1*, Angebot> angebote_;  // the offers the compositor made
  zwlr_data_control_offer_v1* auswahl_ = nullptr;            // the selection's offer (in angebote_), or none
  QuelleGriff quelle_;                                       // ours, while it stands
  std::vector<QuelleGriff> alte_;                            // ours before, until the compositor cancels them
  bool eigen_ = false;                                       // our text is the selection
  std::string text_;
  std::vector<RueckrufGriff> rueckrufe_;
  std::uint32_t marken_gesendet_ = 0, marken_gesehen_ = 0;
  std::atomic<bool> kaputt_ = false;
  std::atomic<bool> ende_ = false;
  std::thread faden_;
};

}  // namespace

namespace shim::ablage {

std::unique_ptr<Ablage> wlr_oeffnen() { return WlrAblage::oeffnen(); }

}  // namespace shim::ablage
