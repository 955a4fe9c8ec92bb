#pragma once
// The relay and the session driver as child processes of a tools test.
#include "koroutine_lauf.hpp"
#include "prozess.hpp"
#include "prozesstabelle.hpp"
#include "basis/normierung.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "warten.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <optional>
#include <vector>

namespace test {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using namespace quandel;

class Vermittlung {
 public:
  // vorsatz: a command the relay runs under (a network namespace's "ip netns exec NS").
  explicit Vermittlung(std::vector<std::string> zusatz = {}, std::string adresse = "127.0.0.1",
                       std::vector<std::string> vorsatz = {})
      : adresse_(std::move(adresse)) {
    std::vector<std::string> argv = std::move(vorsatz);
    for (const auto& a : {std::string(VERMITTLUNG_PROGRAMM), std::string("--adresse"), adresse_, std::string("--port"),
                          std::string("0")})
      argv.push_back(a);
    argv.insert(argv.end(), zusatz.begin(), zusatz.end());
    prozess_ = std::make_unique<Prozess>(argv);
    // A loaded machine running sanitizer builds may take seconds to start a process.
    const auto zeile = prozess_->zeile(30s);
    const auto erwartet = "VERMITTLUNG adresse=" + adresse_ + " port=";
    if (!zeile || !zeile->starts_with(erwartet))
      throw std::runtime_error("vermittlung meldet keinen Port: " + zeile.value_or("<nichts>"));
    port_ = std::stoi(zeile->substr(erwartet.size()));
  }
  int port() const { return port_; }
  std::string url(const char* schema = "ws") const { return url(schema, adresse_.c_str()); }
  std::string url(const char* schema, const char* host) const {
    return std::string(schema) + "://" + host + ":" + std::to_string(port_) + "/ws";
  }
  Prozess& prozess() { return *prozess_; }

 private:
  std::string adresse_;
  std::unique_ptr<Prozess> prozess_;
  int port_ = 0;
};

using testsupport::status_kb;

// This test program's folder of access files, removed when the program ends.
inline const std::filesystem::path& zugangsordner() {
  struct Ordner {
    std::filesystem::path pfad =
        std::filesystem::temp_directory_path() / ("telvarin-zugang-" + std::to_string(getpid()));
    ~Ordner() {
      std::error_code egal;
      std::filesystem::remove_all(pfad, egal);
    }
  };
  static const Ordner ordner;
  return ordner.pfad;
}

// Each session process gets an access-file path of its own (a --zugang-datei flag still wins): the
// lockout file beside it would otherwise lock the hosts of tests running at the same time. A process
// not started in a Wayland desktop's environment (which names XDG_SESSION_TYPE) is a program of an
// X11 session, whatever session the tests themselves run in.
inline Prozess sitzung(std::vector<std::string> flags, std::map<std::string, std::string> umgebung = {},
                       bool mit_stderr = false, bool mit_eingabe = false) {
  static std::atomic<int> nummer{0};
  if (umgebung.try_emplace("XDG_SESSION_TYPE", "x11").second) umgebung.try_emplace("WAYLAND_DISPLAY", "");
  if (!umgebung.count("QUANDEL_ZUGANG_DATEI"))
    umgebung["QUANDEL_ZUGANG_DATEI"] = (zugangsordner() / ("zugang-" + std::to_string(++nummer) + ".json")).string();
  flags.insert(flags.begin(), SITZUNG_PROGRAMM);
  return Prozess(std::move(flags), std::move(umgebung), mit_stderr, mit_eingabe);
}

// A host waiting for a ring under 111222333.
inline std::vector<std::string> wartender_host(const std::string& url, std::vector<std::string> zugang) {
  std::vector<std::string> f{"--eigene-id", "111222333", "--url", url, "--host", "--wartet", "--zeilen"};
  f.insert(f.end(), zugang.begin(), zugang.end());
  return f;
}

// A viewer 444 555 666 ringing 111222333 with a one-time code.
inline std::vector<std::string> klingelnder_viewer(const std::string& url) {
  return {"--eigene-id", "444 555 666",  "--ziel-id", "111222333",   "--url",   url,
          "--klingelt",  "--zugangsart", "1",         "--geheimnis", "AbCd2345"};
}

// A test client of the relay, driven step by step from the test thread.
class Client {
 public:
  explicit Client(const std::string& url, ws::Optionen optionen = {}) {
    auto v = lauf(ws::Verbindung::aufbauen(url, optionen));
    if (!v) throw std::runtime_error(v.error().meldung);
    verbindung_.emplace(std::move(*v));
  }
  void senden(const signal::Signal& s) { senden_roh(signal::schreiben(s)); }
  void senden_roh(std::string text) {
    auto r = lauf(verbindung_->senden(text));
    ASSERT_TRUE(r.has_value()) << r.error().meldung << " bei " << text.substr(0, 80);
  }
  // For a client that expects the relay to stop reading it or to cut it off.
  Ergebnis<> senden_versuchen(std::string text) { return lauf(verbindung_->senden(std::move(text))); }
  Ergebnis<ws::Nachricht> lesen() { return lauf(verbindung_->lesen()); }
  signal::Signal lesen_signal() {
    auto n = lesen();
    if (!n || n->art != ws::Nachricht::Art::text) throw std::runtime_error("keine Textnachricht");
    return signal::lesen(n->text).value();
  }
  // The next message if it comes within frist; when none does, the connection is cut (the client
  // is done with).
  std::optional<signal::Signal> lesen_signal_bis(std::chrono::milliseconds frist) {
    auto uhr = std::make_shared<asio::steady_timer>(io_, frist);
    uhr->async_wait([uhr, v = *verbindung_](boost::system::error_code e) mutable {
      if (!e) v.abbrechen();
    });
    auto n = lesen();
    uhr->cancel();
    if (!n || n->art != ws::Nachricht::Art::text) return std::nullopt;
    return signal::lesen(n->text).value();
  }

 private:
  template <class T>
  T lauf(asio::awaitable<T> a) {
    return testsupport::koroutine_laufen(io_, std::move(a));
  }
  asio::io_context io_;
  std::optional<ws::Verbindung> verbindung_;
};

// Registers and waits until the relay has the registration: a message to oneself comes back.
// The relay writes the registered number, separators gone, as "from".
inline void anmelden(Client& c, const std::string& id) {
  c.senden(signal::Signal{signal::Signal::Register{id}});
  c.senden(signal::Signal{signal::Signal::Ice{id, id, basis::json::Value()}});
  ASSERT_EQ(c.lesen_signal(), (signal::Signal{signal::Signal::Ice{
                                  id, basis::normierung::geraetenummer(id).value_or("?"), basis::json::Value()}}));
}

// Whether the relay has a connection under id: a probe sends to the id and then to itself, and its
// own message comes back first only when the id is known (or when the relay, past the answers it
// gives a network, stays silent: callers probe no faster than it answers).
inline bool ist_angemeldet(const std::string& url, const std::string& id) {
  Client probe(url);
  const std::string selbst = "999000999";
  anmelden(probe, selbst);
  probe.senden(signal::Signal{signal::Signal::Ice{id, selbst, basis::json::Value()}});
  probe.senden(signal::Signal{signal::Signal::Ice{selbst, selbst, basis::json::Value()}});
  return std::holds_alternative<signal::Signal::Ice>(probe.lesen_signal().wert);
}

// A session only queues its Register, so its "wartet" can come before the relay has it.
inline void warte_bis_angemeldet(const std::string& url, const std::string& id) {
  // Each probe of a number not yet registered takes one of the answers the relay gives a network a
  // second; probes more often than it gives them would read its silence as a registration.
  const bool angemeldet = testsupport::warte_bis([&] { return ist_angemeldet(url, id); }, 10s, 200ms);
  if (!angemeldet) FAIL() << id << " meldet sich nicht an";
}

}  // namespace test
