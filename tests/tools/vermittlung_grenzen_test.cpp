// The relay's bounds on what proof of a number may cost it, attacked through the real relay
// process: bindings made in bulk (one key for many numbers, many keys from one network) stay within
// their bounds, the least recently proven making room once nobody claims them, and keys of other groups or with
// explicit curve parameters are refused before any verification work, also while 32 connections keep sending them.
// Meanwhile a real host and viewer (two session drivers with their kept certificates, each on an X server of its own)
// meet through the same relay and the viewer is admitted.
#include "anmeldehilfen.hpp"
#include "netzpaar.hpp"
#include "sitzungskennungen.hpp"
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "prozesstabelle.hpp"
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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::anmeldung;
using test::Client;
using test::grund;
using test::mit_nachweis_anmelden;
using test::ohne_nachweis_anmelden;
using test::Prozess;
using Uhr = std::chrono::steady_clock;

namespace {

using testsupport::cpu_sekunden;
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
  // only while its connection holds it: one let go makes room at once. One connection binds many
  // numbers below, far more proofs than a device gives: the proof budgets are lifted.
  test::Vermittlung v({"--schluesselordner", ordner.string(), "--max-je-adresse", "64", "--bindung-anspruch-s", "0",
                       "--nachweise-je-netz", "100000", "--nachweise-je-verbindung", "100000"});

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

// The relay's bounds on bindings under attack, through the real relay process with small bounds. An
// attacker binds numbers to keys of its own until a bound is reached: from the victim's IPv4 /24,
// or from many IPv6 /64s of one /48 until the book is full. Then, for each way a device loses its
// link (closed, silent, back from another network), the attacker keeps trying to register the
// device's number without proof and binds more keys of its own: the device registers again with
// its key at once, the attacker is refused every time, a new device still gets a binding, and the
// bounds made room among the attacker's old bindings instead.
namespace {

// How long a binding is claimed after its connection ended, here: the attacker's first bindings
// are past it when the devices come, and the attacker's bindings after a device's link is gone
// fall within it.
constexpr int druck_anspruch_s = 3 * testsupport::zeitfaktor;

std::string druck_nummer(int i) { return std::to_string(300'000'000 + i); }

basis::PkeyGriff druck_schluessel() { return basis::PkeyGriff(EVP_EC_gen("P-256")); }

// Where each party reaches the relay from: the URL it connects to picks its source address.
struct DruckNetze {
  std::function<std::string(int)> angreifer;  // the attacker's i-th network
  std::string geraet;                         // the device's network
  std::string anderes_netz;                   // where the device comes back from after a move (none: no move)
  std::string neues_geraet;
};

// The attacker registers the number without proof on a fresh connection every 50 ms for the time
// (as soon as a link drops, the thief was in within 0.34 s); the connection that got it,
// kept, or none.
std::unique_ptr<Client> druck_besetzen(const std::string& url, const std::string& id, std::chrono::milliseconds dauer) {
  const auto ende = Uhr::now() + dauer;
  while (Uhr::now() < ende) {
    auto c = std::make_unique<Client>(url);
    if (ohne_nachweis_anmelden(*c, id) == "angemeldet") return c;
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// Binds n fresh numbers from the attacker's networks, each with a key of its own on a connection
// that ends right after.
void druck_binden(const DruckNetze& netze, int& naechste, int n) {
  for (int i = 0; i < n; ++i, ++naechste) {
    const auto k = druck_schluessel();
    Client c(netze.angreifer(naechste));
    ASSERT_EQ(mit_nachweis_anmelden(c, druck_nummer(naechste), k.get()), "angemeldet") << naechste;
  }
}

// The attack and the devices' answers to it; erste: the attacker's first bindings, past their
// claim time before any device comes; mindestens_frei: how many of them the bounds must have
// dropped by the end (what the attacker's networks hold beyond their bounds).
void druck_angriff(const DruckNetze& netze, test::Prozess& relay, int erste, int mindestens_frei) {
  int naechste = 0;
  druck_binden(netze, naechste, erste);
  if (::testing::Test::HasFatalFailure()) return;
  std::this_thread::sleep_for(std::chrono::seconds(druck_anspruch_s) + 1s);

  enum class Weg { geschlossen, still, umgezogen };
  struct Fall {
    const char* name;
    Weg weg;
    int geraet;
  };
  for (const auto& f : {Fall{"link closed", Weg::geschlossen, 1}, Fall{"link silent", Weg::still, 2},
                        Fall{"back from another network", Weg::umgezogen, 3}}) {
    SCOPED_TRACE(f.name);
    if (f.weg == Weg::umgezogen && netze.anderes_netz.empty()) continue;
    const auto id = std::to_string(111'000'000 + f.geraet);
    const auto schluessel = druck_schluessel();
    auto geraet = std::make_unique<Client>(netze.geraet);
    ASSERT_EQ(mit_nachweis_anmelden(*geraet, id, schluessel.get()), "angemeldet");
    // Closed: the relay sees the end. Silent: the connection stays open but nothing answers, not
    // even the relay's ping (nobody drives this client any more), as when a network goes away.
    if (f.weg == Weg::geschlossen) geraet.reset();
    const auto dieb = druck_besetzen(netze.angreifer(0), id, f.weg == Weg::geschlossen ? 1000ms : 3000ms);
    EXPECT_FALSE(dieb) << "the attacker took the device's number";
    // More bindings of the attacker's while the device is away: they push out none of its.
    druck_binden(netze, naechste, 4);
    EXPECT_FALSE(druck_besetzen(netze.angreifer(1), id, 200ms)) << "the attacker took the device's number";

    Client zurueck(f.weg == Weg::umgezogen ? netze.anderes_netz : netze.geraet);
    EXPECT_EQ(mit_nachweis_anmelden(zurueck, id, schluessel.get()), "angemeldet");
    if (f.weg != Weg::geschlossen) {
      const auto ersetzt = relay.warte_auf("grund=ersetzt", 5s);
      EXPECT_TRUE(ersetzt && ersetzt->find(" id=" + id + " ") != std::string::npos) << ersetzt.value_or("none");
    }
    EXPECT_FALSE(druck_besetzen(netze.angreifer(0), id, 200ms)) << "the attacker took the device's number";
  }

  // A new device still gets a binding: once its link is gone, its number is still nobody else's.
  const auto id = std::string("222000111");
  {
    const auto schluessel = druck_schluessel();
    Client neu(netze.neues_geraet);
    ASSERT_EQ(mit_nachweis_anmelden(neu, id, schluessel.get()), "angemeldet");
  }
  EXPECT_FALSE(druck_besetzen(netze.angreifer(0), id, 1000ms)) << "the attacker took the new device's number";

  // The bounds made room among the attacker's first bindings: those numbers are free again.
  int frei = 0;
  std::vector<std::unique_ptr<Client>> gehalten;
  for (int i = 0; i < erste; ++i) {
    auto c = std::make_unique<Client>(netze.angreifer(i));
    frei += ohne_nachweis_anmelden(*c, druck_nummer(i)) == "angemeldet";
    gehalten.push_back(std::move(c));
  }
  EXPECT_GE(frei, mindestens_frei);
  std::printf("BINDUNGSDRUCK angreifer_bindungen=%d davon_wieder_frei=%d\n", naechste, frei);
}

std::vector<std::string> druck_flags(const std::filesystem::path& ordner, std::vector<std::string> grenzen) {
  std::vector<std::string> f{"--schluesselordner", ordner.string(), "--bindung-anspruch-s",
                             std::to_string(druck_anspruch_s)};
  f.insert(f.end(), grenzen.begin(), grenzen.end());
  return f;
}

}  // namespace

// Four keys fill the /24 the victim's device registers from (loopback: every party is 127.0.0.1).
TEST(Bindungsdruck, VollesIpv4NetzNimmtDemGeraetDieNummerNicht) {
  test::TempOrdner ordner{"telvarin-bindungsdruck-v4", {"schluessel"}};
  test::Vermittlung v(druck_flags(ordner.pfad() / "schluessel", {"--bindungen-je-netz", "4"}));
  const auto url = v.url();
  druck_angriff({[&](int) { return url; }, url, {}, url}, v.prozess(), 4, 4);
}

// 24 /64s of one /48 (each in a /56 of its own) fill the book of 16 bindings; the devices come from
// other /48s. In a network namespace of the test's own, where every address on its loopback
// interface is a source of its own.
TEST(Bindungsdruck, EinIpv6KundeFuelltDasBuchNicht) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  const std::string ns = "tvb" + std::to_string(::getpid());
  struct Namensraum {
    std::string name;
    bool ok = test::ausfuehren({test::ip_programm, "netns", "add", name}) == 0 &&
              test::ausfuehren({test::ip_programm, "-n", name, "link", "set", "lo", "up"}) == 0;
    ~Namensraum() { test::ausfuehren({test::ip_programm, "netns", "del", name}); }
  } raum{ns};
  if (!raum.ok) GTEST_SKIP() << "no network namespaces on this machine";
  constexpr int erste = 24;
  const auto angreifer_adresse = [](int i) {
    char a[40];
    std::snprintf(a, sizeof a, "fd00:1:0:%x00::1", i + 1);
    return std::string(a);
  };
  std::vector<std::string> adressen{"fd00:2::1", "fd00:3::1", "fd00:4::1"};
  for (int i = 0; i < erste + 3 * 4 + 2; ++i) adressen.push_back(angreifer_adresse(i));
  for (const auto& a : adressen)
    ASSERT_EQ(test::ausfuehren({test::ip_programm, "-n", ns, "-6", "addr", "add", a + "/64", "dev", "lo", "nodad"}), 0)
        << a;

  test::TempOrdner ordner{"telvarin-bindungsdruck-v6", {"schluessel"}};
  test::Vermittlung v(
      druck_flags(ordner.pfad() / "schluessel", {"--bindungen-je-netz", "2", "--bindungen-je-netz56", "4",
                                                 "--bindungen-je-netz48", "8", "--bindungen-gesamt", "16"}),
      "::", {test::ip_programm, "netns", "exec", ns});
  const auto url = [&](const std::string& adresse) { return v.url("ws", ("[" + adresse + "]").c_str()); };
  test::im_namensraum(ns, [&] {
    druck_angriff(
        {[&](int i) { return url(angreifer_adresse(i)); }, url("fd00:2::1"), url("fd00:4::1"), url("fd00:3::1")},
        v.prozess(), erste, erste - 8);
  });
}
