// Keys typed into the application's session window reach the host's desktop as the same keys:
// the viewer (the application) on one private X server, a host session on another, the relay on
// 127.0.0.1. An X client on the host's display writes down every key and wheel press it receives;
// each row of key sequences typed on the viewer's display with xdotool must arrive as written, and
// after the session nothing may still be held down on the host.
#include "anwendungsviewer.hpp"
#include "desktop_sitzung.hpp"
#include "sitzungskennungen.hpp"
#include "dateihilfen.hpp"
#include "langsame_leitung.hpp"
#include "prozess.hpp"
#include "tastenaufzeichnung.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::Aufzeichner;
using test::Druck;
using test::ersatzgeheimnis;
using test::fenstermitte;
using test::programm;
using test::Prozess;
using test::rad;
using test::taste;
using test::Vermittlung;
using test::xdotool;
using test::XVerbindung;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;

// Binds keys of the viewer's display to characters its default keymap lacks, lower and upper case
// on the two levels, as a keyboard that has them does (xdotool's own stand-in keys type an
// upper-case letter as its lower case).
void tasten_binden(const std::string& display, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& paare) {
  XVerbindung x(display);
  const auto* setup = xcb_get_setup(x.c);
  const int anzahl = setup->max_keycode - setup->min_keycode + 1;
  auto* r = xcb_get_keyboard_mapping_reply(x.c, xcb_get_keyboard_mapping(x.c, setup->min_keycode, anzahl), nullptr);
  ASSERT_NE(r, nullptr);
  const int je = r->keysyms_per_keycode;
  const auto* syms = xcb_get_keyboard_mapping_keysyms(r);
  std::size_t naechstes = 0;
  for (int i = anzahl - 1; i >= 0 && naechstes < paare.size(); --i) {
    if (!std::all_of(syms + i * je, syms + (i + 1) * je, [](auto s) { return s == 0; })) continue;
    const std::uint32_t neu[2] = {paare[naechstes].first, paare[naechstes].second};
    xcb_change_keyboard_mapping(x.c, 1, static_cast<xcb_keycode_t>(setup->min_keycode + i), 2, neu);
    ++naechstes;
  }
  std::free(r);
  ASSERT_EQ(naechstes, paare.size()) << "zu wenige freie Tasten";
  std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));  // the server has them
}

// Keys down on the display (XQueryKeymap), and the pointer's buttons.
std::pair<std::vector<int>, unsigned> gedrueckt(const std::string& display) {
  XVerbindung x(display);
  std::vector<int> tasten;
  if (auto* k = xcb_query_keymap_reply(x.c, xcb_query_keymap(x.c), nullptr)) {
    for (int i = 0; i < 256; ++i)
      if (k->keys[i / 8] & (1 << (i % 8))) tasten.push_back(i);
    std::free(k);
  }
  unsigned knoepfe = 0;
  if (auto* p = xcb_query_pointer_reply(x.c, xcb_query_pointer(x.c, x.bildschirm()->root), nullptr)) {
    knoepfe = p->mask & 0x1f00;
    std::free(p);
  }
  return {tasten, knoepfe};
}

// Everything the process wrote so far (what has not been read yet, for a short while).
// The first group of every match of re in the lines that hold marke.
std::vector<std::string> werte(Prozess& p, const std::string& marke, const std::regex& re) {
  p.verlauf_text();
  std::vector<std::string> out;
  for (const auto& z : p.verlauf()) {
    if (z.find(marke) == std::string::npos) continue;
    for (auto it = std::sregex_iterator(z.begin(), z.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
  }
  return out;
}

TEST(Tasten, WasImSitzungsfensterGetipptWirdKommtAmHostAn) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  for (const char* p : {"xdotool", "xev", "stdbuf", "xset"})
    if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  testsupport::XServer host_x, viewer_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();

  const test::TempOrdner ordner{"telvarin-tasten", {"home/.config/Telvarin", "home/.config/telvarin", "run"}};
  ASSERT_TRUE(test::anwendung_vorbereiten(ordner));

  Vermittlung v;
  Aufzeichner host_xev(host_x.display());
  ASSERT_TRUE(host_xev.bereit());
  // Two sessions: the host stays after the first, as a host that waits for the next caller does.
  auto host = test::fester_host(v, host_x.display(), ordner / "zugang.json", {"--sitzungen", "2"}, "debug");
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  test::warte_bis_angemeldet(v.url(), host_id);

  test::anwendung_einrichten(ordner.pfad(), v.url());
  tasten_binden(viewer_x.display(), {{0xe4, 0xc4}, {0xe9, 0xc9}, {0xf1, 0xd1}, {0x20ac, 0x20ac}});
  // A key held longer than the repeat delay (the last one, on a busy machine) must not repeat on the
  // viewer's display: the host counts each key that arrived once.
  test::Prozess ohne_wiederholung({programm("xset"), "r", "off"}, {{"DISPLAY", viewer_x.display()}});
  ASSERT_EQ(ohne_wiederholung.warten(5s), 0);
  auto umgebung = test::anwendung_als_viewer(ordner.pfad(), v.url());
  umgebung.insert({{"DISPLAY", viewer_x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  Prozess viewer({TELVARIN_PROGRAMM}, umgebung, true);
  ASSERT_TRUE(host.warte_auf("Eingabekanal offen — bereit zur Injektion", 30s))
      << host.verlauf_text() << viewer.verlauf_text();
  ASSERT_TRUE(viewer.warte_auf("Fenster-Maus wird an den Host weitergereicht", 30s)) << viewer.verlauf_text();
  ASSERT_TRUE(viewer.warte_auf("EINGABE fenster=", 20s)) << viewer.verlauf_text();  // the first picture is shown

  // The pointer over the picture, one click into it: the window is active and the picture has the
  // keyboard (the click reaches the host too).
  const auto mitte = fenstermitte(viewer_x.display());
  ASSERT_TRUE(mitte);
  ASSERT_EQ(xdotool(viewer_x.display(),
                    {"mousemove", std::to_string(mitte->first), std::to_string(mitte->second), "click", "1"}),
            0);
  const auto klick = host_xev.nach(0, 1, 5s);
  ASSERT_EQ(klick, (std::vector<Druck>{{"button 1", 0}})) << viewer.verlauf_text();

  constexpr unsigned shift = 0x1, ctrl = 0x4, alt = 0x8;
  struct Reihe {
    std::string name;
    std::vector<std::string> xdotool;
    std::vector<Druck> soll;
  };
  const std::vector<Reihe> reihen{
      {"Buchstaben", {"key", "a", "b", "1"}, {taste('a'), taste('b'), taste('1')}},
      {"Shift", {"key", "shift+a"}, {taste('A', shift)}},
      {"Ctrl+C", {"key", "ctrl+c"}, {taste('c', ctrl)}},
      {"Ctrl+Shift+T", {"key", "ctrl+shift+t"}, {taste('T', ctrl | shift)}},
      {"Super+C als Kuerzel", {"key", "super+c"}, {taste('c', ctrl)}},  // shortcuts use Control on X11
      {"Alt+F", {"key", "alt+f"}, {taste('f', alt)}},
      {"Tab", {"key", "Tab"}, {taste(0xff09)}},
      {"Shift+Tab", {"key", "shift+Tab"}, {taste(0xfe20, shift)}},
      {"Tab danach", {"key", "x"}, {taste('x')}},  // the picture kept the keyboard
      {"Home End PageUp", {"key", "Home", "End", "Prior"}, {taste(0xff50), taste(0xff57), taste(0xff55)}},
      {"F5 Delete Insert", {"key", "F5", "Delete", "Insert"}, {taste(0xffc2), taste(0xffff), taste(0xff63)}},
      {"Umlaute",
       {"key", "Adiaeresis", "Eacute", "Ntilde", "ntilde"},
       {taste(0xc4, shift), taste(0xc9, shift), taste(0xd1, shift), taste(0xf1)}},
      {"Euro", {"key", "EuroSign"}, {taste(0x20ac)}},
      {"Pfeile", {"key", "Left", "Right", "Up", "Down"}, {taste(0xff51), taste(0xff53), taste(0xff52), taste(0xff54)}},
      {"Rad", {"click", "4", "click", "5", "click", "6", "click", "7"}, {rad(4), rad(5), rad(6), rad(7)}},
  };
  for (const auto& r : reihen) {
    SCOPED_TRACE(r.name);
    const auto ab = host_xev.anzahl();
    auto args = r.xdotool;
    if (args[0] == "key") args.insert(args.begin() + 1, "--clearmodifiers");
    ASSERT_EQ(xdotool(viewer_x.display(), args), 0);
    EXPECT_EQ(host_xev.nach(ab, r.soll.size(), 5s), r.soll);
  }

  // A shortcut held when the viewer vanishes (its release never comes; its key went down and up at
  // once, its Control stays down until then): once the host's session has ended, nothing is down on
  // the host's desktop. A peer gone from the relay may come back: the host waits out the session's
  // 30 s of grace first.
  ASSERT_EQ(xdotool(viewer_x.display(), {"keydown", "super+b"}), 0);
  ASSERT_EQ(host_xev.nach(host_xev.anzahl(), 1, 5s), std::vector<Druck>{taste('b', ctrl)});
  EXPECT_NE(gedrueckt(host_x.display()).first, std::vector<int>{});
  const auto quittiert = werte(viewer, "EINGABE-QUITTUNG", std::regex(R"re(zeichen="([^"]*)")re"));
  viewer.signal(SIGKILL);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 50s)) << host.verlauf_text();
  std::pair<std::vector<int>, unsigned> unten;
  testsupport::warte_bis([&] { return (unten = gedrueckt(host_x.display())) == decltype(unten){}; }, 5s, 50ms);
  EXPECT_EQ(unten.first, std::vector<int>{});
  EXPECT_EQ(unten.second, 0u);

  // Typed characters are masked in the lines of both sides; the host's end lines are written.
  const auto injiziert = werte(host, "Key c=Some(", std::regex(R"re(c=Some\("([^"]*)")re"));
  EXPECT_FALSE(quittiert.empty()) << viewer.verlauf_text();
  EXPECT_FALSE(injiziert.empty()) << host.verlauf_text();
  for (const auto& w : quittiert) EXPECT_EQ(w.find_first_not_of('*'), std::string::npos) << w;
  for (const auto& w : injiziert) EXPECT_EQ(w.find_first_not_of('*'), std::string::npos) << w;
  const auto gesehen = [&](const std::string& teil) {
    return std::any_of(host.verlauf().begin(), host.verlauf().end(),
                       [&](const std::string& z) { return z.find(teil) != std::string::npos; }) ||
           host.warte_auf(teil, 5s);
  };
  // Every press and release of the rows once; the last shortcut never went up.
  EXPECT_TRUE(gesehen("HOST-TASTATUR kuerzel_abgebildet=3 sondertasten=12 zeichen=38")) << host.verlauf_text();
#endif
}

// What the four-colour client on a host's desktop heard of keys since line `ab`, as the text they
// type (its lines name each key; a space, and a key without a character, by its name).
std::string gehoerter_text(Prozess& client, std::size_t ab) {
  client.lesen_fuer(0ms);
  static const std::regex taste_re(R"(^TASTE name=(\S+) text=(\S+))");
  std::string text;
  for (std::size_t i = ab; i < client.verlauf().size(); ++i) {
    std::smatch m;
    if (!std::regex_search(client.verlauf()[i], m, taste_re)) continue;
    text += m[2] != "-" || m[1] == "minus" ? m[2].str() : m[1] == "space" ? " " : "<" + m[1].str() + ">";
  }
  return text;
}

// A line typed at 80 ms a key in the session window over a slow link (150 ms each way, 3 % of the
// packets lost, once stalled for 1.5 s while a key is held, as a retransmission holds a release
// back) reaches the client on the host's desktop key for key: no repeats from the desktop's own
// repeat while a release is late (the X server's, GTK's from mutter's repeat info), no character
// lost (on X11 also not on the spare keys that type the umlauts; GNOME's US layout has none).
class TastenLangsam : public ::testing::TestWithParam<testsupport::Desktop> {};

TEST_P(TastenLangsam, ZeileUeberLangsameLeitungKommtTasteFuerTasteAn) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  using testsupport::Desktop;
  const bool gnome = GetParam() == Desktop::gnome;
  for (const char* p : {"xdotool", "xset"})
    if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  if (const auto fehlt = testsupport::Testdesktop::fehlt(GetParam()); !fehlt.empty())
    GTEST_SKIP() << fehlt << " fehlt (scripts/install-deps)";
  if (::geteuid() != 0) GTEST_SKIP() << "Netz-Namensräume brauchen root";
  test::LangsameLeitung netz("tvt" + std::to_string(::getpid()), 150ms, 0.03, 7);
  if (!netz.ok()) GTEST_SKIP() << "keine Netz-Namensräume oder kein TUN-Gerät";
  const test::TempOrdner ordner{"telvarin-langsam",
                                {"home/.config/Telvarin", "home/.config/telvarin", "run", "desktop"}};
  ASSERT_TRUE(test::anwendung_vorbereiten(ordner));
  testsupport::Testdesktop desktop(GetParam(), testsupport::Xwayland::mit, ordner / "desktop");
  ASSERT_EQ(desktop.fehler(), "");
  testsupport::XServer viewer_x;
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  const auto client = desktop.vierfarben();
  ASSERT_TRUE(client) << "the four-colour client did not start";

  Vermittlung v({}, "10.199.2.1", netz.in(netz.a()));
  std::vector<std::string> host_argv = netz.in(netz.a());
  host_argv.insert(host_argv.end(),
                   {SITZUNG_PROGRAMM, "--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen",
                    "--zugangsart", "2", "--zugang-datei", (ordner / "zugang.json").string()});
  auto host_umgebung = desktop.umgebung();
  host_umgebung.insert_or_assign("QUANDEL_UDP_ADDR", "10.199.2.1:0");
  host_umgebung.insert_or_assign("QUANDEL_ZUGANG_DATEI", (ordner / "sperre.json").string());
  host_umgebung.insert_or_assign("TELVARIN_TRACE", "info");
  Prozess host(host_argv, host_umgebung, true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), host_id); });

  test::anwendung_einrichten(ordner.pfad(), v.url());
  if (!gnome) tasten_binden(viewer_x.display(), {{0xe4, 0xc4}, {0xf6, 0xd6}, {0xfc, 0xdc}});
  test::Prozess ohne_wiederholung({programm("xset"), "r", "off"}, {{"DISPLAY", viewer_x.display()}});
  ASSERT_EQ(ohne_wiederholung.warten(5s), 0);
  auto umgebung = test::anwendung_als_viewer(ordner.pfad(), v.url());
  umgebung.insert_or_assign("QUANDEL_UDP_ADDR", "10.199.2.2:0");
  umgebung.insert({{"DISPLAY", viewer_x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  auto viewer_argv = netz.in(netz.b());
  viewer_argv.push_back(TELVARIN_PROGRAMM);
  // GNOME asks whether to share the screen once the viewer is admitted.
  const auto klicker = desktop.freigabe_bestaetigen();
  Prozess viewer(viewer_argv, umgebung, true);
  ASSERT_TRUE(host.warte_auf("Eingabekanal offen — bereit zur Injektion", 60s))
      << host.verlauf_text() << viewer.verlauf_text();
  ASSERT_TRUE(viewer.warte_auf("EINGABE fenster=", 60s)) << viewer.verlauf_text() << host.verlauf_text();
  const auto mitte = fenstermitte(viewer_x.display());
  ASSERT_TRUE(mitte);
  client->lesen_fuer(0ms);
  const auto vor_klick = client->verlauf().size();
  ASSERT_EQ(xdotool(viewer_x.display(),
                    {"mousemove", std::to_string(mitte->first), std::to_string(mitte->second), "click", "1"}),
            0);
  ASSERT_TRUE(client->warte_auf("KLICK knopf=1", 10s)) << viewer.verlauf_text() << host.verlauf_text();
  client->lesen_fuer(300ms);
  ASSERT_EQ(client->verlauf().size(), vor_klick + 1) << client->verlauf_text();

  // What the host's client must hear: each character once.
  const std::string vorn = gnome ? "echo delay300-ok > /" : "echo delay300-\xc3\xa4\xc3\xbc-ok > /",
                    hinten = gnome ? "/tmp/Ende" : "/tmp/\xc3\xb6-Ende";
  const auto ab = client->verlauf().size();
  ASSERT_EQ(xdotool(viewer_x.display(), {"type", "--delay", "80", vorn}), 0);
  // The slash's press has arrived when the link stalls and holds its release back.
  ASSERT_EQ(xdotool(viewer_x.display(), {"keydown", "slash"}), 0);
  ASSERT_TRUE(testsupport::warte_bis([&] { return gehoerter_text(*client, ab) == vorn + "/"; }, 20s, 20ms))
      << gehoerter_text(*client, ab) << "\n"
      << host.verlauf_text();
  netz.stauen(1500ms);
  ASSERT_EQ(xdotool(viewer_x.display(), {"keyup", "slash"}), 0);
  ASSERT_EQ(xdotool(viewer_x.display(), {"type", "--delay", "80", hinten}), 0);
  const std::string soll = vorn + "/" + hinten;
  testsupport::warte_bis([&] { return gehoerter_text(*client, ab).size() >= soll.size(); }, 30s, 50ms);
  client->lesen_fuer(500ms);  // and nothing more comes
  EXPECT_EQ(gehoerter_text(*client, ab), soll);
  std::printf("LEITUNG getragen=%llu verloren=%llu\n", static_cast<unsigned long long>(netz.getragen()),
              static_cast<unsigned long long>(netz.verloren()));
#endif
}

INSTANTIATE_TEST_SUITE_P(Tasten, TastenLangsam,
                         ::testing::Values(testsupport::Desktop::x11, testsupport::Desktop::gnome),
                         [](const auto& art) { return art.param == testsupport::Desktop::x11 ? "X11" : "Gnome"; });

}  // namespace

namespace {

// A viewer built on the C interface alone that sends what its keyboard produced for Ctrl+letter:
// the control character (U+0003 for Ctrl+C), with the Control bit or without. An X client on the
// host receives Ctrl+C, as from the application's own window.
TEST(Tasten, SteuerzeichenEinesRohenViewersKommtAlsStrgBuchstabeAn) {
  for (const char* p : {"xev", "stdbuf"})
    if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  testsupport::XServer host_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  const test::TempOrdner ordner{"telvarin-steuerzeichen", {}};
  const auto zugang = ordner / "zugang.json";
  ASSERT_TRUE(test::zugang_schreiben(zugang, ersatzgeheimnis));

  Vermittlung v;
  Aufzeichner host_xev(host_x.display());
  ASSERT_TRUE(host_xev.bereit());
  auto host = test::sitzung(
      {"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart", "0",
       "--zugang-datei", zugang.string()},
      {{"DISPLAY", host_x.display()}, {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"TELVARIN_TRACE", "info"}}, true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  test::warte_bis_angemeldet(v.url(), host_id);
  auto viewer = test::sitzung({"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt",
                               "--zeilen", "--zugangsart", "0", "--geheimnis", std::string(ersatzgeheimnis)},
                              {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}}, true, true);
  ASSERT_TRUE(host.warte_auf("Eingabekanal offen — bereit zur Injektion", 30s))
      << host.verlauf_text() << viewer.verlauf_text();

  constexpr unsigned ctrl = 0x4;
  struct Fall {
    const char* name;
    std::string zeichen;
    int maske;  // as the viewer sends it: Control 2
    Druck soll;
  };
  const Fall faelle[] = {
      {"U+0003 mit Control", "\x03", 2, taste('c', ctrl)},
      {"U+0003 ohne Modifier", "\x03", 0, taste('c', ctrl)},
      {"U+0016", "\x16", 2, taste('v', ctrl)},
      {"U+001A mit Shift", "\x1a", 3, taste('Z', ctrl | 0x1)},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto ab = host_xev.anzahl();
    for (int art : {6, 7})
      ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.5 0.5 -1 " + std::to_string(f.maske) + " " +
                                  f.zeichen + "\n"));
    EXPECT_EQ(host_xev.nach(ab, 1, 5s), std::vector<Druck>{f.soll}) << host.verlauf_text();
  }
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(10s), 0);
}

// Keys typed against the text that arrived, keysym for keysym: how many came more often than typed
// (repeated, or typed where nothing was) and how many never came, by the longest common
// subsequence of the two.
struct Abgleich {
  std::size_t wiederholt = 0, verloren = 0;
};
Abgleich abgleichen(const std::vector<unsigned>& soll, const std::vector<unsigned>& ist) {
  std::vector<std::size_t> vorher(ist.size() + 1, 0), jetzt(ist.size() + 1, 0);
  for (const unsigned s : soll) {
    for (std::size_t j = 0; j < ist.size(); ++j)
      jetzt[j + 1] = s == ist[j] ? vorher[j] + 1 : std::max(vorher[j + 1], jetzt[j]);
    std::swap(vorher, jetzt);
  }
  return {ist.size() - vorher.back(), soll.size() - vorher.back()};
}

// Lines of mixed text as a user types them: words in lower and upper case, digits, punctuation,
// doubled letters, umlauts (spare keys on the host's US layout), each line ended by Return.
std::vector<std::string> zeilen_text(std::size_t zeilen, std::uint32_t saat) {
  static const std::vector<std::string> woerter{
      "Telvarin",    "Zeile",  "Tasten", "kommen",     "genau",           "an",        "Keller",
      "Schiff",      "Mittag", "Apfel",  "\u00e4rger", "gr\u00f6\u00dfe", "\u00fcber", "\u00c4pfel",
      "Stra\u00dfe", "42",     "2026",   "x=7;",       "(a+b)",           "a_b-c",     "100%",
      "#3",          "mail@x", "ja!",    "nein?",      "\"wort\"",        "/tmp/a",    "1,5",
      "zz",          "oooh",   "&",      "'s"};
  std::mt19937 zufall(saat);
  std::uniform_int_distribution<std::size_t> wort(0, woerter.size() - 1), laenge(3, 7);
  std::vector<std::string> out;
  for (std::size_t z = 0; z < zeilen; ++z) {
    std::string zeile;
    for (std::size_t n = laenge(zufall); n > 0; --n) zeile += woerter[wort(zufall)] + (n > 1 ? " " : "");
    out.push_back(zeile);
  }
  return out;
}

// The code points of a UTF-8 text (two-byte sequences at most: what the lines above hold), each
// a keysym of its own on X11 (Latin-1).
std::vector<unsigned> keysyms(const std::string& text) {
  std::vector<unsigned> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
    } else {
      out.push_back(((b & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu));
      ++i;
    }
  }
  return out;
}

// Many lines typed in a viewer session over a link that loses a fifth of the packets each way reach
// an X client on the host's desktop exactly as typed: no character twice, none lost, in order. The
// host and the viewer are session drivers, each on a private X display, in namespaces of their own
// joined by the test's lossy link (the relay beside the host); the viewer's keys go in as its
// window hands them on, each key held for 8 ms (as xdotool types), and every tenth line a key's
// release is held back by a stall of the link, past the host's repeat delay.
TEST(Tasten, HundertZeilenBeiZwanzigProzentVerlustKommenGenauAn) {
  for (const char* p : {"xev", "stdbuf", "xset"})
    if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  if (::geteuid() != 0) GTEST_SKIP() << "Netz-Namensräume brauchen root";
  constexpr double verlust = 0.20;
  // The session is made on a link without loss: a caller that has not answered within two seconds
  // counts as a silent ring, and a fifth of the relay's TCP segments lost holds answers up longer.
  test::LangsameLeitung netz("tvq" + std::to_string(::getpid()), 20ms, 0.0, 11);
  if (!netz.ok()) GTEST_SKIP() << "keine Netz-Namensräume oder kein TUN-Gerät";
  testsupport::XServer host_x, viewer_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  const test::TempOrdner ordner{"telvarin-tastenverlust", {}};
  ASSERT_TRUE(test::zugang_schreiben(ordner / "zugang.json", ersatzgeheimnis));

  Vermittlung v({}, "10.199.2.1", netz.in(netz.a()));
  Aufzeichner host_xev(host_x.display(), false);
  ASSERT_TRUE(host_xev.bereit());
  // A short repeat delay, as some users set it: a release held back longer repeats the key.
  test::Prozess wiederholung({programm("xset"), "r", "rate", "200", "25"}, {{"DISPLAY", host_x.display()}});
  ASSERT_EQ(wiederholung.warten(5s), 0);
  const auto sitzung_in = [&](const std::string& ns, std::vector<std::string> flags,
                              std::map<std::string, std::string> umgebung, bool mit_eingabe) {
    auto argv = netz.in(ns);
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    umgebung.insert({{"XDG_SESSION_TYPE", "x11"},
                     {"WAYLAND_DISPLAY", ""},
                     {"TELVARIN_TRACE", "info"},
                     {"QUANDEL_ZUGANG_DATEI", (ordner / (ns + "-sperre.json")).string()}});
    return Prozess(std::move(argv), std::move(umgebung), true, mit_eingabe);
  };
  auto host = sitzung_in(netz.a(),
                         {"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart",
                          "0", "--zugang-datei", (ordner / "zugang.json").string()},
                         {{"DISPLAY", host_x.display()}, {"QUANDEL_UDP_ADDR", "10.199.2.1:0"}}, false);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 30s)) << host.verlauf_text();
  test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), host_id); });
  auto viewer = sitzung_in(netz.b(),
                           {"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt", "--zeilen",
                            "--fenster", "--zugangsart", "0", "--geheimnis", std::string(ersatzgeheimnis)},
                           {{"DISPLAY", viewer_x.display()}, {"QUANDEL_UDP_ADDR", "10.199.2.2:0"}}, true);
  ASSERT_TRUE(host.warte_auf("Eingabekanal offen — bereit zur Injektion", 60s))
      << host.verlauf_text() << viewer.verlauf_text();
  ASSERT_TRUE(viewer.warte_auf("Eingabekanal offen", 30s)) << viewer.verlauf_text();

  // As the viewer's window sends a key's press (6) or release (7): with Shift where a US keyboard
  // needs it.
  const auto anschlag = [&](const std::string& zeichen, int code, int art) {
    const unsigned c = zeichen.empty() ? 0 : keysyms(zeichen)[0];
    const bool shift = (c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7) ||
                       std::string_view("!\"#$%&()*+:<>?@^_{|}~").find(static_cast<char>(c)) != std::string_view::npos;
    return viewer.eingeben("eingabe " + std::to_string(art) + " 0.5 0.5 " + std::to_string(code) + " " +
                           (shift ? "1 " : "0 ") + zeichen + "\n");
  };
  // The way stands: a first key arrives.
  netz.verlust(verlust);
  ASSERT_TRUE(anschlag("x", -1, 6));
  ASSERT_TRUE(anschlag("x", -1, 7));
  ASSERT_EQ(host_xev.nach(0, 1, 30s), std::vector<Druck>{taste('x')}) << host.verlauf_text();

  constexpr std::size_t zeilen = 100;
  constexpr unsigned return_keysym = 0xff0d;
  const auto text = zeilen_text(zeilen, 5);
  std::vector<unsigned> soll;
  const auto ab = host_xev.anzahl();
  const auto anfang = std::chrono::steady_clock::now();
  for (std::size_t z = 0; z < text.size(); ++z) {
    const auto& zeile = text[z];
    for (std::size_t i = 0; i <= zeile.size();) {
      // Each character's key, then Return.
      const std::size_t n = i == zeile.size() ? 1 : static_cast<unsigned char>(zeile[i]) < 0x80 ? 1 : 2;
      const std::string zeichen = i == zeile.size() ? "" : zeile.substr(i, n);
      const int code = i == zeile.size() ? 36 : -1;
      soll.push_back(i == zeile.size() ? return_keysym : keysyms(zeichen)[0]);
      ASSERT_TRUE(anschlag(zeichen, code, 6));
      // Every tenth line the link stalls for longer than the host's repeat delay, but not as long
      // as a quiet path takes to count as interrupted, once the line's first press has arrived: its
      // release comes late.
      if (z % 10 == 5 && i == 0) {
        host_xev.nach(ab, soll.size(), 5s);
        netz.stauen(500ms);
      }
      std::this_thread::sleep_for(8ms);
      ASSERT_TRUE(anschlag(zeichen, code, 7));
      i += n;
    }
  }
  // Everything typed has come, or nothing more came for a while.
  std::vector<Druck> gehoert;
  for (auto zuletzt = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - zuletzt < 10s;) {
    auto neu = host_xev.nach(ab, soll.size(), 1s);
    if (neu.size() != gehoert.size()) zuletzt = std::chrono::steady_clock::now();
    gehoert = std::move(neu);
    if (gehoert.size() >= soll.size()) break;
  }
  const auto dauer = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
  std::vector<unsigned> ist;
  for (const auto& d : gehoert) ist.push_back(static_cast<unsigned>(std::stoul(d.was.substr(6), nullptr, 16)));
  const auto a = abgleichen(soll, ist);
  std::printf("TASTEN-VERLUST verlust=%.0f%% zeilen=%zu tasten=%zu wiederholt=%zu verloren=%zu dauer_s=%.1f\n",
              verlust * 100, zeilen, soll.size(), a.wiederholt, a.verloren, dauer);
  std::printf("LEITUNG getragen=%llu verloren=%llu\n", static_cast<unsigned long long>(netz.getragen()),
              static_cast<unsigned long long>(netz.verloren()));
  // The first line that differs, as typed and as heard.
  const auto zeile_ab = [](const std::vector<unsigned>& k, std::size_t bis) {
    std::string t;
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (i >= bis && k[i] == return_keysym) break;
      if (k[i] == return_keysym)
        t.clear();
      else if (k[i] < 0x80)
        t += static_cast<char>(k[i]);
      else
        t += {static_cast<char>(0xc0 | (k[i] >> 6)), static_cast<char>(0x80 | (k[i] & 0x3f))};
    }
    return t;
  };
  const auto abweichung =
      static_cast<std::size_t>(std::mismatch(soll.begin(), soll.end(), ist.begin(), ist.end()).first - soll.begin());
  const auto beleg = "getippt: " + zeile_ab(soll, abweichung) + "\ngehört:  " + zeile_ab(ist, abweichung);
  EXPECT_EQ(a.wiederholt, 0u) << beleg;
  EXPECT_EQ(a.verloren, 0u) << beleg;
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(10s), 0);
}

}  // namespace
