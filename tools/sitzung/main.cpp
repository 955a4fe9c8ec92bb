// sitzung: one session through the C interface, configured by flags. Each event is printed as
// one line "EREIGNIS art=<kind> a= b= c= d= text1= text2=" (texts quoted, "-" for none). Ends
// when the session ends by itself or on SIGINT/SIGTERM, and then ends the session. --sitzungen N runs
// N sessions one after the other in this process (a host that takes one caller after another).
// --anzeige-fenster ID paints the received picture into that X window.
#include "quandel.h"

#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::atomic<bool> beendet{false};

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
  fmt::print(stdout, "EREIGNIS art={} a={} b={} c={} d={} text1={} text2={}\n", art_name(e->art), e->a, e->b, e->c,
             e->d, text(e->text1), text(e->text2));
  std::fflush(stdout);
  if (e->art == QUANDEL_EV_ZUSTAND && e->a == 6) beendet.store(true);
}

struct Texte {
  std::string eigene_id, ziel_id, url, stun, turn, turn_benutzer, turn_passwort, geheimnis, zugang_datei, zertifikat,
      bekannte, empfangsordner;
};

int aufruf() {
  fmt::print(stderr,
             "Aufruf: sitzung --eigene-id ID [--ziel-id ID] --url ws://HOST:PORT/PFAD [--host] [--wartet] [--klingelt]\n"
             "                [--zugangsart 0|1|2] [--geheimnis TEXT] [--zugang-datei PFAD] [--zertifikat PFAD]\n"
             "                [--bekannte PFAD] [--empfangsordner PFAD] [--stun LISTE] [--turn LISTE]\n"
             "                [--turn-benutzer NAME] [--turn-passwort TEXT] [--modus N] [--nur-relay] [--zeilen]\n"
             "                [--sitzungen N] [--anzeige-fenster X-FENSTER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Texte t;
  QuandelKonfig k{};
  k.modus = -1;
  long sitzungen = 1;
  std::uint32_t fenster = 0;  // an X window the viewer paints its picture into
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
        text_flag("--bekannte", t.bekannte) || text_flag("--empfangsordner", t.empfangsordner)) {
      continue;
    }
    if (a == "--anzeige-fenster" && hat_wert) {
      char* ende = nullptr;
      errno = 0;
      const unsigned long id = std::strtoul(argv[++i], &ende, 0);
      if (errno != 0 || *ende != '\0' || id == 0 || id > UINT32_MAX) return aufruf();
      fenster = static_cast<std::uint32_t>(id);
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

  quandel_start();
  const timespec takt{0, 50'000'000};
  for (long n = 0; n < sitzungen; ++n) {
    beendet.store(false);
    QuandelSitzung* sitzung = quandel_verbinden(&k, rueckruf, nullptr);
    if (sitzung == nullptr) return 1;
    // On this, the process's main thread, as the display wants.
    if (fenster != 0) quandel_anzeige_setzen(sitzung, reinterpret_cast<void*>(std::uintptr_t{fenster}));
    bool signal = false;
    while (!beendet.load()) {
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
