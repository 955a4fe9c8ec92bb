// Relay capacity: what one relay process does per second of its one thread's CPU time. Four kinds
// of work, each run alone for a few seconds by many clients at once on 127.0.0.1 (the relay's
// bounds per network and per sender raised so that they do not bind): connections opened and
// closed, registrations without and with proof of a device key, and rings between registered
// pairs; then the relay's resident memory per idle registered connection. The rate per core is the
// work done divided by the relay's CPU time meanwhile (/proc/PID/stat), so a loaded machine shows
// the same figure, only reached more slowly.
//
//   bench_vermittlung_kapazitaet [--dauer-s 5] [--gleichzeitig 64] [--ruhende 5000]
#include "prozesstabelle.hpp"
#include "basis/openssl.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "vermittlung_last.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace quandel;
using Uhr = std::chrono::steady_clock;
using testsupport::cpu_sekunden;
using testsupport::status_kb;
using namespace vermittlungslast;

struct Lauf {
  std::string url;
  Uhr::time_point ende;
  std::atomic<std::size_t> erledigt{0};
  std::atomic<std::size_t> fehler{0};
};

// One round of a client loop of a kind of work: how many units it did (none: it failed).
using Arbeit = std::function<asio::awaitable<std::size_t>(Lauf&, std::size_t schleife)>;

asio::awaitable<void> schleife(Lauf& l, std::size_t nr, Arbeit arbeit) {
  while (Uhr::now() < l.ende) {
    const auto n = co_await arbeit(l, nr);
    l.erledigt += n;
    if (n == 0) ++l.fehler;
  }
}

// Runs the work in `gleichzeitig` loops on four client threads for dauer; prints its rate per
// second of the relay's CPU time.
void messen(const char* name, const std::string& url, pid_t relais, std::size_t gleichzeitig,
            std::chrono::seconds dauer, const Arbeit& arbeit) {
  Lauf l;
  l.url = url;
  l.ende = Uhr::now() + dauer;
  const double cpu_vorher = cpu_sekunden(relais);
  const auto beginn = Uhr::now();
  std::vector<std::thread> faeden;
  for (std::size_t t = 0; t < 4; ++t) {
    faeden.emplace_back([&, t] {
      asio::io_context io(1);
      for (std::size_t i = t; i < gleichzeitig; i += 4) asio::co_spawn(io, schleife(l, i, arbeit), asio::detached);
      io.run();
    });
  }
  for (auto& f : faeden) f.join();
  const double cpu = cpu_sekunden(relais) - cpu_vorher;
  const double wand = std::chrono::duration<double>(Uhr::now() - beginn).count();
  fmt::print(
      "VERMITTLUNG-KAPAZITAET art={} erledigt={} fehler={} sekunden={:.1f} relais_cpu_s={:.2f} "
      "pro_s={:.0f} pro_kern_s={:.0f}\n",
      name, l.erledigt.load(), l.fehler.load(), wand, cpu, static_cast<double>(l.erledigt) / wand,
      static_cast<double>(l.erledigt) / std::max(cpu, 1e-3));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) try {
  std::size_t dauer_s = 5, gleichzeitig = 64, ruhende = 5000;
  vermittlungslast::zahlen_lesen(argc, argv,
                                 {{"--dauer-s", &dauer_s}, {"--gleichzeitig", &gleichzeitig}, {"--ruhende", &ruhende}});
  // The bounds per network, for all proofs and per sender are lifted too.
  const vermittlungslast::Relais relais(ruhende + gleichzeitig * 2 + 200,
                                        {"--nachweise-je-netz", "1000000", "--nachweise-gesamt", "0", "--absender-rate",
                                         "100000000", "--max-absender", "100000000"});
  const auto& url = relais.url();
  const auto dauer = std::chrono::seconds(dauer_s);
  const basis::PkeyGriff geraet(EVP_EC_gen("P-256"));

  messen("verbindungen", url, relais.pid(), gleichzeitig, dauer,
         [](Lauf& l, std::size_t) -> asio::awaitable<std::size_t> {
           auto v = co_await ws::Verbindung::aufbauen(l.url, ohne_ping());
           if (!v) co_return 0;
           v->abbrechen();
           co_return 1;
         });
  for (const bool mit_nachweis : {false, true}) {
    messen(mit_nachweis ? "anmeldungen_mit_nachweis" : "anmeldungen", url, relais.pid(), gleichzeitig, dauer,
           [&](Lauf& l, std::size_t nr) -> asio::awaitable<std::size_t> {
             auto v = co_await ws::Verbindung::aufbauen(l.url, ohne_ping());
             if (!v) co_return 0;
             // One number per loop: the key proves it again and again, as a device does at each connection.
             const bool gut = co_await anmelden(*v, nummer(nr), mit_nachweis ? geraet.get() : nullptr);
             v->abbrechen();
             co_return gut ? 1 : 0;
           });
  }
  // Rings: each loop is a registered caller and host for the whole run; the caller rings, the
  // host reads the ring, again and again.
  messen("klingeln", url, relais.pid(), gleichzeitig, dauer,
         [](Lauf& l, std::size_t nr) -> asio::awaitable<std::size_t> {
           auto anrufer = co_await ws::Verbindung::aufbauen(l.url, ohne_ping());
           auto host = co_await ws::Verbindung::aufbauen(l.url, ohne_ping());
           if (!anrufer || !host) co_return 0;
           const auto aid = nummer(200000000 + 2 * nr), hid = nummer(200000001 + 2 * nr);
           bool da = co_await anmelden(*host, hid, nullptr);
           if (da) da = co_await anmelden(*anrufer, aid, nullptr);
           if (!da) co_return 0;
           const auto ring =
               signal::schreiben(signal::Signal{signal::Signal::Klingel{hid, aid, "einmal", basis::json::Value()}});
           std::size_t n = 0;
           while (Uhr::now() < l.ende) {
             if (!co_await anrufer->senden(ring)) break;
             if (!co_await antwort(*host)) break;
             ++n;
           }
           anrufer->abbrechen();
           host->abbrechen();
           co_return n;
         });
  // Memory: idle registered connections, in batches so that the listen backlog never overflows.
  {
    const auto vorher_kb = status_kb(relais.pid(), "VmRSS");
    asio::io_context io(1);
    std::atomic<std::size_t> angemeldet{0}, gescheitert{0};
    std::vector<std::optional<ws::Verbindung>> gehalten(ruhende);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          for (std::size_t n = 0; n < ruhende; ++n) {
            auto v = co_await ws::Verbindung::aufbauen(url, ohne_ping());
            bool da = v.has_value();
            if (da) da = co_await anmelden(*v, nummer(300000000 + n), nullptr);
            if (da) {
              ++angemeldet;
              gehalten[n].emplace(std::move(*v));
            } else {
              ++gescheitert;
            }
          }
        },
        asio::detached);
    io.run();
    const auto nachher_kb = status_kb(relais.pid(), "VmRSS");
    fmt::print(
        "VERMITTLUNG-KAPAZITAET art=speicher ruhende={} gescheitert={} rss_vorher_kb={} rss_nachher_kb={} "
        "kb_pro_verbindung={:.2f}\n",
        angemeldet.load(), gescheitert.load(), vorher_kb, nachher_kb,
        static_cast<double>(nachher_kb - std::min(nachher_kb, vorher_kb)) /
            static_cast<double>(std::max<std::size_t>(1, angemeldet)));
    for (auto& v : gehalten)
      if (v) v->abbrechen();
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_vermittlung_kapazitaet: %s\n", e.what());
  return 1;
}
