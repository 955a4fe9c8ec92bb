// The desktop application as a user meets it on a private X server: one instance per display (a
// second start brings the first one's window back and ends), closing the window without a status
// area ends the program, and the shortcuts work in every window, whose titles carry no suffix.
#include "prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"
#include "basis/xcb.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;

namespace {

using Verbindung = basis::XcbVerbindung;
template <typename T>
using Antwort = basis::XcbAntwort<T>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Antwort<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The X server as the test sees it: the top-level windows with their titles and map states.
class Anzeige {
 public:
  Anzeige() : c_(xcb_connect(testsupport::xvfb_display().c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data->root;
    name_ = atom(c_.get(), "_NET_WM_NAME");
    utf8_ = atom(c_.get(), "UTF8_STRING");
  }

  // The top-level windows whose title is exactly titel, mapped or not.
  std::vector<xcb_window_t> fenster(const std::string& titel) {
    std::vector<xcb_window_t> treffer;
    Antwort<xcb_query_tree_reply_t> baum(xcb_query_tree_reply(c_.get(), xcb_query_tree(c_.get(), root_), nullptr));
    if (!baum) return treffer;
    const xcb_window_t* kinder = xcb_query_tree_children(baum.get());
    for (int i = 0; i < xcb_query_tree_children_length(baum.get()); ++i) {
      if (titel_von(kinder[i]) == titel) treffer.push_back(kinder[i]);
    }
    return treffer;
  }
  std::string titel_von(xcb_window_t w) {
    Antwort<xcb_get_property_reply_t> p(
        xcb_get_property_reply(c_.get(), xcb_get_property(c_.get(), 0, w, name_, utf8_, 0, 256), nullptr));
    if (!p) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(p.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(p.get())));
  }
  bool sichtbar(xcb_window_t w) {
    Antwort<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_.get(), xcb_get_window_attributes(c_.get(), w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // Waits until a window with that title is shown; none at the limit.
  std::optional<xcb_window_t> warte_auf_sichtbar(const std::string& titel, std::chrono::milliseconds frist) {
    return testsupport::warte_bis(
        [&]() -> std::optional<xcb_window_t> {
          for (const xcb_window_t w : fenster(titel)) {
            if (sichtbar(w)) return w;
          }
          return std::nullopt;
        },
        frist, 50ms);
  }
  bool warte_auf_versteckt(xcb_window_t w, std::chrono::milliseconds frist) {
    return testsupport::warte_bis([&] { return !sichtbar(w); }, frist, 50ms);
  }
  // Waits until a status area (a tray host) owns its selection on screen 0.
  bool warte_auf_statusbereich(std::chrono::milliseconds frist) {
    const xcb_atom_t auswahl = atom(c_.get(), "_NET_SYSTEM_TRAY_S0");
    return testsupport::warte_bis(
        [&] {
          Antwort<xcb_get_selection_owner_reply_t> r(
              xcb_get_selection_owner_reply(c_.get(), xcb_get_selection_owner(c_.get(), auswahl), nullptr));
          return r && r->owner != XCB_NONE;
        },
        frist, 50ms);
  }
  // What a window manager sends when the user closes the window.
  void schliessen(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = atom(c_.get(), "WM_PROTOCOLS");
    e.data.data32[0] = atom(c_.get(), "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_.get(), 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_.get());
  }

 private:
  Verbindung c_;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t name_ = XCB_NONE, utf8_ = XCB_NONE;
};

// One user's home and runtime folder, with settings that reach nothing outside.
struct Benutzer {
  std::filesystem::path wurzel;
  Benutzer() {
    char muster[] = "/tmp/telvarin-anwendung-XXXXXX";
    wurzel = mkdtemp(muster);
    std::filesystem::create_directories(wurzel / "home/.config/Telvarin");
    std::filesystem::create_directories(wurzel / "run");
    std::filesystem::create_directories(wurzel / "tmp");
    chmod((wurzel / "run").c_str(), 0700);
    std::ofstream(wurzel / "home/.config/Telvarin/org.telvarin.Telvarin.ini")
        << "[General]\nnetz.vermittlung=ws://127.0.0.1:9/ws\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n";
  }
  ~Benutzer() { std::filesystem::remove_all(wurzel); }
  // laufzeit: the session's runtime folder; empty: a start outside a desktop login that sets none.
  Prozess starten(std::optional<std::string> laufzeit = std::nullopt, std::vector<std::string> argumente = {}) const {
    argumente.insert(argumente.begin(), TELVARIN_PROGRAMM);
    return Prozess(std::move(argumente),
                   {{"HOME", (wurzel / "home").string()},
                    {"XDG_RUNTIME_DIR", laufzeit.value_or((wurzel / "run").string())},
                    {"TMPDIR", (wurzel / "tmp").string()},
                    {"DISPLAY", testsupport::xvfb_display()},
                    {"TELVARIN_OHNE_SCHLUESSELBUND", "1"},
                    {"QT_QPA_PLATFORM", "xcb"}},
                   true);
  }
};

// Runs a short command (xdotool) against the test's display and waits for it.
void befehl(std::vector<std::string> argv) {
  Prozess p(std::move(argv), {{"DISPLAY", testsupport::xvfb_display()}});
  ASSERT_EQ(p.warten(5s), 0);
}

void tasten(xcb_window_t fenster, const std::string& kuerzel) {
  befehl({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(fenster)});
  befehl({"/usr/bin/xdotool", "key", kuerzel});
}

TEST(Anwendung, EinZweiterStartHoltDasErsteFensterZurueckUndEndet) {
  REQUIRE_XVFB();
  // A status area, so that closing only hides the window.
  Prozess statusbereich({"/usr/bin/trayer"}, {{"DISPLAY", testsupport::xvfb_display()}});
  Anzeige x;
  ASSERT_TRUE(x.warte_auf_statusbereich(10s));
  Benutzer b;
  auto erste = b.starten();
  ASSERT_TRUE(erste.warte_auf("INSTANZ allein=ja", 10s));
  const auto fenster = x.warte_auf_sichtbar("Telvarin", 10s);
  ASSERT_TRUE(fenster);
  x.schliessen(*fenster);
  ASSERT_TRUE(x.warte_auf_versteckt(*fenster, 5s));

  auto zweite = b.starten();
  EXPECT_EQ(zweite.warten(10s), 0);
  EXPECT_TRUE(zweite.warte_auf("INSTANZ weitergereicht", 1s));
  EXPECT_TRUE(erste.warte_auf("INSTANZ nach_vorn", 5s));
  EXPECT_TRUE(x.warte_auf_sichtbar("Telvarin", 5s));
  EXPECT_FALSE(erste.warten(0ms)) << "the first instance still runs";
}

// Without a status area nothing could bring a hidden window back: even the windowless start at
// login shows the window, and closing it ends the program.
TEST(Anwendung, OhneStatusbereichZeigtSichDasFensterUndSchliessenBeendetDasProgramm) {
  REQUIRE_XVFB();
  Anzeige x;
  Benutzer b;
  for (const auto& argumente : {std::vector<std::string>{}, std::vector<std::string>{"--anmeldestart"}}) {
    SCOPED_TRACE(argumente.empty() ? "plain start" : "login start");
    auto p = b.starten(std::nullopt, argumente);
    const auto fenster = x.warte_auf_sichtbar("Telvarin", 15s);
    ASSERT_TRUE(fenster);
    x.schliessen(*fenster);
    EXPECT_EQ(p.warten(10s), 0);
  }
}

TEST(Anwendung, KuerzelWirkenInJedemFensterUndTitelTragenKeinenZusatz) {
  REQUIRE_XVFB();
  Anzeige x;
  Benutzer b;
  auto p = b.starten();
  const auto haupt = x.warte_auf_sichtbar("Telvarin", 15s);
  ASSERT_TRUE(haupt);
  befehl({"/usr/bin/xdotool", "mousemove", "1900", "1060"});
  tasten(*haupt, "ctrl+l");
  const auto protokoll = x.warte_auf_sichtbar("Protokoll", 5s);
  ASSERT_TRUE(protokoll) << "Ctrl+L in the main window";
  tasten(*protokoll, "ctrl+comma");
  const auto einstellungen = x.warte_auf_sichtbar("Netz und Vermittlung", 5s);
  ASSERT_TRUE(einstellungen) << "Ctrl+, in the log window";
  tasten(*einstellungen, "ctrl+q");
  EXPECT_EQ(p.warten(10s), 0) << "Ctrl+Q in the settings window";
}

// Nothing at start-up that a user cannot act on: no guessed runtime folder, no bare status number.
TEST(Anwendung, StartetOhneLaermAuchAusserhalbEinerDesktopAnmeldung) {
  REQUIRE_XVFB();
  Anzeige x;
  Benutzer b;
  auto p = b.starten("");
  ASSERT_TRUE(x.warte_auf_sichtbar("Telvarin", 15s));
  ASSERT_TRUE(p.warte_auf("MENUELEISTE symbol=an", 5s));
  for (const auto& z : p.verlauf()) {
    EXPECT_EQ(z.find("QStandardPaths"), std::string::npos) << z;
    EXPECT_EQ(z.find("grund=-"), std::string::npos) << z;
  }
  // The single-instance socket went to the private folder Qt now uses too.
  EXPECT_TRUE(std::filesystem::exists(b.wurzel / "tmp" / ("telvarin-" + std::to_string(getuid()))));
}

}  // namespace
