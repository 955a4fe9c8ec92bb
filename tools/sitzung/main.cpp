// sitzung: one session through the C interface, configured by flags. Each event is printed as
// one line "EREIGNIS art=<kind> a= b= c= d= text1= text2=" (texts quoted, "-" for none), with
// --zeitstempel followed by " t_ms=" and the monotonic clock's milliseconds. Ends when the session
// ends by itself or on SIGINT/SIGTERM, and then ends the session. --sitzungen N runs N sessions one
// after the other in this process (a host that takes one caller after another). --fenster gives a
// viewer an X window of its own on $DISPLAY, attached as the display surface, as the application
// attaches its video surface.
// Lines on standard input are commands to the running session: "datei PFAD" sends a file,
// "zwischenablage an" / "zwischenablage aus" switches clipboard sharing; "eingabe KIND NX NY I1 I2
// [TEXT]" hands the session window's input event to quandel_eingabe, as a window would, TEXT as it
// stands after one space (one "BEFEHL eingabe anzahl=N" line acknowledges the input events of each
// read).
// --anzeige-fenster ID paints the received picture into that X window instead. --wirt NAME shares
// that desktop instead of the session's (quandel_wirt_waehlen).
// A viewer prepares before its first session (quandel_viewer_vorbereiten) and waits until that is
// done, as the application prepares while its connect form is open, seconds before anyone presses
// connect; --ohne-vorbereitung leaves it to the session, for a comparison.
#include "quandel.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::atomic<bool> beendet{false};
bool zeitstempel = false;

std::string_view art_name(int32_t art) {
  switch (art) {
    case QUANDEL_EV_ZUSTAND: return "zustand";
    case QUANDEL_EV_EINMALCODE: return "einmalcode";
    case QUANDEL_EV_SICHERHEIT: return "sicherheit";
    case QUANDEL_EV_GEOMETRIE: return "geometrie";
    case QUANDEL_EV_WEG: return "weg";
    case QUANDEL_EV_ZWISCHENABLAGE: return "zwischenablage";
    case QUANDEL_EV_DATEI: return "datei";
    case QUANDEL_EV_FREIGABE_FEHLT: return "freigabe_fehlt";
    case QUANDEL_EV_FEHLER: return "fehler";
    case QUANDEL_EV_ZEILE: return "zeile";
    case QUANDEL_EV_KLINGEL: return "klingel";
  }
  return "unbekannt";
}

std::string text(const char* t) { return t == nullptr ? std::string("-") : fmt::format("{:?}", std::string_view(t)); }

void rueckruf(void*, const QuandelEreignis* e) {
  std::string zeit;
  if (zeitstempel) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    zeit = fmt::format(" t_ms={}", static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000);
  }
  fmt::print(stdout, "EREIGNIS art={} a={} b={} c={} d={} text1={} text2={}{}\n", art_name(e->art), e->a, e->b, e->c,
             e->d, text(e->text1), text(e->text2), zeit);
  std::fflush(stdout);
  if (e->art == QUANDEL_EV_ZUSTAND && e->a == 6) beendet.store(true);
}

// A plain window on $DISPLAY for the viewer's pictures; closed with the process.
class Fenster {
 public:
  Fenster() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_) != 0) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, s->root, 0, 0, 960, 540, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    xcb_map_window(c_, id_);
    xcb_flush(c_);
  }
  ~Fenster() { xcb_disconnect(c_); }
  Fenster(const Fenster&) = delete;
  Fenster& operator=(const Fenster&) = delete;
  // The window id as the display surface's handle, or null without X server.
  void* flaeche() const { return id_ == 0 ? nullptr : reinterpret_cast<void*>(static_cast<std::uintptr_t>(id_)); }

 private:
  xcb_connection_t* c_;
  xcb_window_t id_ = 0;
};

struct Texte {
  std::string eigene_id, ziel_id, url, stun, turn, turn_benutzer, turn_passwort, geheimnis, zugang_datei, zertifikat,
      bekannte, empfangsordner, wirt;
};

// Reads what standard input holds without blocking and runs each complete line as a command.
class Befehle {
 public:
  void abarbeiten(QuandelSitzung* sitzung) {
    if (ende_) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char block[4096];
      const auto n = ::read(STDIN_FILENO, block, sizeof block);
      if (n <= 0) {
        ende_ = true;
        break;
      }
      puffer_.append(block, static_cast<std::size_t>(n));
    }
    // The lines are taken from the front and the buffer shortened once: shortening it per line
    // moved what was left each time, quadratic in a burst (a 200,000-line flood kept this process
    // at a full core, most of it moving memory).
    // Input events are acknowledged by one line for all of a read's: a line each put a burst's
    // events (a file's end, say) behind as many lines for whoever reads them.
    std::size_t anfang = 0, eingaben = 0;
    for (auto nl = puffer_.find('\n'); nl != std::string::npos; nl = puffer_.find('\n', anfang)) {
      if (ausfuehren(sitzung, std::string_view(puffer_).substr(anfang, nl - anfang))) ++eingaben;
      anfang = nl + 1;
    }
    puffer_.erase(0, anfang);
    if (eingaben > 0) {
      fmt::print(stdout, "BEFEHL eingabe anzahl={}\n", eingaben);
      std::fflush(stdout);
    }
  }

 private:
  // Runs one command; true for an input event handed on (acknowledged with the others).
  static bool ausfuehren(QuandelSitzung* sitzung, std::string_view zeile) {
    if (zeile.starts_with("datei ")) {
      const std::string pfad(zeile.substr(6));
      fmt::print(stdout, "BEFEHL datei angenommen={}\n", quandel_datei_senden(sitzung, pfad.c_str()) ? "ja" : "nein");
    } else if (zeile == "zwischenablage an" || zeile == "zwischenablage aus") {
      quandel_zwischenablage_setzen(sitzung, zeile.ends_with("an"));
      fmt::print(stdout, "BEFEHL zwischenablage\n");
    } else if (zeile.starts_with("eingabe ")) {
      int art = 0, i1 = 0, i2 = 0, gelesen = 0;
      double nx = 0, ny = 0;
      const std::string rest(zeile.substr(8));
      if (std::sscanf(rest.c_str(), "%d %lf %lf %d %d%n", &art, &nx, &ny, &i1, &i2, &gelesen) >= 5) {
        // One space ends the numbers: the text after it is taken as it stands, a space key's " " too.
        if (rest[static_cast<std::size_t>(gelesen)] == ' ') ++gelesen;
        quandel_eingabe(sitzung, art, nx, ny, i1, i2, rest.c_str() + gelesen);
        return true;
      } else {
        fmt::print(stdout, "BEFEHL unbekannt {:?}\n", zeile);
      }
    } else if (!zeile.empty()) {
      fmt::print(stdout, "BEFEHL unbekannt {:?}\n", zeile);
    }
    std::fflush(stdout);
    return false;
  }

  std::string puffer_;
  bool ende_ = false;
};

int aufruf() {
  fmt::print(
      stderr,
      "Aufruf: sitzung --eigene-id ID [--ziel-id ID] --url ws://HOST:PORT/PFAD [--host] [--wartet] [--klingelt]\n"
      "                [--zugangsart 0|1|2] [--geheimnis TEXT] [--zugang-datei PFAD] [--zertifikat PFAD]\n"
      "                [--bekannte PFAD] [--empfangsordner PFAD] [--stun LISTE] [--turn LISTE]\n"
      "                [--turn-benutzer NAME] [--turn-passwort TEXT] [--modus N] [--nur-relay] [--zeilen]\n"
      "                [--sitzungen N] [--fenster] [--anzeige-fenster X-FENSTER] [--zeitstempel]\n"
      "                [--wirt x11|gnome-wayland|wlroots|portal|kwin] [--ohne-vorbereitung]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Texte t;
  QuandelKonfig k{};
  k.modus = -1;
  long sitzungen = 1;
  bool eigenes_fenster = false;
  bool vorbereiten = true;
  std::uint32_t anzeige_fenster = 0;  // an X window the viewer paints its picture into
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool hat_wert = i + 1 < argc;
    auto text_flag = [&](std::string_view name, std::string& ziel) {
      if (a != name || !hat_wert) return false;
      ziel = argv[++i];
      return true;
    };
    if (text_flag("--eigene-id", t.eigene_id) || text_flag("--ziel-id", t.ziel_id) || text_flag("--url", t.url) ||
        text_flag("--stun", t.stun) || text_flag("--turn", t.turn) || text_flag("--turn-benutzer", t.turn_benutzer) ||
        text_flag("--turn-passwort", t.turn_passwort) || text_flag("--geheimnis", t.geheimnis) ||
        text_flag("--zugang-datei", t.zugang_datei) || text_flag("--zertifikat", t.zertifikat) ||
        text_flag("--bekannte", t.bekannte) || text_flag("--empfangsordner", t.empfangsordner) ||
        text_flag("--wirt", t.wirt)) {
      continue;
    }
    if (a == "--anzeige-fenster" && hat_wert) {
      char* ende = nullptr;
      errno = 0;
      const unsigned long id = std::strtoul(argv[++i], &ende, 0);
      if (errno != 0 || *ende != '\0' || id == 0 || id > UINT32_MAX) return aufruf();
      anzeige_fenster = static_cast<std::uint32_t>(id);
    } else if (a == "--sitzungen" && hat_wert) {
      char* ende = nullptr;
      errno = 0;
      sitzungen = std::strtol(argv[++i], &ende, 10);
      if (errno != 0 || *ende != '\0' || sitzungen < 1) return aufruf();
    } else if ((a == "--zugangsart" || a == "--modus") && hat_wert) {
      char* ende = nullptr;
      errno = 0;
      const long wert = std::strtol(argv[++i], &ende, 10);
      if (errno != 0 || *ende != '\0') return aufruf();
      (a == "--modus" ? k.modus : k.zugangsart) = static_cast<int32_t>(wert);
    } else if (a == "--host") {
      k.rolle = 1;
    } else if (a == "--wartet") {
      k.wartet_auf_klingeln = true;
    } else if (a == "--klingelt") {
      k.klingelt = true;
    } else if (a == "--nur-relay") {
      k.nur_relay = true;
    } else if (a == "--zeilen") {
      k.zeilen = true;
    } else if (a == "--fenster") {
      eigenes_fenster = true;
    } else if (a == "--zeitstempel") {
      zeitstempel = true;
    } else if (a == "--ohne-vorbereitung") {
      vorbereiten = false;
    } else {
      return aufruf();
    }
  }
  k.eigene_id = t.eigene_id.c_str();
  k.ziel_id = t.ziel_id.c_str();
  k.signaling_url = t.url.c_str();
  k.stun = t.stun.c_str();
  k.turn = t.turn.c_str();
  k.turn_benutzer = t.turn_benutzer.c_str();
  k.turn_passwort = t.turn_passwort.c_str();
  k.geheimnis = t.geheimnis.c_str();
  k.zugang_datei = t.zugang_datei.c_str();
  k.zertifikat = t.zertifikat.c_str();
  k.bekannte = t.bekannte.c_str();
  k.empfangsordner = t.empfangsordner.c_str();

  // The signals are taken synchronously below; the session's threads inherit the blocked mask.
  sigset_t ende_signale;
  sigemptyset(&ende_signale);
  sigaddset(&ende_signale, SIGINT);
  sigaddset(&ende_signale, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ende_signale, nullptr);

  if (!t.wirt.empty() && quandel_wirt_waehlen(t.wirt.c_str()) != 0) return aufruf();
  quandel_start();
  if (k.rolle != 1 && vorbereiten && quandel_viewer_vorbereiten(5000) != 1)
    fmt::print(stderr, "Viewer-Vorbereitung nach 5 s nicht fertig\n");
  std::optional<Fenster> flaeche;
  if (eigenes_fenster) flaeche.emplace();
  const timespec takt{0, 50'000'000};
  Befehle befehle;
  for (long n = 0; n < sitzungen; ++n) {
    beendet.store(false);
    QuandelSitzung* sitzung = quandel_verbinden(&k, rueckruf, nullptr);
    if (sitzung == nullptr) return 1;
    // On this, the process's main thread, as the display wants.
    if (void* ziel = flaeche ? flaeche->flaeche() : reinterpret_cast<void*>(std::uintptr_t{anzeige_fenster}))
      quandel_anzeige_setzen(sitzung, ziel);
    bool signal = false;
    while (!beendet.load()) {
      befehle.abarbeiten(sitzung);
      if (sigtimedwait(&ende_signale, nullptr, &takt) > 0) {
        signal = true;
        break;
      }
    }
    quandel_trennen(sitzung);
    if (signal) break;
  }
  return 0;
}
