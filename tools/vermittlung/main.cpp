// vermittlung: a small signalling relay. Clients register their device number (nine digits) with
// a Register signal; every other signal of a registered client goes to the client registered under
// its "to", with "from" set to the sender's own number whatever the sender wrote there. Problems
// come back to the sender as a Fehler signal with a reason word in "grund". Prints its port when it
// listens, one line per refusal and one per connection when that connection ends. Queued bytes are
// bounded per connection and in total, connections below the descriptor limit.
#include "quandel/normierung.hpp"
#include "quandel/signal.hpp"
#include "quandel/warteschlange.hpp"
#include "quandel/ws.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace asio = boost::asio;
using namespace quandel;

namespace {

struct Grenzen {
  std::size_t max_schlange = 256;                    // messages queued for one client
  std::size_t max_puffer = 8 * 1024 * 1024;          // bytes queued for one client
  std::size_t max_puffer_gesamt = 64 * 1024 * 1024;  // bytes queued for all clients together
};

struct Einstellungen {
  std::string adresse = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<ws::TlsDateien> tls;
  ws::Optionen optionen;
  Grenzen grenzen;
};

// Descriptors kept free beyond the connections: the listener, standard streams, an accept that
// is then refused at once, the resolver and the signal pipe.
constexpr std::size_t reserve_deskriptoren = 32;

std::size_t verbindungen_nach_deskriptoren() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 10000;
  const auto grenze = static_cast<std::size_t>(r.rlim_cur);
  return grenze > 2 * reserve_deskriptoren ? grenze - reserve_deskriptoren : grenze / 2;
}

using Schlange = Warteschlange<std::string>;

struct Client {
  std::optional<Schlange::Sender> ausgang;
  ws::Verbindung verbindung;
  std::string gegenstelle;
  std::string id;             // the registered number, empty before
  std::size_t gepuffert = 0;  // bytes queued for this client and not yet written
};

void zeile(std::string_view text) {
  fmt::print(stdout, "{}\n", text);
  std::fflush(stdout);
}

std::string oder_strich(const std::string& s) { return s.empty() ? "-" : s; }

// At most the first 200 bytes of a text a client may have chosen, for a log line.
std::string_view gekuerzt(std::string_view s) { return s.substr(0, 200); }

// Runs on one thread: the table and the byte counts need no lock.
class Vermittlung {
 public:
  explicit Vermittlung(Grenzen grenzen) : grenzen_(grenzen) {}

  asio::awaitable<void> bedienen(Ergebnis<ws::Verbindung> verbunden, std::string gegenstelle) {
    if (!verbunden) {
      zeile(fmt::format("VERBINDUNG von={} id=- nachrichten=0 ende={:?}", gegenstelle, verbunden.error().meldung));
      co_return;
    }
    auto ex = co_await asio::this_coro::executor;
    auto [ausgang, eingang] = Schlange::neu(grenzen_.max_schlange);
    auto client = std::make_shared<Client>(Client{std::move(ausgang), *verbunden, std::move(gegenstelle), {}, 0});
    asio::co_spawn(ex, schreiber(std::move(eingang), client), asio::detached);

    std::size_t nachrichten = 0;
    std::string ende;
    for (;;) {
      auto gelesen = co_await client->verbindung.lesen();
      if (!gelesen) {
        ende = gelesen.error().meldung;
        break;
      }
      if (gelesen->art == ws::Nachricht::Art::geschlossen) {
        ende = "geschlossen";
        break;
      }
      if (gelesen->art == ws::Nachricht::Art::ende) {
        ende = "abgebrochen";
        break;
      }
      if (gelesen->art == ws::Nachricht::Art::binaer) continue;
      ++nachrichten;
      weiterleiten(client, std::move(gelesen->text));
    }
    if (!client->id.empty()) {
      if (auto it = tabelle_.find(client->id); it != tabelle_.end() && it->second == client) tabelle_.erase(it);
    }
    zeile(fmt::format("VERBINDUNG von={} id={} nachrichten={} ende={:?}", client->gegenstelle, oder_strich(client->id),
                      nachrichten, ende));
    client->ausgang.reset();  // the writer sends what is queued, then ends
  }

 private:
  asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, std::shared_ptr<Client> client) {
    while (auto text = co_await eingang.empfangen()) {
      const auto n = text->size();
      const bool gesendet = (co_await client->verbindung.senden(std::move(*text))).has_value();
      abziehen(*client, n);
      if (!gesendet) {
        client->verbindung.abbrechen();
        break;
      }
    }
    // What is still queued goes with the receiver.
    abziehen(*client, client->gepuffert);
  }

  void abziehen(Client& c, std::size_t n) {
    n = std::min(n, c.gepuffert);
    c.gepuffert -= n;
    gesamt_ -= n;
  }

  void melden(Client& an, std::string grund, std::string text) {
    zeile(fmt::format("ABGELEHNT von={} id={} grund={} text={:?}", an.gegenstelle, oder_strich(an.id), grund,
                      gekuerzt(text)));
    if (an.ausgang)
      an.ausgang->senden(signal::schreiben(signal::Signal{signal::Signal::Fehler{std::move(grund), std::move(text)}}));
  }

  // Cuts a receiver off: its queue goes (counted as gone at once), so does its connection.
  void abhaengen(Client& c, std::string_view grund) {
    zeile(fmt::format("ABGEHAENGT von={} id={} gepuffert={} grund={}", c.gegenstelle, oder_strich(c.id), c.gepuffert,
                      grund));
    abziehen(c, c.gepuffert);
    c.ausgang.reset();
    c.verbindung.abbrechen();
  }

  void weiterleiten(const std::shared_ptr<Client>& von, std::string text) {
    auto s = signal::lesen(text);
    if (!s) return melden(*von, "ungueltig", s.error().message());
    if (const auto* r = std::get_if<signal::Signal::Register>(&s->wert)) return anmelden(von, r->peer_id);
    if (von->id.empty()) return melden(*von, "nicht_angemeldet", "Erst mit einer Nummer anmelden");
    // Whatever the client wrote as "from", the peer learns the number this connection registered.
    const std::string* an = std::visit(
        [&](auto& v) -> const std::string* {
          if constexpr (requires {
                          v.to;
                          v.from;
                        }) {
            v.from = von->id;
            return &v.to;
          }
          return nullptr;
        },
        s->wert);
    if (an == nullptr) return melden(*von, "ungueltig", "Fehler-Signale schickt nur die Vermittlung");
    const auto nummer = normierung::geraetenummer(*an);
    if (!nummer) return melden(*von, "ziel_ungueltig", "Ziel ist keine neunstellige Nummer");
    const auto ziel = tabelle_.find(*nummer);
    if (ziel == tabelle_.end())
      return melden(*von, "ziel_unbekannt", fmt::format("Nummer {} ist nicht angemeldet", *nummer));
    zustellen(*von, *ziel->second, signal::schreiben(*s));
  }

  void zustellen(Client& von, Client& empfaenger, std::string text) {
    const auto n = text.size();
    const auto ueberlastet = [&] {
      melden(von, "ziel_ueberlastet", fmt::format("Nummer {} nimmt keine Nachrichten an", empfaenger.id));
    };
    if (!empfaenger.ausgang) return ueberlastet();  // cut off already, its connection is ending
    // A client that does not read its messages is cut off rather than buffered without end.
    if (empfaenger.gepuffert + n > grenzen_.max_puffer) {
      abhaengen(empfaenger, "puffer_voll");
      return ueberlastet();
    }
    if (gesamt_ + n > grenzen_.max_puffer_gesamt) {
      // The relay as a whole is full: the client with the longest queue gives way first.
      const auto groesster = std::max_element(tabelle_.begin(), tabelle_.end(), [](const auto& a, const auto& b) {
        return a.second->gepuffert < b.second->gepuffert;
      });
      if (groesster != tabelle_.end() && groesster->second->gepuffert > 0)
        abhaengen(*groesster->second, "gesamtpuffer_voll");
      if (!empfaenger.ausgang) return ueberlastet();
      if (gesamt_ + n > grenzen_.max_puffer_gesamt)
        return melden(von, "vermittlung_ueberlastet", "Die Vermittlung nimmt gerade keine Nachrichten an");
    }
    if (empfaenger.ausgang->senden(std::move(text)) != Schlange::Abgabe::angenommen) {
      abhaengen(empfaenger, "schlange_voll");
      return ueberlastet();
    }
    empfaenger.gepuffert += n;
    gesamt_ += n;
  }

  void anmelden(const std::shared_ptr<Client>& client, const std::string& roh) {
    const auto id = normierung::geraetenummer(roh);
    if (!id) return melden(*client, "id_ungueltig", "Eine Nummer hat neun Ziffern");
    if (const auto belegt = tabelle_.find(*id); belegt != tabelle_.end() && belegt->second != client)
      return melden(*client, "id_belegt", fmt::format("Nummer {} ist schon angemeldet", *id));
    if (!client->id.empty() && client->id != *id) tabelle_.erase(client->id);
    client->id = *id;
    tabelle_[*id] = client;
  }

  Grenzen grenzen_;
  std::size_t gesamt_ = 0;
  std::map<std::string, std::shared_ptr<Client>> tabelle_;
};

std::optional<Einstellungen> lesen(int argc, char** argv) {
  Einstellungen e;
  std::optional<std::string> zertifikat, schluessel;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto wert = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> w;
    auto zahl = [&](auto& ziel) {
      if (!(w = wert())) return false;
      try {
        ziel = static_cast<std::remove_reference_t<decltype(ziel)>>(std::stoull(*w));
        return true;
      } catch (...) {
        return false;
      }
    };
    if (a == "--adresse" && (w = wert())) {
      e.adresse = *w;
    } else if (a == "--port" && zahl(e.port)) {
    } else if (a == "--zertifikat" && (w = wert())) {
      zertifikat = *w;
    } else if (a == "--schluessel" && (w = wert())) {
      schluessel = *w;
    } else if (a == "--max-nachricht" && zahl(e.optionen.max_nachricht)) {
    } else if (a == "--max-schlange" && zahl(e.grenzen.max_schlange)) {
    } else if (a == "--max-puffer" && zahl(e.grenzen.max_puffer)) {
    } else if (a == "--max-puffer-gesamt" && zahl(e.grenzen.max_puffer_gesamt)) {
    } else if (a == "--max-verbindungen" && zahl(e.optionen.max_verbindungen)) {
    } else if (std::size_t s = 0; a == "--ruhe-s" && zahl(s)) {
      e.optionen.ruhe_frist = std::chrono::seconds(s);
    } else {
      return std::nullopt;
    }
  }
  if (zertifikat.has_value() != schluessel.has_value()) return std::nullopt;
  if (e.optionen.max_verbindungen == 0) e.optionen.max_verbindungen = verbindungen_nach_deskriptoren();
  if (zertifikat) e.tls = ws::TlsDateien{*zertifikat, *schluessel};
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const auto einstellungen = lesen(argc, argv);
  if (!einstellungen) {
    fmt::print(stderr,
               "Aufruf: vermittlung [--adresse 127.0.0.1] [--port 0] [--zertifikat PEM --schluessel PEM]\n"
               "                    [--max-nachricht BYTES] [--max-schlange N] [--max-puffer BYTES]\n"
               "                    [--max-puffer-gesamt BYTES] [--max-verbindungen N] [--ruhe-s SEKUNDEN]\n");
    return 2;
  }
  asio::io_context io(1);
  auto lauscher = ws::Lauscher::oeffnen(io.get_executor(), einstellungen->adresse, einstellungen->port,
                                        einstellungen->tls, einstellungen->optionen);
  if (!lauscher) {
    fmt::print(stderr, "vermittlung: {}\n", lauscher.error().meldung);
    return 1;
  }
  zeile(fmt::format("VERMITTLUNG adresse={} port={} tls={} max_verbindungen={}", einstellungen->adresse,
                    lauscher->port(), einstellungen->tls ? "ja" : "nein", einstellungen->optionen.max_verbindungen));
  Vermittlung vermittlung(einstellungen->grenzen);
  asio::co_spawn(io, lauscher->bedienen([&vermittlung](Ergebnis<ws::Verbindung> v, std::string gegenstelle) {
    return vermittlung.bedienen(std::move(v), std::move(gegenstelle));
  }),
                 asio::detached);
  asio::signal_set signale(io, SIGINT, SIGTERM);
  signale.async_wait([&](auto, int) { io.stop(); });
  io.run();
  return 0;
}
