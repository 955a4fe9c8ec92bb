// Relay soak: the relay process with many registered idle connections (each answering the relay's
// pings) while sessions come and go at a steady rate, each with the signalling of a real session
// (ring, offer, PAKE steps, answer, candidates). Prints the relay's resident memory per idle
// connection and the delivery latency of the sessions' messages (p50, p99, max).
//
//   bench_vermittlung [--verbindungen 10000] [--sitzungen-pro-minute 1000] [--dauer-s 60]
#include "prozesstabelle.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "vermittlung_last.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace quandel;
using Uhr = std::chrono::steady_clock;
using testsupport::status_kb;
using namespace vermittlungslast;

struct Stand {
  std::atomic<std::size_t> angemeldet{0};
  std::atomic<std::size_t> fehler{0};
  std::atomic<std::size_t> sitzungen{0};
  std::vector<double> latenzen_ms;  // only touched on the one thread
  bool ende = false;
};

// An idle registered client: it reads (and so answers pings) until the end.
asio::awaitable<void> ruhender(std::string url, std::size_t n, Stand& s) {
  auto v = co_await ws::Verbindung::aufbauen(url, ohne_ping());
  bool da = v.has_value();
  if (da) da = co_await anmelden(*v, nummer(n));
  if (!da) {
    ++s.fehler;
    co_return;
  }
  ++s.angemeldet;
  while (!s.ende) {
    auto m = co_await v->lesen();
    if (!m || m->art != ws::Nachricht::Art::text) break;
  }
}

std::string mit_zeit(std::size_t groesse) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Uhr::now().time_since_epoch()).count();
  auto t = fmt::format("{};", ns);
  t.resize(std::max(groesse, t.size()), 'x');
  return t;
}

asio::awaitable<bool> empfangen(ws::Verbindung& v, Stand& s) {
  auto m = co_await v.lesen();
  if (!m || m->art != ws::Nachricht::Art::text) co_return false;
  const auto sig = signal::lesen(m->text);
  if (!sig) co_return false;
  const auto* ice = std::get_if<signal::Signal::Ice>(&sig->wert);
  const auto* text = ice ? ice->payload.as_string() : nullptr;
  if (text == nullptr) co_return false;
  const auto ns = std::stoll(text->substr(0, text->find(';')));
  const auto jetzt = std::chrono::duration_cast<std::chrono::nanoseconds>(Uhr::now().time_since_epoch()).count();
  s.latenzen_ms.push_back(static_cast<double>(jetzt - ns) / 1e6);
  co_return true;
}

// One session's signalling between a viewer and a host, each on a fresh connection.
asio::awaitable<void> sitzung(std::string url, std::size_t k, Stand& s) {
  auto viewer = co_await ws::Verbindung::aufbauen(url, ohne_ping());
  auto host = co_await ws::Verbindung::aufbauen(url, ohne_ping());
  const auto vid = nummer(500000000 + 2 * k), hid = nummer(500000001 + 2 * k);
  // One co_await per statement: GCC 12 mixes up coroutine frames in short-circuit chains of them.
  bool da = viewer && host;
  if (da) da = co_await anmelden(*host, hid);
  if (da) da = co_await anmelden(*viewer, vid);
  if (!da) {
    if (s.fehler++ < 5)
      std::fprintf(stderr, "Sitzung %zu: Anmeldung gescheitert: %s\n", k,
                   !viewer ? viewer.error().meldung.c_str()
                   : !host ? host.error().meldung.c_str()
                           : "kein Echo");
    co_return;
  }
  // Who sends how much, in order: ring, offer, the PAKE steps, answer, candidates both ways.
  struct Schritt {
    bool vom_viewer;
    std::size_t bytes;
  };
  static const Schritt schritte[] = {{true, 100},  {false, 3000}, {false, 200}, {true, 200}, {false, 200},
                                     {true, 3000}, {true, 250},   {false, 250}, {true, 250}, {false, 250},
                                     {true, 250},  {false, 250},  {true, 200}};
  for (const auto& st : schritte) {
    auto& von = st.vom_viewer ? *viewer : *host;
    auto& an = st.vom_viewer ? *host : *viewer;
    const auto& ziel = st.vom_viewer ? hid : vid;
    const auto& quelle = st.vom_viewer ? vid : hid;
    const auto text =
        signal::schreiben(signal::Signal{signal::Signal::Ice{ziel, quelle, basis::json::Value(mit_zeit(st.bytes))}});
    bool gut = (co_await von.senden(text)).has_value();
    if (gut) gut = co_await empfangen(an, s);
    if (!gut) {
      if (s.fehler++ < 5) std::fprintf(stderr, "Sitzung %zu: Nachricht nicht zugestellt\n", k);
      co_return;
    }
  }
  ++s.sitzungen;
  viewer->abbrechen();
  host->abbrechen();
}

double quantil(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

struct Soak {
  std::string url;
  pid_t relais;
  std::size_t vorher_kb, verbindungen, pro_minute, dauer_s;
};

asio::awaitable<void> ablauf(asio::io_context& io, Soak p, Stand& s) {
  const auto& url = p.url;
  const auto verbindungen = p.verbindungen, pro_minute = p.pro_minute, dauer_s = p.dauer_s, vorher_kb = p.vorher_kb;
  asio::steady_timer uhr(io);
  // Idle connections in batches, so the listen backlog never overflows.
  for (std::size_t n = 0; n < verbindungen; ++n) {
    asio::co_spawn(io, ruhender(url, n, s), asio::detached);
    if (n % 200 == 199) {
      while (s.angemeldet + s.fehler < n + 1) {
        uhr.expires_after(std::chrono::milliseconds(5));
        co_await uhr.async_wait(asio::use_awaitable);
      }
    }
  }
  while (s.angemeldet + s.fehler < verbindungen) {
    uhr.expires_after(std::chrono::milliseconds(5));
    co_await uhr.async_wait(asio::use_awaitable);
  }
  const auto nachher_kb = status_kb(p.relais, "VmRSS");
  fmt::print(
      "VERMITTLUNG-SOAK verbindungen={} angemeldet={} rss_vorher_kb={} rss_nachher_kb={} "
      "kb_pro_verbindung={:.2f}\n",
      verbindungen, s.angemeldet.load(), vorher_kb, nachher_kb,
      static_cast<double>(nachher_kb - std::min(nachher_kb, vorher_kb)) /
          static_cast<double>(std::max<std::size_t>(1, s.angemeldet)));
  std::fflush(stdout);
  // Sessions at a steady rate while the idle connections stay.
  const auto abstand = std::chrono::microseconds(60'000'000 / std::max<std::size_t>(1, pro_minute));
  const auto ende = Uhr::now() + std::chrono::seconds(dauer_s);
  std::size_t k = 0;
  for (auto naechste = Uhr::now(); naechste < ende; naechste += abstand) {
    uhr.expires_at(naechste);
    co_await uhr.async_wait(asio::use_awaitable);
    asio::co_spawn(io, sitzung(url, k++, s), asio::detached);
  }
  uhr.expires_after(std::chrono::seconds(2));
  co_await uhr.async_wait(asio::use_awaitable);
  fmt::print(
      "VERMITTLUNG-SOAK sitzungen={}/{} nachrichten={} fehler={} latenz_p50_ms={:.2f} "
      "latenz_p99_ms={:.2f} latenz_max_ms={:.2f} rss_ende_kb={}\n",
      s.sitzungen.load(), k, s.latenzen_ms.size(), s.fehler.load(), quantil(s.latenzen_ms, 0.5),
      quantil(s.latenzen_ms, 0.99), quantil(s.latenzen_ms, 1.0), status_kb(p.relais, "VmRSS"));
  std::fflush(stdout);
  s.ende = true;
  io.stop();
}

}  // namespace

int main(int argc, char** argv) try {
  std::size_t verbindungen = 10000, pro_minute = 1000, dauer_s = 60;
  vermittlungslast::zahlen_lesen(
      argc, argv,
      {{"--verbindungen", &verbindungen}, {"--sitzungen-pro-minute", &pro_minute}, {"--dauer-s", &dauer_s}});
  const vermittlungslast::Relais relais(verbindungen + 200, {});
  asio::io_context io(1);
  Stand s;
  asio::co_spawn(
      io,
      ablauf(io, Soak{relais.url(), relais.pid(), status_kb(relais.pid(), "VmRSS"), verbindungen, pro_minute, dauer_s},
             s),
      asio::detached);
  io.run();
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_vermittlung: %s\n", e.what());
  return 1;
}
