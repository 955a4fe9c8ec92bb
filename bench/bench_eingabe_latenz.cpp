// Input latency, viewer key press to key injected on the host, over a real session on loopback: the
// relay and a host session (tools/sitzung) as child processes, the host on a private X server, the
// viewer in this process through the C interface (quandel_eingabe, as the application's session
// window calls it). An X client of this process on the host's display notes when each key press
// arrives. Beside it, the peer: the same key posted straight on the host's display by XTEST, what
// the X server alone takes. Each benchmark presses 1,000 times and reports p50 and p95.
#include <benchmark/benchmark.h>

#include "inp.h"
#include "prozess.hpp"
#include "quandel.h"
#include "xvfb.hpp"

#include <sys/socket.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// A window over the host's screen with the keyboard focus; the time of each key press it gets.
class Empfaenger {
 public:
  explicit Empfaenger(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    auto* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    fenster_ = xcb_generate_id(c_);
    const std::uint32_t maske = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, fenster_, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_EVENT_MASK, &maske);
    xcb_map_window(c_, fenster_);
    xcb_flush(c_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, fenster_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    leser_ = std::thread([this] {
      while (auto* e = xcb_wait_for_event(c_)) {
        const bool druck = (e->response_type & 0x7f) == XCB_KEY_PRESS;
        std::free(e);
        if (!druck) continue;
        std::lock_guard lock(m_);
        zeiten_.push_back(Uhr::now());
        cv_.notify_all();
      }
    });
  }
  ~Empfaenger() {
    xcb_destroy_window(c_, fenster_);
    xcb_flush(c_);
    shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);
    leser_.join();
    xcb_disconnect(c_);
  }
  std::size_t anzahl() {
    std::lock_guard lock(m_);
    return zeiten_.size();
  }
  // The time of press number n (from 0), once it came within the limit.
  std::optional<Uhr::time_point> warte(std::size_t n, Uhr::duration frist) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, frist, [&] { return zeiten_.size() > n; })) return std::nullopt;
    return zeiten_[n];
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t fenster_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Uhr::time_point> zeiten_;
  std::thread leser_;
};

std::atomic<int> viewer_zustand{0};
void rueckruf(void*, const QuandelEreignis* e) {
  if (e->art == QUANDEL_EV_ZUSTAND) viewer_zustand.store(e->a);
}

// The host's display, the relay, the host session and the viewer session, made once.
struct Aufbau {
  testsupport::XServer x;
  std::unique_ptr<test::Prozess> relay, host;
  QuandelSitzung* viewer = nullptr;
  std::unique_ptr<Empfaenger> empfaenger;
  std::string fehler;

  Aufbau() {
    if (x.display().empty()) {
      fehler = x.fehler();
      return;
    }
    setenv("DISPLAY", x.display().c_str(), 1);  // for the peer's own XTEST posts
    relay = std::make_unique<test::Prozess>(
        std::vector<std::string>{VERMITTLUNG_PROGRAMM, "--adresse", "127.0.0.1", "--port", "0"});
    std::smatch m;
    const auto zeile = relay->zeile(30s);
    if (!zeile || !std::regex_search(*zeile, m, std::regex("port=(\\d+)"))) {
      fehler = "Vermittlung meldet keinen Port";
      return;
    }
    const std::string url = "ws://127.0.0.1:" + m[1].str() + "/ws";
    host = std::make_unique<test::Prozess>(
        std::vector<std::string>{SITZUNG_PROGRAMM, "--eigene-id", "111222333", "--url", url, "--host", "--wartet",
                                 "--zugangsart", "1"},
        std::map<std::string, std::string>{{"DISPLAY", x.display()}, {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}});
    const auto code_zeile = host->warte_auf("EREIGNIS art=einmalcode", 30s);
    if (!code_zeile || !std::regex_search(*code_zeile, m, std::regex("text1=\"([^\"]+)\"")) ||
        !host->warte_auf("EREIGNIS art=zustand a=2 ", 30s)) {
      fehler = "Host wartet nicht";
      return;
    }
    std::this_thread::sleep_for(500ms);  // the relay has the host's registration
    empfaenger = std::make_unique<Empfaenger>(x.display());
    const std::string code = m[1];
    setenv("QUANDEL_UDP_ADDR", "127.0.0.1:0", 1);
    quandel_start();
    QuandelKonfig k{};
    k.eigene_id = "444555666";
    k.ziel_id = "111222333";
    k.signaling_url = url.c_str();
    k.stun = k.turn = k.turn_benutzer = k.turn_passwort = k.zugang_datei = k.zertifikat = k.bekannte =
        k.empfangsordner = "";
    k.geheimnis = code.c_str();
    k.zugangsart = 1;
    k.modus = -1;
    k.klingelt = true;
    viewer = quandel_verbinden(&k, rueckruf, nullptr);
    const auto bis = Uhr::now() + 30s;
    while (viewer_zustand.load() != 4 && Uhr::now() < bis) std::this_thread::sleep_for(10ms);
    if (viewer_zustand.load() != 4) {
      fehler = "Sitzung kam nicht zustande";
      return;
    }
    // The input channel is open once a key comes through.
    for (int versuch = 0; versuch < 100 && empfaenger->anzahl() == 0; ++versuch) {
      druecken(viewer);
      std::this_thread::sleep_for(100ms);
    }
    if (empfaenger->anzahl() == 0) fehler = "keine Taste kam an";
  }
  ~Aufbau() {
    if (viewer != nullptr) quandel_trennen(viewer);
  }

  static void druecken(QuandelSitzung* s) {
    quandel_eingabe(s, QUANDEL_EINGABE_TASTE_AB, 0, 0, QUANDEL_TASTE_KEINE, 0, "a");
    quandel_eingabe(s, QUANDEL_EINGABE_TASTE_AUF, 0, 0, QUANDEL_TASTE_KEINE, 0, "a");
  }
};

Aufbau& aufbau() {
  static Aufbau a;
  return a;
}

void melden(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const auto rang = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * double(ms.size())))];
  };
  state.counters["p50_ms"] = rang(0.50);
  state.counters["p95_ms"] = rang(0.95);
  state.counters["max_ms"] = ms.back();
}

// Presses one key per iteration through `druecken` and times it to its arrival; presses come
// `abstand` apart. The host waits 60 ms after a numbered key press before it takes the next event,
// so the session's presses come 80 ms apart: the figure is one press's way, not a queue's.
template <class F>
void messen(benchmark::State& state, Uhr::duration abstand, F druecken) {
  auto& a = aufbau();
  if (!a.fehler.empty()) {
    state.SkipWithError(a.fehler.c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto n = a.empfaenger->anzahl();
    const auto start = Uhr::now();
    druecken();
    const auto an = a.empfaenger->warte(n, 5s);
    if (!an) {
      state.SkipWithError("Taste kam nicht an");
      return;
    }
    const std::chrono::duration<double> d = *an - start;
    state.SetIterationTime(d.count());
    ms.push_back(d.count() * 1000);
    std::this_thread::sleep_until(start + abstand);
  }
  melden(state, std::move(ms));
}

void BM_TasteViewerZuHost(benchmark::State& state) {
  messen(state, 80ms, [] { Aufbau::druecken(aufbau().viewer); });
}
BENCHMARK(BM_TasteViewerZuHost)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peer: XTEST on the host's display, straight from this process.
void BM_TasteDirektAmHost(benchmark::State& state) {
  const char16_t a[] = u"a";
  messen(state, 5ms, [&] {
    inp_post_key(reinterpret_cast<const std::uint16_t*>(a), 1, 0, 1, 0);
    inp_post_key(reinterpret_cast<const std::uint16_t*>(a), 1, 0, 0, 0);
  });
}
BENCHMARK(BM_TasteDirektAmHost)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
