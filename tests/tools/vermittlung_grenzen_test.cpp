// The relay's bounds on what proof of a number may cost it, attacked through the real relay
// process: bindings made in bulk (one key for many numbers, many keys from one network) stay within
// their bounds, the least recently proven making room once nobody claims them, and keys of other groups or with
// explicit curve parameters are refused before any verification work, also while 32 connections keep sending them.
// Meanwhile a real host and viewer (two session drivers with their kept certificates, each on an X server of its own)
// meet through the same relay and the viewer is admitted.
#include "anmeldehilfen.hpp"
#include "sitzungskennungen.hpp"
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"
#include "basis/openssl.hpp"
#include "quandel/signalisierung/anmeldenachweis.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::anmeldung;
using test::Client;
using test::grund;
using test::mit_nachweis_anmelden;
using test::Prozess;
using Uhr = std::chrono::steady_clock;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;
const auto grenzen_frist = 30000ms * testsupport::zeitfaktor;

std::string bindungsnummer(int i) { return std::to_string(200'000'000 + i); }

// Numbers bound in the relay's folder.
std::size_t bindungen(const std::filesystem::path& ordner) {
  std::size_t n = 0;
  for (const auto& d : std::filesystem::directory_iterator(ordner)) n += d.path().extension().empty();
  return n;
}

// The CPU time a process has used so far, user and system.
double cpu_sekunden(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Fields after the command's closing bracket: state is the third field, utime the 14th.
  std::istringstream rest(s.substr(s.rfind(')') + 2));
  std::string feld;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> feld; ++i) {
    if (i == 14) utime = std::stoull(feld);
    if (i == 15) stime = std::stoull(feld);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

basis::PkeyGriff ec_schluessel(const char* kurve, bool explizit = false) {
  basis::PkeyGriff k(EVP_EC_gen(kurve));
  if (k && explizit)
    EVP_PKEY_set_utf8_string_param(k.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT);
  return k;
}

// A host or a viewer with the certificate it keeps, on an X server of its own.
std::unique_ptr<Prozess> seite(const test::TempOrdner& wurzel, const std::string& name, testsupport::XServer& anzeige,
                               std::vector<std::string> flags) {
  flags.insert(flags.begin(), SITZUNG_PROGRAMM);
  for (const auto* f : {"--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345", "--zertifikat"})
    flags.emplace_back(f);
  flags.push_back((wurzel.pfad() / (name + ".pem")).string());
  return std::make_unique<Prozess>(flags,
                                   std::map<std::string, std::string>{{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                                                                      {"HOME", (wurzel.pfad() / name).string()},
                                                                      {"DISPLAY", anzeige.display()}},
                                   true);
}

}  // namespace

TEST(VermittlungGrenzen, BindungenBegrenztFremdeKurvenOhnePruefung) {
  REQUIRE_XVFB();
  test::TempOrdner wurzel{"telvarin-vermittlung-grenzen", {"h", "v", "schluessel"}};
  const auto ordner = wurzel.pfad() / "schluessel";
  // The flood's 32 connections and the real sides share loopback's address. A binding is claimed
  // only while its connection holds it: one let go makes room at once.
  test::Vermittlung v({"--schluesselordner", ordner.string(), "--max-je-adresse", "64", "--bindung-anspruch-s", "0"});

  // Keys this system never makes: each is refused on its first message, before a challenge.
  struct Fremd {
    const char* name;
    basis::PkeyGriff schluessel;
  };
  Fremd fremde[] = {
      {"B-571", ec_schluessel("B-571")},
      {"P-256 mit expliziten Parametern", ec_schluessel("P-256", true)},
      {"P-521", ec_schluessel("P-521")},
      {"secp256k1", ec_schluessel("secp256k1")},
      {"Ed25519", basis::PkeyGriff(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))},
  };
  const basis::PkeyGriff eigener = ec_schluessel("P-256");
  const auto eigener_hex = quandel::anmeldenachweis::schluessel_hex(eigener.get()).value();
  for (const auto& f : fremde) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(f.schluessel);
    const auto hex = quandel::anmeldenachweis::schluessel_hex(f.schluessel.get()).value();
    ASSERT_NE(hex, eigener_hex.substr(0, hex.size()));
    Client c(v.url());
    c.senden_roh(anmeldung(bindungsnummer(900), hex));
    EXPECT_EQ(grund(c.lesen_signal()), "schluessel_ungueltig");
  }
  EXPECT_EQ(bindungen(ordner), 0u);

  // One key takes number after number, then keys of their own from the same network do.
  const int viele = 100;
  Client massen(v.url());
  for (int i = 0; i < viele; ++i)
    ASSERT_EQ(mit_nachweis_anmelden(massen, bindungsnummer(i), eigener.get()), "angemeldet");
  const auto je_schluessel = bindungen(ordner);
  for (int i = 0; i < viele; ++i) {
    const basis::PkeyGriff k = ec_schluessel("P-256");
    ASSERT_EQ(mit_nachweis_anmelden(massen, bindungsnummer(viele + i), k.get()), "angemeldet");
  }
  const auto je_netz = bindungen(ordner) - je_schluessel;
  EXPECT_LE(je_schluessel, 4u);
  EXPECT_LE(je_netz, 64u);
  EXPECT_TRUE(v.prozess().warte_auf("BINDUNGSGRENZE", 5s));

  // 32 connections keep sending B-571 keys with a well-formed signature while the real sides meet.
  const auto b571_hex = quandel::anmeldenachweis::schluessel_hex(fremde[0].schluessel.get()).value();
  const auto b571_nachweis =
      quandel::anmeldenachweis::unterschreiben(fremde[0].schluessel.get(), "00", bindungsnummer(901)).value();
  std::atomic<bool> aufhoeren{false};
  std::atomic<int> versuche{0}, verweigert{0}, neu_verbunden{0};
  std::vector<std::thread> flut;
  const auto cpu_vorher = cpu_sekunden(v.prozess().pid());
  const auto flut_beginn = Uhr::now();
  for (int i = 0; i < 32; ++i) {
    // Each at about 50 a second, within what the relay lets one client send. A connection that never
    // registers is let go at the registration deadline (5 s); the attacker connects again, as a real
    // one would (under load the real sides take longer than that to meet).
    flut.emplace_back([&, i] {
      try {
        while (!aufhoeren) {
          Client c(v.url());
          while (!aufhoeren) {
            if (!c.senden_versuchen(anmeldung(bindungsnummer(902 + i), b571_hex, b571_nachweis))) break;
            auto n = c.lesen();
            if (!n || n->art != quandel::ws::Nachricht::Art::text) break;
            ++versuche;
            verweigert += grund(quandel::signal::lesen(n->text).value()) == "schluessel_ungueltig";
            std::this_thread::sleep_for(20ms);
          }
          neu_verbunden += !aufhoeren;
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "flood connection " << i << ": " << e.what();
      }
    });
  }

  testsupport::XServer anzeige_host, anzeige_viewer;
  ASSERT_FALSE(anzeige_host.display().empty()) << anzeige_host.fehler();
  ASSERT_FALSE(anzeige_viewer.display().empty()) << anzeige_viewer.fehler();
  auto host = seite(wurzel, "h", anzeige_host, {"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet"});
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet", grenzen_frist));
  test::warte_bis_angemeldet(v.url(), host_id);
  const auto klingelt = Uhr::now();
  auto viewer = seite(wurzel, "v", anzeige_viewer,
                      {"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt"});
  const bool zugelassen = viewer->warte_auf("EREIGNIS art=zustand a=4 ", grenzen_frist).has_value();
  const auto zulassung_s = std::chrono::duration<double>(Uhr::now() - klingelt).count();
  aufhoeren = true;
  for (auto& t : flut) t.join();
  const auto flut_s = std::chrono::duration<double>(Uhr::now() - flut_beginn).count();
  const auto cpu_anteil = (cpu_sekunden(v.prozess().pid()) - cpu_vorher) / flut_s;

  EXPECT_TRUE(zugelassen) << testing::PrintToString(viewer->verlauf());
  EXPECT_EQ(verweigert.load(), versuche.load());
  EXPECT_LE(bindungen(ordner), je_schluessel + je_netz) << "the flood bound a number";
  // The relay cut flood connections only for never registering, not for what they sent.
  v.prozess().lesen_fuer(200ms);
  for (const auto& z : v.prozess().verlauf())
    EXPECT_TRUE(z.find("ABGEHAENGT") == std::string::npos || z.find("grund=nicht_angemeldet") != std::string::npos)
        << z;
  std::printf(
      "VERMITTLUNG-GRENZEN bindungen_ein_schluessel=%zu/%d bindungen_ein_netz=%zu/%d flut_versuche=%d "
      "flut_neu_verbunden=%d vermittlung_cpu=%.0f%% viewer_zugelassen_nach_s=%.1f\n",
      je_schluessel, viele, je_netz, viele, versuche.load(), neu_verbunden.load(), 100 * cpu_anteil, zulassung_s);
}
