// vermittlung: a small signalling relay. Clients register their device number with a Register
// signal; every other signal goes to the client registered under its "to". Problems come back to
// the sender as a Fehler signal with a reason word in "grund". Prints its port when it listens,
// then one line per connection when that connection ends.
#include "quandel/signal.hpp"
#include "quandel/warteschlange.hpp"
#include "quandel/ws.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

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

struct Einstellungen {
  std::string adresse = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<ws::TlsDateien> tls;
  ws::Optionen optionen;
  std::size_t max_schlange = 256;
};

using Schlange = Warteschlange<std::string>;

struct Client {
  std::optional<Schlange::Sender> ausgang;
  ws::Verbindung verbindung;
  std::string id;
};

void zeile(std::string_view text) {
  fmt::print(stdout, "{}\n", text);
  std::fflush(stdout);
}

// Runs on one thread: the table needs no lock.
class Vermittlung {
 public:
  explicit Vermittlung(std::size_t max_schlange) : max_schlange_(max_schlange) {}

  asio::awaitable<void> bedienen(Ergebnis<ws::Verbindung> verbunden, std::string gegenstelle) {
    if (!verbunden) {
      zeile(fmt::format("VERBINDUNG von={} id=- nachrichten=0 ende={:?}", gegenstelle, verbunden.error().meldung));
      co_return;
    }
    auto ex = co_await asio::this_coro::executor;
    auto [ausgang, eingang] = Schlange::neu(max_schlange_);
    auto client = std::make_shared<Client>(Client{std::move(ausgang), *verbunden, {}});
    asio::co_spawn(ex, schreiber(std::move(eingang), client->verbindung), asio::detached);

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
    zeile(fmt::format("VERBINDUNG von={} id={} nachrichten={} ende={:?}", gegenstelle,
                      client->id.empty() ? "-" : client->id, nachrichten, ende));
    client->ausgang.reset();  // the writer sends what is queued, then ends
  }

 private:
  static asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, ws::Verbindung verbindung) {
    while (auto text = co_await eingang.empfangen()) {
      if (!co_await verbindung.senden(std::move(*text))) {
        verbindung.abbrechen();
        co_return;
      }
    }
  }

  static void melden(Client& an, std::string grund, std::string text) {
    if (an.ausgang) an.ausgang->senden(signal::schreiben(signal::Signal{signal::Signal::Fehler{std::move(grund), std::move(text)}}));
  }

  void weiterleiten(const std::shared_ptr<Client>& von, std::string text) {
    auto s = signal::lesen(text);
    if (!s) return melden(*von, "ungueltig", s.error().message());
    if (const auto* r = std::get_if<signal::Signal::Register>(&s->wert)) return anmelden(von, r->peer_id);
    const std::string* an = std::visit(
        [](const auto& v) -> const std::string* {
          if constexpr (requires { v.to; }) return &v.to;
          return nullptr;
        },
        s->wert);
    if (an == nullptr) return melden(*von, "ungueltig", "Fehler-Signale schickt nur die Vermittlung");
    const auto ziel = tabelle_.find(*an);
    if (ziel == tabelle_.end())
      return melden(*von, "ziel_unbekannt", fmt::format("Nummer {} ist nicht angemeldet", *an));
    auto& empfaenger = *ziel->second;
    if (!empfaenger.ausgang || empfaenger.ausgang->senden(std::move(text)) != Schlange::Abgabe::angenommen) {
      // A client that does not read its messages is cut off rather than buffered without end.
      empfaenger.verbindung.abbrechen();
      melden(*von, "ziel_ueberlastet", fmt::format("Nummer {} nimmt keine Nachrichten an", *an));
    }
  }

  void anmelden(const std::shared_ptr<Client>& client, const std::string& id) {
    if (id.empty()) return melden(*client, "id_fehlt", "Register ohne Nummer");
    if (const auto belegt = tabelle_.find(id); belegt != tabelle_.end() && belegt->second != client)
      return melden(*client, "id_belegt", fmt::format("Nummer {} ist schon angemeldet", id));
    if (!client->id.empty() && client->id != id) tabelle_.erase(client->id);
    client->id = id;
    tabelle_[id] = client;
  }

  std::size_t max_schlange_;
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
    } else if (a == "--max-schlange" && zahl(e.max_schlange)) {
    } else if (std::size_t s = 0; a == "--ruhe-s" && zahl(s)) {
      e.optionen.ruhe_frist = std::chrono::seconds(s);
    } else {
      return std::nullopt;
    }
  }
  if (zertifikat.has_value() != schluessel.has_value()) return std::nullopt;
  if (zertifikat) e.tls = ws::TlsDateien{*zertifikat, *schluessel};
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const auto einstellungen = lesen(argc, argv);
  if (!einstellungen) {
    fmt::print(stderr,
               "Aufruf: vermittlung [--adresse 127.0.0.1] [--port 0] [--zertifikat PEM --schluessel PEM]\n"
               "                    [--max-nachricht BYTES] [--max-schlange N] [--ruhe-s SEKUNDEN]\n");
    return 2;
  }
  asio::io_context io(1);
  auto lauscher = ws::Lauscher::oeffnen(io.get_executor(), einstellungen->adresse, einstellungen->port,
                                        einstellungen->tls, einstellungen->optionen);
  if (!lauscher) {
    fmt::print(stderr, "vermittlung: {}\n", lauscher.error().meldung);
    return 1;
  }
  zeile(fmt::format("VERMITTLUNG adresse={} port={} tls={}", einstellungen->adresse, lauscher->port(),
                    einstellungen->tls ? "ja" : "nein"));
  Vermittlung vermittlung(einstellungen->max_schlange);
  asio::co_spawn(io,
                 lauscher->bedienen([&vermittlung](Ergebnis<ws::Verbindung> v, std::string gegenstelle) {
                   return vermittlung.bedienen(std::move(v), std::move(gegenstelle));
                 }),
                 asio::detached);
  asio::signal_set signale(io, SIGINT, SIGTERM);
  signale.async_wait([&](auto, int) { io.stop(); });
  io.run();
  return 0;
}
