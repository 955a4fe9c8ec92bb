// The C interface as an application sees it: refusals, the event sequence of a failing session,
// quandel_trennen's time limit and its promise that no event arrives after it returned.
#include "aufzeichnung.hpp"
#include "quandel.h"
#include "basis/griff.hpp"
#include "quandel/input/macos.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

extern "C" {
// These are defined in c_schnittstelle.c, which has no header. The linker compares only the names
// of C functions, so a changed parameter or result must be changed in both places by hand.
int c_layout_stimmt(void);
const long* c_eingabecodes(int* anzahl);
int c_alles_mit_null(void);
int c_muell_konfig(QuandelRueckruf rueckruf, void* kontext);
int c_muell_ohne_sitzung(void);
}

namespace {

// A listening socket on 127.0.0.1 that never accepts: connections complete, nothing answers.
class StummerLauscher {
 public:
  // listen is enough for a client's connect to succeed, because the kernel completes connections
  // into the backlog by itself. sin_port stays 0, which lets the system choose a free port;
  // getsockname then reads back which one it was.
  StummerLauscher() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("Lauscher");
    port_ = ntohs(a.sin_port);
  }
  ~StummerLauscher() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int freier_port() {
  // The listener is closed on return, so a connection to this port is refused at once instead of
  // hanging.
  StummerLauscher l;
  return l.port();
}

// A waiting host with a typed fixed password: needs no access file.
struct WartenderHost {
  // k.signaling_url points into this string. It must stay unchanged, and the object in its place,
  // for as long as k is used.
  std::string url;
  QuandelKonfig k{};
  explicit WartenderHost(std::string u) : url(std::move(u)) {
    k.eigene_id = "123456789";
    k.signaling_url = url.c_str();
    k.rolle = 1;
    k.zugangsart = 0;
    k.geheimnis = "geheim";
    k.modus = -1;
    k.wartet_auf_klingeln = true;
  }
};

// A null t1 or t2 demands that the event carries no text there; it does not mean that the text is
// ignored. The fields b, c and d are not compared.
bool ist(const Aufgezeichnet& e, int32_t art, int32_t a, const char* t1, const char* t2 = nullptr) {
  return e.art == art && e.a == a && e.text1 == (t1 ? std::optional<std::string>(t1) : std::nullopt) &&
         e.text2 == (t2 ? std::optional<std::string>(t2) : std::nullopt);
}

}  // namespace

TEST(CSchnittstelle, LayoutUndNullZeigerAlsC) {
  EXPECT_EQ(c_layout_stimmt(), 1);
  EXPECT_EQ(c_alles_mit_null(), 1);
  EXPECT_EQ(c_muell_ohne_sitzung(), 1);
}

// The input's numbers are those of the wire: peers and recorded logs rely on each of them, so a
// changed name's value fails here (as a C program reads the header).
TEST(CSchnittstelle, EingabecodesSindDieDesDrahts) {
  // Written as plain numbers on purpose: taken from the header's names, both sides would change
  // together and the test could not fail. The order must be that of eingabecodes in
  // c_schnittstelle.c, since rows are matched by position.
  const std::pair<const char*, long> draht[] = {
      {"QUANDEL_EINGABE_BEWEGUNG", 0},
      {"QUANDEL_EINGABE_LINKS_AB", 1},
      {"QUANDEL_EINGABE_LINKS_AUF", 2},
      {"QUANDEL_EINGABE_RECHTS_AB", 3},
      {"QUANDEL_EINGABE_RECHTS_AUF", 4},
      {"QUANDEL_EINGABE_RAD", 5},
      {"QUANDEL_EINGABE_TASTE_AB", 6},
      {"QUANDEL_EINGABE_TASTE_AUF", 7},
      {"QUANDEL_TASTE_KEINE", -1},
      {"QUANDEL_TASTE_ZEILENENDE", 36},
      {"QUANDEL_TASTE_TAB", 48},
      {"QUANDEL_TASTE_RUECKTASTE", 51},
      {"QUANDEL_TASTE_ESCAPE", 53},
      {"QUANDEL_TASTE_ENTER", 76},
      {"QUANDEL_TASTE_LINKS", 123},
      {"QUANDEL_TASTE_RECHTS", 124},
      {"QUANDEL_TASTE_RUNTER", 125},
      {"QUANDEL_TASTE_HOCH", 126},
      {"QUANDEL_TASTE_COMMAND_RECHTS", 54},
      {"QUANDEL_TASTE_COMMAND", 55},
      {"QUANDEL_TASTE_SHIFT", 56},
      {"QUANDEL_TASTE_OPTION", 58},
      {"QUANDEL_TASTE_CONTROL", 59},
      {"QUANDEL_TASTE_SHIFT_RECHTS", 60},
      {"QUANDEL_TASTE_OPTION_RECHTS", 61},
      {"QUANDEL_TASTE_CONTROL_RECHTS", 62},
      {"QUANDEL_MOD_SHIFT", 1},
      {"QUANDEL_MOD_CONTROL", 2},
      {"QUANDEL_MOD_OPTION", 4},
      {"QUANDEL_MOD_COMMAND", 8},
      {"QUANDEL_MOD_KUERZEL", 16},
      {"QUANDEL_ZEICHEN_F1", 0xF704},
      {"QUANDEL_ZEICHEN_F35", 0xF726},
      {"QUANDEL_ZEICHEN_EINFG", 0xF727},
      {"QUANDEL_ZEICHEN_ENTF", 0xF728},
      {"QUANDEL_ZEICHEN_POS1", 0xF729},
      {"QUANDEL_ZEICHEN_ENDE", 0xF72B},
      {"QUANDEL_ZEICHEN_BILD_HOCH", 0xF72C},
      {"QUANDEL_ZEICHEN_BILD_RUNTER", 0xF72D},
  };
  int anzahl = 0;
  const long* c = c_eingabecodes(&anzahl);
  // Must stop the test on a mismatch, because the loop below reads as many entries from c as draht
  // has rows.
  ASSERT_EQ(static_cast<std::size_t>(anzahl), std::size(draht));
  for (std::size_t i = 0; i < std::size(draht); ++i) EXPECT_EQ(c[i], draht[i].second) << draht[i].first;
}

TEST(CSchnittstelle, MuellKonfigWirdMitIdFehltAbgelehnt) {
  Aufzeichnung auf;
  ASSERT_EQ(c_muell_konfig(&Aufzeichnung::rueckruf, &auf), 1);
  const auto alle = auf.alle();
  // No wait is needed: the refusal is delivered before quandel_verbinden returns, so the list is
  // already complete.
  ASSERT_EQ(alle.size(), 1u);
  EXPECT_TRUE(ist(alle[0], QUANDEL_EV_FEHLER, 0, "id_fehlt", "eigene_id ist Pflicht"));
}

TEST(CSchnittstelle, OhneKonfigKeinAufruf) {
  Aufzeichnung auf;
  EXPECT_EQ(quandel_verbinden(nullptr, &Aufzeichnung::rueckruf, &auf), nullptr);
  // Without a record not even the given callback is used, unlike a record with a missing id, which
  // raises one event.
  EXPECT_TRUE(auf.alle().empty());
}

TEST(CSchnittstelle, PflichtIdsWerdenGeprueft) {
  struct Fall {
    const char* eigene;
    const char* ziel;
    bool wartet;
    const char* meldung;  // nullptr: accepted
  };
  // An id that is not valid UTF-8 is treated like a missing one. The last row leaves out ziel_id
  // just as the third does, but is accepted because this host waits to be rung.
  const Fall faelle[] = {
      {"", "987654321", false, "eigene_id ist Pflicht"},
      {"\xc3\x28", "987654321", false, "eigene_id ist Pflicht"},
      {"123456789", nullptr, false, "ziel_id ist Pflicht (außer beim wartenden Freigebenden)"},
      {"123456789", "\xff", false, "ziel_id ist Pflicht (außer beim wartenden Freigebenden)"},
      {"123456789", nullptr, true, nullptr},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.meldung ? f.meldung : "angenommen");
    Aufzeichnung auf;
    WartenderHost h("ws://127.0.0.1:" + std::to_string(freier_port()) + "/");
    h.k.eigene_id = f.eigene;
    h.k.ziel_id = f.ziel;
    h.k.wartet_auf_klingeln = f.wartet;
    h.k.rolle = f.wartet ? 1 : 0;
    QuandelSitzung* s = quandel_verbinden(&h.k, &Aufzeichnung::rueckruf, &auf);
    if (f.meldung) {
      EXPECT_EQ(s, nullptr);
      const auto alle = auf.alle();
      ASSERT_EQ(alle.size(), 1u);
      EXPECT_TRUE(ist(alle[0], QUANDEL_EV_FEHLER, 0, "id_fehlt", f.meldung));
    } else {
      ASSERT_NE(s, nullptr);
      // Needed before the round ends: auf is the callback's context and goes out of scope with it.
      quandel_trennen(s);
    }
  }
}

TEST(Sitzung, UnerreichbareVermittlungGibtGenauDieseFolge) {
  Aufzeichnung auf;
  const int port = freier_port();
  WartenderHost h("ws://127.0.0.1:" + std::to_string(port) + "/ws");
  QuandelSitzung* s = quandel_verbinden(&h.k, &Aufzeichnung::rueckruf, &auf);
  ASSERT_NE(s, nullptr);
  // State 6 is the last event the session raises by itself, so once it is there the exact count
  // below can be checked.
  ASSERT_TRUE(auf.warte_auf_zustand(6, 5s));
  const auto alle = auf.alle();
  ASSERT_EQ(alle.size(), 4u);
  // Two equal events are expected: the first is raised by quandel_verbinden on the calling thread,
  // the second by the session once it runs.
  EXPECT_TRUE(ist(alle[0], QUANDEL_EV_ZUSTAND, 1, "signaling"));
  EXPECT_TRUE(ist(alle[1], QUANDEL_EV_ZUSTAND, 1, "signaling"));
  // The end of the message is the system's own text for a refused connection, so it is compared in
  // English.
  const auto erwartet = "Verbindung zu 127.0.0.1:" + std::to_string(port) + " fehlgeschlagen: Connection refused";
  EXPECT_TRUE(ist(alle[2], QUANDEL_EV_FEHLER, 0, "sitzung", erwartet.c_str())) << alle[2].text2.value_or("-");
  EXPECT_TRUE(ist(alle[3], QUANDEL_EV_ZUSTAND, 6, "getrennt"));
  // The first event comes from the calling thread, the session's own from its runtime.
  EXPECT_EQ(alle[2].faden, "quandel-ffi");
  EXPECT_EQ(alle[3].faden, "quandel-ffi");
  // A session that ended by itself still reports getrennt once more from quandel_trennen.
  quandel_trennen(s);
  const auto danach = auf.alle();
  ASSERT_EQ(danach.size(), 5u);
  EXPECT_TRUE(ist(danach[4], QUANDEL_EV_ZUSTAND, 6, "getrennt"));
}

TEST(Sitzung, UnbrauchbareUrlEndetNachSignaling) {
  // Needed for the ftp row with a port. If nothing listened there, the refused connection would be
  // reported and the scheme would never be looked at.
  StummerLauscher lauscher;
  struct Fall {
    std::string url;
    std::string meldung;
  };
  // The rows fail at different stages: a missing scheme and a port above 65535 while the URL is
  // read, the ftp rows because of their scheme. All must end in the same four events, with only
  // the error's text differing.
  const Fall faelle[] = {
      {"keine url", "ungültige URL keine url: Schema fehlt"},
      {"ftp://127.0.0.1/x", "Schema ftp wird nicht unterstützt"},
      // With a port the connection is made first, then the scheme refused.
      {"ftp://127.0.0.1:" + std::to_string(lauscher.port()) + "/", "Schema ftp wird nicht unterstützt"},
      {"ws://127.0.0.1:99999/", "ungültige URL ws://127.0.0.1:99999/: Port außerhalb 1..65535"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.url);
    Aufzeichnung auf;
    WartenderHost h(f.url);
    QuandelSitzung* s = quandel_verbinden(&h.k, &Aufzeichnung::rueckruf, &auf);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(auf.warte_auf_zustand(6, 5s));
    const auto alle = auf.alle();
    ASSERT_EQ(alle.size(), 4u);
    EXPECT_TRUE(ist(alle[2], QUANDEL_EV_FEHLER, 0, "sitzung", f.meldung.c_str())) << alle[2].text2.value_or("-");
    quandel_trennen(s);
  }
}

TEST(Sitzung, TrennenWaehrendHaengendemHandshakeNachDemKeinEreignisMehr) {
  StummerLauscher lauscher;
  Aufzeichnung auf;
  WartenderHost h("ws://127.0.0.1:" + std::to_string(lauscher.port()) + "/");
  QuandelSitzung* s = quandel_verbinden(&h.k, &Aufzeichnung::rueckruf, &auf);
  ASSERT_NE(s, nullptr);
  // Time for the session to connect and send its handshake, which the listener never answers. Two
  // events mean that both signaling reports are in and no error has ended the session early.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(auf.alle().size(), 2u) << "the handshake must still hang";
  const auto vorher = std::chrono::steady_clock::now();
  quandel_trennen(s);
  const auto nachher = std::chrono::steady_clock::now();
  // The limit of five seconds plus half a second for a busy machine.
  EXPECT_LT(nachher - vorher, 5500ms);
  // Leaves room for a late event to show up. It would be caught twice, by the count of three and
  // by its time lying after nachher.
  std::this_thread::sleep_for(500ms);
  const auto alle = auf.alle();
  ASSERT_EQ(alle.size(), 3u);
  EXPECT_TRUE(ist(alle.back(), QUANDEL_EV_ZUSTAND, 6, "getrennt"));
  for (const auto& e : alle) EXPECT_LE(e.zeit, nachher);
}

// A callback that never comes back while quandel_trennen runs (it waits for the application,
// which is in quandel_trennen): the call still returns within its five seconds, and nothing new
// reaches the callback after it.
TEST(Sitzung, TrennenKehrtTrotzBlockiertemRueckrufZurueck) {
  // The state shared with the callback: drin tells the test that the callback is stuck, frei lets
  // it go again. warten is made from frei and so must be declared after it.
  struct Kontext {
    Aufzeichnung auf;
    std::atomic<bool> drin{false};
    std::promise<void> frei;
    std::shared_future<void> warten{frei.get_future().share()};
  } k;
  auto rueckruf = [](void* kontext, const QuandelEreignis* e) {
    auto* self = static_cast<Kontext*>(kontext);
    Aufzeichnung::rueckruf(&self->auf, e);
    // The event is recorded before the wait, so it is not lost. exchange lets only the first error
    // block; any later one passes straight through.
    if (e->art == QUANDEL_EV_FEHLER && !self->drin.exchange(true)) self->warten.wait();
  };
  const int port = freier_port();
  WartenderHost h("ws://127.0.0.1:" + std::to_string(port) + "/ws");
  // A lambda without captures converts to the plain function pointer the interface takes, so its
  // state has to travel through the context pointer.
  QuandelSitzung* s = quandel_verbinden(&h.k, rueckruf, &k);
  ASSERT_NE(s, nullptr);
  // quandel_trennen must not be called earlier, or it could finish before the callback blocks and
  // the test would show nothing.
  ASSERT_TRUE(testsupport::warte_bis([&] { return k.drin.load(); }, 5s, 5ms));
  const auto vorher = std::chrono::steady_clock::now();
  quandel_trennen(s);
  const auto nachher = std::chrono::steady_clock::now();
  EXPECT_LT(nachher - vorher, 5s);
  // Taken after the return, so events that quandel_trennen itself lets through are allowed; only
  // growth from here on is a failure.
  const auto bis_dahin = k.auf.alle().size();
  // The worker still waits on a future inside k, so it has to be released while k exists.
  k.frei.set_value();
  // The released worker ends its task (whose getrennt the closed sink holds back).
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(k.auf.alle().size(), bis_dahin);
}

TEST(Sitzung, SitzungsfunktionenMeldenFehlerAufDemAufrufer) {
  StummerLauscher lauscher;
  Aufzeichnung auf;
  WartenderHost h("ws://127.0.0.1:" + std::to_string(lauscher.port()) + "/");
  QuandelSitzung* s = quandel_verbinden(&h.k, &Aufzeichnung::rueckruf, &auf);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(auf.warte_auf_zustand(1, 1s));
  // Events up to here belong to the start of the session and are skipped by index further down.
  const std::size_t anfang = auf.alle().size();

  // NULL and invalid UTF-8 both count as no path. Only the third call, with a readable path, gets
  // as far as the missing data channels.
  EXPECT_FALSE(quandel_datei_senden(s, nullptr));
  EXPECT_FALSE(quandel_datei_senden(s, "\xff"));
  EXPECT_FALSE(quandel_datei_senden(s, "/tmp/datei"));
  quandel_zwischenablage_setzen(s, true);
  quandel_anzeige_setzen(s, nullptr);
  // The address of a plain int is not NULL but no usable surface either. It must be refused with
  // the same error as NULL.
  int flaeche = 0;
  quandel_anzeige_setzen(s, &flaeche);
  quandel_anzeige_groesse(s, 10, 10);
  // Preset to a real address so that the NULL expected after the call shows the out value was
  // cleared.
  void* aus = &flaeche;
  quandel_anzeige_setzen_win(s, 1, 2, &aus);
  EXPECT_EQ(aus, nullptr);
  quandel_keyframe_anfordern(s);
  // This call and quandel_anzeige_loesen must raise nothing: they have no entry in the expected
  // list, so an event from either would break the count.
  quandel_eingabe(s, 6, 0.5, 0.5, 0, 0, "\xff");
  quandel_anzeige_loesen(s);

  // The session runs on while these calls are made; only what the calling thread raised counts.
  char eigener[16] = {};
  // Aufzeichnung stores thread names read in the same way, so the two can be compared directly.
  // Sixteen bytes hold the longest name Linux allows, with its terminator.
  pthread_getname_np(pthread_self(), eigener, sizeof eigener);
  std::vector<Aufgezeichnet> alle;
  // Copied before quandel_trennen, whose getrennt would not belong in this list.
  const auto aufgezeichnet = auf.alle();
  for (std::size_t i = anfang; i < aufgezeichnet.size(); ++i) {
    if (aufgezeichnet[i].faden == eigener) alle.push_back(aufgezeichnet[i]);
  }
  quandel_trennen(s);
  // In the order of the calls above, one entry for each call that has to report something.
  const std::vector<std::pair<std::string, std::string>> erwartet = {
      {"pfad_fehlt", "quandel_datei_senden ohne Pfad"},
      {"pfad_fehlt", "quandel_datei_senden ohne Pfad"},
      {"keine_sitzung", "Die Datenkanäle stehen noch nicht — erst verbinden, dann senden"},
      {"keine_sitzung", "Die Datenkanäle stehen noch nicht — erst verbinden, dann umschalten"},
      {"anzeige", "Render-Fläche ließ sich nicht übernehmen"},
      {"anzeige", "Render-Fläche ließ sich nicht übernehmen"},
      {"anzeige_nicht_verfuegbar", "Die Größe der Anzeige-Fläche meldet nur die Windows-App"},
      {"anzeige_nicht_verfuegbar", "Die Composition-Swapchain gibt es nur auf Windows"},
      {"nicht_gebaut", "Keyframe-Anforderung kommt in Scheibe B"},
  };
  ASSERT_EQ(alle.size(), erwartet.size());
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    EXPECT_TRUE(ist(alle[i], QUANDEL_EV_FEHLER, 0, erwartet[i].first.c_str(), erwartet[i].second.c_str())) << i;
  }
}

TEST(Sitzung, OhneRueckrufLaeuftSieStill) {
  WartenderHost h("ws://127.0.0.1:" + std::to_string(freier_port()) + "/");
  QuandelSitzung* s = quandel_verbinden(&h.k, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  // Time for the refused connection to raise its events, which must be dropped without a callback
  // to call.
  std::this_thread::sleep_for(200ms);
  quandel_trennen(s);
}

TEST(Sitzung, ZeilenMeldenDenHauptthread) {
  quandel_start();  // gtest runs the tests on the main thread
  Aufzeichnung auf;
  WartenderHost h("ws://127.0.0.1:" + std::to_string(freier_port()) + "/");
  // Switches on the text lines as extra events. They come between the state events, so this test
  // looks for certain lines instead of counting exactly.
  h.k.zeilen = true;
  QuandelSitzung* s = quandel_verbinden(&h.k, &Aufzeichnung::rueckruf, &auf);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(auf.warte_auf_zustand(6, 5s));
  quandel_trennen(s);
  const auto alle = auf.alle();
  ASSERT_GE(alle.size(), 2u);
  EXPECT_TRUE(ist(alle[0], QUANDEL_EV_ZEILE, 0, "MAINQUEUE_BEDIENT gemeldet=ja"));
  // A limit of 0ms only searches what is already recorded; the session is over and nothing more
  // can come.
  EXPECT_TRUE(auf.warte_auf(
      [](const Aufgezeichnet& e) {
        return e.art == QUANDEL_EV_ZEILE && e.text1 == "MESSBALKEN aus=ja rolle=sender bits=64 block_px=24";
      },
      0ms));
}

TEST(Version, TextUndTeile) {
  EXPECT_STREQ(quandel_version(), "0.1.11");
  // Starting at -1 shows that each part was really written, including the 0 for major.
  int32_t major = -1, minor = -1, patch = -1;
  quandel_version_teile(&major, &minor, &patch);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(patch, 11);
}

TEST(CSchnittstelle, BedienungshilfenHinweisIstDerDesKernsUndWirdSicherGekuerzt) {
  const auto hinweis = quandel::input::macos::tcc_hinweis();
  // With no buffer the function only tells the length, without the terminator. A caller therefore
  // asks first and then provides one byte more, as the next line does.
  ASSERT_EQ(quandel_bedienungshilfen_hinweis(nullptr, 0), hinweis.size());
  std::string ganz(hinweis.size() + 1, 'x');
  EXPECT_EQ(quandel_bedienungshilfen_hinweis(ganz.data(), ganz.size()), hinweis.size());
  // c_str() ends at the first zero byte, so equality also proves that the terminator was written
  // after the last character.
  EXPECT_EQ(ganz.c_str(), hinweis);
  char kurz[8];
  std::memset(kurz, 'x', sizeof kurz);
  // Five bytes hold four characters and the terminator. The result is still the full length, so a
  // caller notices the cut when it is not smaller than the buffer. The x left at index 5 shows
  // that nothing was written past the given size.
  EXPECT_EQ(quandel_bedienungshilfen_hinweis(kurz, 5), hinweis.size());
  EXPECT_EQ(std::string(kurz), hinweis.substr(0, 4));
  EXPECT_EQ(kurz[5], 'x');
}

TEST(CSchnittstelle, BibliothekExportiertNurDieCFunktionen) {
  Dl_info info{};
  // Finds the file that quandel_version was loaded from, so the library in use is examined
  // wherever the build put it.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&quandel_version), &info), 0);
  // -D lists the dynamic symbols, and --defined-only leaves out those the library merely imports
  // from others.
  const std::string befehl = std::string("nm -D --defined-only ") + info.dli_fname;
  basis::Griff<FILE, pclose> rohr(popen(befehl.c_str(), "r"));
  ASSERT_TRUE(rohr);
  std::vector<std::string> exportiert;
  char zeile[512];
  while (std::fgets(zeile, sizeof zeile, rohr.get())) {
    std::string z(zeile);
    z.erase(z.find_last_not_of("\r\n") + 1);
    // nm prints the name last on each line, after address and type, so everything behind the last
    // blank is the symbol.
    exportiert.push_back(z.substr(z.rfind(' ') + 1));
  }
  // Has to stay in alphabetical order, because the list read from nm is sorted before the
  // comparison. A new function goes in at its place; an internal symbol that becomes visible fails
  // the test as well.
  const std::vector<std::string> erwartet = {
      "quandel_anzeige_groesse",
      "quandel_anzeige_loesen",
      "quandel_anzeige_setzen",
      "quandel_anzeige_setzen_win",
      "quandel_bedienungshilfen_hinweis",
      "quandel_bild_abbestellen",
      "quandel_bild_abonnieren",
      "quandel_bild_flaeche",
      "quandel_bild_holen",
      "quandel_bild_leihen",
      "quandel_bild_zurueckgeben",
      "quandel_datei_senden",
      "quandel_eingabe",
      "quandel_freigabe_fenster",
      "quandel_keyframe_anfordern",
      "quandel_start",
      "quandel_trennen",
      "quandel_update_signatur_pruefen",
      "quandel_verbinden",
      "quandel_version",
      "quandel_version_teile",
      "quandel_viewer_vorbereiten",
      "quandel_wirt_waehlen",
      "quandel_zugangsdatei_schreiben",
      "quandel_zugangsdatei_vorhanden",
      "quandel_zwischenablage_setzen",
  };
  std::sort(exportiert.begin(), exportiert.end());
  EXPECT_EQ(exportiert, erwartet);
}

// The viewer's preparation: a wait sees it done; called again it keeps the one held, which is done
// at once, whatever the wait asked for.
TEST(CSchnittstelle, ViewerVorbereitenIstWiederholbarUndWartetHoechstensDieFrist) {
  EXPECT_EQ(quandel_viewer_vorbereiten(10'000), 1);
  const auto anfang = std::chrono::steady_clock::now();
  EXPECT_EQ(quandel_viewer_vorbereiten(0), 1);
  EXPECT_EQ(quandel_viewer_vorbereiten(INT32_MIN), 1);
  // Would hold the test up for a very long time if the wait were taken literally; it returns at
  // once because the preparation is already done.
  EXPECT_EQ(quandel_viewer_vorbereiten(INT32_MAX), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - anfang, std::chrono::milliseconds(500));
}

TEST(CSchnittstelle, ZugangsdateiSchreibenUndPruefen) {
  // The process id keeps test programs running side by side out of each other's folder.
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-zugang-" + std::to_string(getpid()));
  // Neither folder exists yet, so a successful write must also create the missing parents.
  const auto pfad = (ordner / "unter" / "zugang.json").string();
  EXPECT_FALSE(quandel_zugangsdatei_vorhanden(pfad.c_str()));
  // A blank password is refused with 1 before anything is stored; the next check makes sure that
  // no file was left behind.
  EXPECT_EQ(quandel_zugangsdatei_schreiben(pfad.c_str(), " \t "), 1);
  EXPECT_FALSE(quandel_zugangsdatei_vorhanden(pfad.c_str()));
  EXPECT_EQ(quandel_zugangsdatei_schreiben(pfad.c_str(), "  geheim  "), 0);
  EXPECT_TRUE(quandel_zugangsdatei_vorhanden(pfad.c_str()));
  // Compared with all permission bits, so any right for group or others is an error, as is a
  // missing one for the owner.
  EXPECT_EQ(std::filesystem::status(pfad).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A folder where the file should be cannot be written over.
  std::filesystem::create_directories(ordner / "verzeichnis");
  // The password is fine here, so a target that cannot be written has its own result, 3, apart
  // from the 1 for a bad password.
  EXPECT_EQ(quandel_zugangsdatei_schreiben((ordner / "verzeichnis").c_str(), "geheim"), 3);
  {
    // The block closes the stream, which puts the text on disk before the file is checked.
    std::ofstream kaputt(ordner / "kaputt.json");
    kaputt << "{\"version\": 1}";
  }
  // The file exists and is valid JSON but lacks the rest of an access record, so being present
  // means usable, not merely there.
  EXPECT_FALSE(quandel_zugangsdatei_vorhanden((ordner / "kaputt.json").c_str()));
  std::filesystem::remove_all(ordner);
}

TEST(CSchnittstelle, UpdateSignaturErgebnisse) {
  const uint8_t daten[] = {'d', 'a', 't', 'e', 'n'};
  // 64 zero bytes: readable, but no signature of these data.
  const std::string nullen = std::string(86, 'A') + "==";
  // 86 letters and two padding signs make 88 base64 characters, which decode to 64 bytes. That
  // length is accepted as a signature, so the check really runs and gives -1 for a mismatch.
  EXPECT_EQ(quandel_update_signatur_pruefen(daten, sizeof daten, nullen.c_str()), -1);
  // Valid base64, but only three bytes long, so it counts as unreadable and not as a mismatch.
  EXPECT_EQ(quandel_update_signatur_pruefen(daten, sizeof daten, "AAAA"), -2);
  // Empty data are refused as unusable input even with a readable signature, and so is a null
  // pointer with a length.
  EXPECT_EQ(quandel_update_signatur_pruefen(daten, 0, nullen.c_str()), -2);
  EXPECT_EQ(quandel_update_signatur_pruefen(nullptr, 5, nullen.c_str()), -2);
}
