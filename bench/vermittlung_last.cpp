/*
 * Starts the relay as a child process and registers WebSocket clients with it for load runs.
 * Relais first raises the descriptor limit, then launches the relay and reads the port from its
 * first output line; url() is usable once the constructor has returned. Clients then connect to
 * that URL and go through anmelden, which proves the device key if one is given and ends with a
 * message from the client to itself.
 */
#include "vermittlung_last.hpp"

#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <stdexcept>

namespace vermittlungslast {
namespace {

using namespace quandel;

// Raises this process's limit on open descriptors to its hard limit, which it returns.
rlim_t deskriptoren_heben(std::size_t noetig) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < noetig)
    throw std::runtime_error(fmt::format("nur {} Deskriptoren, gebraucht {}", r.rlim_cur, noetig));
  return r.rlim_max;
}

// The relay's command line: under prlimit, on any free port, the bound per address lifted, zusatz.
std::vector<std::string> aufruf(rlim_t deskriptoren, std::vector<std::string> zusatz) {
  // Port 0 lets the kernel choose a free port, which the relay must then report. prlimit execs the
  // relay, so the relay keeps the child's pid.
  const std::vector<std::string> vorne({"/usr/bin/prlimit", fmt::format("--nofile={}", deskriptoren),
                                        VERMITTLUNG_PROGRAMM, "--port", "0", "--max-je-adresse", "1000000"});
  zusatz.insert(zusatz.begin(), vorne.begin(), vorne.end());
  return zusatz;
}

}  // namespace

void zahlen_lesen(int argc, char** argv, std::initializer_list<std::pair<std::string_view, std::size_t*>> werte) {
  // Names sit at odd positions: with "--n 5 --m", argc is 4, so "--m" has no value and is skipped.
  // Unknown names are ignored, a repeated one takes its last value, and stoull throws on text that
  // is no number.
  for (int i = 1; i + 1 < argc; i += 2)
    for (const auto& [name, wert] : werte)
      if (argv[i] == name) *wert = static_cast<std::size_t>(std::stoull(argv[i + 1]));
}

// The limit is raised while the argument is built, so too few descriptors throw before a child
// exists.
Relais::Relais(std::size_t deskriptoren, std::vector<std::string> zusatz)
    : prozess_(aufruf(deskriptoren_heben(deskriptoren), std::move(zusatz))) {
  const auto erste = prozess_.zeile(std::chrono::seconds(30));
  const std::string vorsatz = "VERMITTLUNG adresse=127.0.0.1 port=";
  if (!erste || !erste->starts_with(vorsatz)) throw std::runtime_error("Vermittlung meldet keinen Port");
  // stoi stops at the first non-digit, so anything after the port number is ignored.
  url_ = fmt::format("ws://127.0.0.1:{}/ws", std::stoi(erste->substr(vorsatz.size())));
}

ws::Optionen ohne_ping() {
  ws::Optionen o;
  o.ruhe_frist = std::chrono::milliseconds(0);
  return o;
}

// n = 42 gives "100000042"; the result stays at nine digits up to n = 899999999.
std::string nummer(std::size_t n) { return fmt::format("{:09}", 100000000 + n); }

boost::asio::awaitable<bool> antwort(ws::Verbindung& v) {
  auto n = co_await v.lesen();
  co_return n && n->art == ws::Nachricht::Art::text;
}

// The texts are made before the co_await: GCC 12 destroys a braced temporary in a co_await
// expression twice.
boost::asio::awaitable<bool> anmelden(ws::Verbindung& v, const std::string& id, EVP_PKEY* geraet) {
  if (geraet != nullptr) {
    const auto schluessel_hex = anmeldenachweis::schluessel_hex(geraet);
    if (!schluessel_hex) co_return false;
    const std::string schluessel = *schluessel_hex;
    // The first Register carries no proof and must be refused with anmeldenachweis::grund; the
    // text of that refusal is signed together with id and goes back in a second Register.
    const auto frage = signal::schreiben(signal::Signal{signal::Signal::Register{id, schluessel}});
    if (!co_await v.senden(frage)) co_return false;
    auto n = co_await v.lesen();
    if (!n || n->art != ws::Nachricht::Art::text) co_return false;
    const auto s = signal::lesen(n->text);
    // f points into s, so s must outlive the signing.
    const auto* f = s ? std::get_if<signal::Signal::Fehler>(&s->wert) : nullptr;
    if (f == nullptr || f->grund != anmeldenachweis::grund) co_return false;
    const auto unterschrift = anmeldenachweis::unterschreiben(geraet, f->text, id);
    if (!unterschrift) co_return false;
    const std::string nachweis = *unterschrift;
    const auto beweis = signal::schreiben(signal::Signal{signal::Signal::Register{id, schluessel, nachweis}});
    if (!co_await v.senden(beweis)) co_return false;
  } else {
    const auto anmeldung = signal::schreiben(signal::Signal{signal::Signal::Register{id}});
    if (!co_await v.senden(anmeldung)) co_return false;
  }
  const auto echo = signal::schreiben(signal::Signal{signal::Signal::Ice{id, id, basis::json::Value("da")}});
  if (!co_await v.senden(echo)) co_return false;
  co_return co_await antwort(v);
}

}  // namespace vermittlungslast
