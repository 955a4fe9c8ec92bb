// Two devices recognise each other across sessions: the application shares its screen on one
// private X server and keeps one certificate; a caller on another X server (the session driver
// with a certificate file and a known-peers file of its own) rings it three times. The first
// session meets a new peer on both sides, the second a known one on both sides, and after the
// caller changed its certificate the application reports the changed fingerprint. (A relay that
// saw the caller's first certificate keeps its number for that key: the changed one reaches the
// application through a relay that knows no key yet, here the same one restarted.)
#include "prozess.hpp"
#include "verlaufszeilen.hpp"
#include "sitzungskennungen.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"
#include "quandel/zugang/zugang.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;
// The application's fixed password in this test (its access file is written here).
using testsupport::festes_passwort;

using testsupport::zeilen_mit;

}  // namespace

TEST(Wiedererkennung, ZweiteSitzungBekanntGeaendertesZertifikatGemeldet) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  testsupport::XServer host_x, viewer_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-wiedererkennung-" + std::to_string(getpid()));
  std::filesystem::create_directories(ordner / "home/.config/Telvarin");
  std::filesystem::create_directories(ordner / "home/.config/telvarin");
  std::filesystem::create_directories(ordner / "run");
  std::filesystem::create_directories(ordner / "anrufer");
  chmod((ordner / "run").c_str(), 0700);
  struct Aufraeumen {
    std::filesystem::path p;
    ~Aufraeumen() { std::filesystem::remove_all(p); }
  } aufraeumen{ordner};
  auto zugang = quandel::zugang::ZugangDatei::neu(
      std::span(reinterpret_cast<const std::uint8_t*>(festes_passwort.data()), festes_passwort.size()));
  ASSERT_TRUE(zugang && zugang->speichern(ordner / "home/.config/telvarin/zugang.json"));

  std::optional<Vermittlung> v(std::in_place);
  std::ofstream(ordner / "home/.config/Telvarin/org.telvarin.Telvarin.ini")
      << "[General]\nnetz.vermittlung=" << v->url() << "\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n";
  Prozess host({TELVARIN_PROGRAMM},
               {{"DISPLAY", host_x.display()},
                {"HOME", (ordner / "home").string()},
                {"XDG_RUNTIME_DIR", (ordner / "run").string()},
                {"TELVARIN_ROLLE", "host"},
                {"TELVARIN_FREIGABEART", "fest"},
                {"TELVARIN_EIGENE_ID", host_id},
                {"TELVARIN_START", "1"},
                {"TELVARIN_VERMITTLUNG", v->url()},
                {"TELVARIN_OHNE_SCHLUESSELBUND", "1"},
                {"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                {"QT_QPA_PLATFORM", "xcb"}},
               true);

  struct Runde {
    const char* name;
    const char* zertifikat;  // the caller's certificate file
    const char* anrufer;     // what the caller's event says of the application: a=known b=changed
    const char* anwendung;   // what the application's security field shows
    bool neue_vermittlung;   // the relay restarts before the ring and knows no key any more
  };
  const Runde runden[] = {
      {"erste Sitzung", "eins.pem", "a=0 b=0 ", "APP gegenstelle=neu", false},
      {"zweite Sitzung", "eins.pem", "a=1 b=0 ", "APP gegenstelle=bekannt", false},
      {"neues Zertifikat", "zwei.pem", "a=1 b=0 ", "APP gegenstelle=geaendert", true},
  };
  std::size_t n = 0;
  for (const auto& r : runden) {
    SCOPED_TRACE(r.name);
    ++n;
    // The application waits again after each session: one more wait, registered at the relay (the
    // last session's connection is gone by then, so the ring cannot reach it).
    while (zeilen_mit(host, "KLINGEL wartet id=" + host_id) < n && host.zeile(30s)) {
    }
    ASSERT_EQ(zeilen_mit(host, "KLINGEL wartet id=" + host_id), n) << host.verlauf_text();
    if (r.neue_vermittlung) {
      const auto port = std::to_string(v->port());
      v.reset();  // killed; the application registers again at the new one
      v.emplace(std::vector<std::string>{"--port", port});
    }
    test::warte_bis_angemeldet(v->url(), host_id);
    auto anrufer = test::sitzung(
        {"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v->url(), "--klingelt", "--zeilen", "--zugangsart",
         "0", "--geheimnis", std::string(festes_passwort), "--zertifikat", (ordner / "anrufer" / r.zertifikat).string(),
         "--bekannte", (ordner / "anrufer/bekannte.json").string()},
        {{"DISPLAY", viewer_x.display()}, {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}}, true);
    const auto sicherheit = anrufer.warte_auf("EREIGNIS art=sicherheit ", 40s);
    ASSERT_TRUE(sicherheit) << anrufer.verlauf_text() << host.verlauf_text();
    EXPECT_NE(sicherheit->find(r.anrufer), std::string::npos) << *sicherheit;
    EXPECT_TRUE(host.warte_auf(r.anwendung, 15s)) << host.verlauf_text();
    anrufer.signal(SIGINT);
    EXPECT_EQ(anrufer.warten(10s), 0);
  }
  // One certificate for the device, beside its settings, readable by its owner only.
  struct stat st {};
  ASSERT_EQ(::stat((ordner / "home/.config/Telvarin/zertifikat.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}
