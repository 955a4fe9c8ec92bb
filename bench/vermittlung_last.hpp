#pragma once
// What the relay's benches (bench_vermittlung, bench_vermittlung_kapazitaet) share: the command
// line's numbers, the relay as a child process with room for many connections, and their clients'
// registration.
#include "prozess.hpp"
#include "quandel/signalisierung/ws.hpp"

#include <boost/asio/awaitable.hpp>
#include <openssl/types.h>
#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vermittlungslast {

// The "--name value" pairs of the command line: each number named in werte takes its value.
void zahlen_lesen(int argc, char** argv, std::initializer_list<std::pair<std::string_view, std::size_t*>> werte);

// The relay (VERMITTLUNG_PROGRAMM) on 127.0.0.1, started with zusatz under as many descriptors as
// this process may have: every idle connection is a descriptor here and one in the relay. Every
// client comes from 127.0.0.1, so its bound per address is lifted. Throws std::runtime_error when
// fewer than deskriptoren are allowed or the relay names no port; killed when the object goes.
class Relais {
 public:
  Relais(std::size_t deskriptoren, std::vector<std::string> zusatz);
  const std::string& url() const { return url_; }
  pid_t pid() const { return prozess_.pid(); }

 private:
  test::Prozess prozess_;
  std::string url_;
};

// Client options: it only answers the relay's pings and sends none of its own.
quandel::ws::Optionen ohne_ping();
// The nine-digit device number 100000000 + n.
std::string nummer(std::size_t n);
// Whether the relay answered with a text message.
boost::asio::awaitable<bool> antwort(quandel::ws::Verbindung& v);
// Registers id (proving it with the device key geraet, when given) and waits until the relay has
// it: a message to oneself comes back.
boost::asio::awaitable<bool> anmelden(quandel::ws::Verbindung& v, const std::string& id, EVP_PKEY* geraet = nullptr);

}  // namespace vermittlungslast
