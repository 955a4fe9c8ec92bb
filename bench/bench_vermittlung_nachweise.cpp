// The relay under a flood of key proofs from many networks: `gleichzeitig` connections send
// registrations with a new key and a signature that does not fit as fast as the relay answers (each
// other one costs it a verification), with the bounds per connection and per network lifted, as
// if each came from a network of its own. Meanwhile a device whose key the relay knows connects
// anew four times a second and registers with proof. Run once without the relay's bound for all
// proofs and once with --nachweise-gesamt (default: the relay's, 500): prints the relay's CPU share (its CPU
// time over the wall time), the proofs it verified a second and how long the known device took.
//
//   bench_vermittlung_nachweise [--dauer-s 5] [--gleichzeitig 64] [--nachweise-gesamt 500]
#include "prozesstabelle.hpp"
#include "basis/openssl.hpp"
#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "vermittlung_last.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace quandel;
using Uhr = std::chrono::steady_clock;
using testsupport::cpu_sekunden;
using namespace vermittlungslast;

struct Flut {
  std::string url;
  Uhr::time_point ende;
  std::atomic<std::size_t> geprueft{0};    // answered "nachweis_ungueltig": verified
  std::atomic<std::size_t> abgewiesen{0};  // refused unverified
};

asio::awaitable<void> flutschleife(Flut& f, std::string text) {
  while (Uhr::now() < f.ende) {
    auto v = co_await ws::Verbindung::aufbauen(f.url, ohne_ping());
    if (!v) continue;
    while (Uhr::now() < f.ende) {
      if (!co_await v->senden(text)) break;
      auto n = co_await v->lesen();
      if (!n || n->art != ws::Nachricht::Art::text) break;
      if (n->text.find("nachweis_ungueltig") != std::string::npos) ++f.geprueft;
      if (n->text.find("vermittlung_ueberlastet") != std::string::npos) ++f.abgewiesen;
    }
    v->abbrechen();
  }
}

// The known device: connects and registers with proof until the end; the time each took, in ms
// (a failed one counts as the whole wait it had).
asio::awaitable<void> bekannter(const std::string& url, Uhr::time_point ende, EVP_PKEY* geraet,
                                std::vector<double>& dauer, std::size_t& fehler) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  while (Uhr::now() < ende) {
    const auto beginn = Uhr::now();
    auto v = co_await ws::Verbindung::aufbauen(url, ohne_ping());
    const bool gut = v && co_await anmelden(*v, nummer(999), geraet);
    if (v) v->abbrechen();
    dauer.push_back(std::chrono::duration<double, std::milli>(Uhr::now() - beginn).count());
    fehler += gut ? 0 : 1;
    t.expires_after(std::chrono::milliseconds(250));
    co_await t.async_wait(asio::use_awaitable);
  }
}

void lauf(std::size_t budget, std::size_t gleichzeitig, std::chrono::seconds dauer) {
  const Relais relais(gleichzeitig * 2 + 200,
                      {"--nachweise-je-netz", "1000000", "--nachweise-je-verbindung", "1000000", "--nachweise-gesamt",
                       std::to_string(budget), "--absender-rate", "100000000", "--max-absender", "100000000"});
  const basis::PkeyGriff geraet(EVP_EC_gen("P-256")), flut_griff(EVP_EC_gen("P-256"));
  {
    // The device proves its number once: from then on the relay knows its key.
    asio::io_context io(1);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto v = co_await ws::Verbindung::aufbauen(relais.url(), ohne_ping());
          if (!v || !co_await anmelden(*v, nummer(999), geraet.get())) throw std::runtime_error("keine Bindung");
          v->abbrechen();
        },
        asio::detached);
    io.run();
  }
  const auto schluessel = anmeldenachweis::schluessel_hex(flut_griff.get()).value();
  Flut f;
  f.url = relais.url();
  f.ende = Uhr::now() + dauer;
  std::vector<double> bekannt_ms;
  std::size_t bekannt_fehler = 0;
  const double cpu_vorher = cpu_sekunden(relais.pid());
  const auto beginn = Uhr::now();
  std::vector<std::thread> faeden;
  for (std::size_t t = 0; t < 4; ++t) {
    faeden.emplace_back([&, t] {
      asio::io_context io(1);
      for (std::size_t i = t; i < gleichzeitig; i += 4) {
        const auto id = nummer(10'000 + i);
        const auto falsch = anmeldenachweis::unterschreiben(flut_griff.get(), "00", id).value();
        asio::co_spawn(io,
                       flutschleife(f, R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + schluessel +
                                           R"(","nachweis":")" + falsch + "\"}"),
                       asio::detached);
      }
      if (t == 0)
        asio::co_spawn(io, bekannter(f.url, f.ende, geraet.get(), bekannt_ms, bekannt_fehler), asio::detached);
      io.run();
    });
  }
  for (auto& th : faeden) th.join();
  const double cpu = cpu_sekunden(relais.pid()) - cpu_vorher;
  const double wand = std::chrono::duration<double>(Uhr::now() - beginn).count();
  std::sort(bekannt_ms.begin(), bekannt_ms.end());
  fmt::print(
      "VERMITTLUNG-NACHWEISFLUT nachweise_gesamt={} gleichzeitig={} sekunden={:.1f} relais_cpu_anteil={:.2f} "
      "geprueft_pro_s={:.0f} abgewiesen={} bekannt_anmeldungen={} bekannt_fehler={} bekannt_p50_ms={:.1f} "
      "bekannt_max_ms={:.1f}\n",
      budget, gleichzeitig, wand, cpu / wand, static_cast<double>(f.geprueft) / wand, f.abgewiesen.load(),
      bekannt_ms.size(), bekannt_fehler, bekannt_ms.empty() ? 0.0 : bekannt_ms[bekannt_ms.size() / 2],
      bekannt_ms.empty() ? 0.0 : bekannt_ms.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) try {
  std::size_t dauer_s = 5, gleichzeitig = 64, gesamt = 500;
  zahlen_lesen(argc, argv,
               {{"--dauer-s", &dauer_s}, {"--gleichzeitig", &gleichzeitig}, {"--nachweise-gesamt", &gesamt}});
  // Without the bound for all, then with it.
  for (const std::size_t budget : {std::size_t{0}, gesamt}) lauf(budget, gleichzeitig, std::chrono::seconds(dauer_s));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_vermittlung_nachweise: %s\n", e.what());
  return 1;
}
