#include "vermittlung.hpp"

#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "basis/netzbereich.hpp"
#include "basis/normierung.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "zeile.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vermittlung {

namespace asio = boost::asio;
using namespace quandel;

namespace {

constexpr auto ohne_ausnahme = asio::as_tuple(asio::use_awaitable);

std::string oder_strich(const std::string& s) { return s.empty() ? "-" : s; }

// At most the first n bytes of a text a client may have chosen, not cutting a UTF-8 sequence.
std::string gekuerzt(std::string_view s, std::size_t n) {
  if (s.size() <= n) return std::string(s);
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

// A log line holds at most this much of a client's words, a reply to it at most this much of what it sent.
constexpr std::size_t zeilenauszug = 200;
constexpr std::size_t antwortauszug = 80;

}  // namespace

struct Client {
  Client(ws::Verbindung v, std::string g, asio::any_io_executor ex, const Grenzen& grenzen, Eimer auskunft,
         Eimer nachweis)
      : verbindung(std::move(v)),
        gegenstelle(std::move(g)),
        eimer(static_cast<double>(grenzen.absender_rate), static_cast<double>(grenzen.max_absender), Uhr::now()),
        auskuenfte(auskunft),
        nachweise(nachweis),
        zeilen(Uhr::now()),
        letzte_nachricht(Uhr::now()),
        wecker(ex),
        wache_uhr(ex) {}

  std::optional<Schlange::Sender> ausgang;
  ws::Verbindung verbindung;
  std::string gegenstelle;
  std::string id;                  // the registered number, empty before
  std::string schluessel;          // the device key it proved, empty without proof
  bool gebunden = false;           // its number is bound to that key, and this connection holds the binding
  std::string netz;                // the network of its address, for the bounds per network
  std::vector<std::string> netze;  // that and the wider ones it counts in, for the budgets per network
  std::string herausforderung;     // the challenge it was given and has not answered yet
  std::size_t gepuffert = 0;       // bytes queued for this client and not yet written
  std::size_t verursacht = 0;      // bytes this client put in queues (its own replies too), not yet written
  Eimer eimer;                     // what it may still send
  Eimer auskuenfte;                // how often it may still hear that a number is not registered
  Eimer nachweise;                 // how many of its proofs the relay may still verify
  // A registration whose proof waits for the budget until nachweis_ab; paid for when it is set.
  std::optional<signal::Signal::Register> aufgeschoben;
  Uhr::time_point nachweis_ab;
  bool nachweis_vorausbezahlt = false;
  Zeilenbremse zeilen;               // its refusals in the log
  Uhr::duration gedrosselt{};        // how long its reading was held back in all
  Uhr::time_point letzte_nachricht;  // or the last one queued for it: it is in use
  bool abgehaengt = false;
  bool wird_gefragt = false;     // a sign of life is asked of it now
  bool zurueckgehalten = false;  // its reading waits for its budget now
  asio::steady_timer wecker;     // ends a held-back reader's wait once its bytes are written
  asio::steady_timer wache_uhr;  // the registration deadline and the idle limit
};

Vermittlung::Vermittlung(Grenzen grenzen, std::optional<std::filesystem::path> schluesselordner)
    : grenzen_(grenzen),
      verbindungszeilen_(Uhr::now()),
      bindungszeilen_(Uhr::now()),
      schluessel_(std::move(schluesselordner), grenzen.bindungen, std::chrono::system_clock::now()),
      auskunft_(grenzen.auskunft),
      nachweise_(grenzen.nachweise),
      nachweise_neu_(grenzen.nachweise_gesamt, grenzen.nachweise_gesamt, Uhr::now()),
      nachweise_bekannt_(2 * grenzen.nachweise_gesamt, 2 * grenzen.nachweise_gesamt, Uhr::now()) {
  if (RAND_bytes(markengeheimnis_.data(), static_cast<int>(markengeheimnis_.size())) != 1)
    throw std::runtime_error("kein Zufall für die Netzmarken");
}

asio::awaitable<void> Vermittlung::bedienen(Ergebnis<ws::Verbindung> verbunden, std::string gegenstelle) {
  if (!verbunden) {
    // Refused at the door or failed in the handshake: many of these come at once from one source.
    if (verbindungszeilen_.durchlassen(Uhr::now())) {
      const auto weitere = verbindungszeilen_.abholen();
      zeile(fmt::format("VERBINDUNG von={} id=- nachrichten=0 ende={:?}{}", gegenstelle, verbunden.error().meldung,
                        weitere ? fmt::format(" weitere_unterdrueckt={}", weitere) : std::string()));
    }
    co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  auto [ausgang, eingang] = Schlange::neu(grenzen_.max_schlange);
  auto client =
      std::make_shared<Client>(*verbunden, std::move(gegenstelle), ex, grenzen_, auskunft_.verbindungseimer(Uhr::now()),
                               nachweise_.verbindungseimer(Uhr::now()));
  const auto adresse = basis::netzbereich::ohne_port(client->gegenstelle);
  client->netz = basis::netzbereich::von(adresse, grenzen_.netz);
  client->netze = basis::netzbereich::stufen(adresse, grenzen_.netz);
  client->ausgang.emplace(std::move(ausgang));
  asio::co_spawn(ex, schreiber(std::move(eingang), client), asio::detached);
  asio::co_spawn(ex, wache(client), asio::detached);

  std::size_t nachrichten = 0;
  std::string ende;
  for (;;) {
    if (!co_await drosseln(client)) {
      ende = "gedrosselt";
      break;
    }
    if (auto r = std::exchange(client->aufgeschoben, std::nullopt)) {
      client->nachweis_vorausbezahlt = true;
      anmelden(client, *r);
      client->nachweis_vorausbezahlt = false;
      continue;
    }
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
    // Everything a client sends costs it, whether it is passed on, refused or ignored.
    client->eimer.belasten(static_cast<double>(gelesen->text.size()), Uhr::now());
    client->letzte_nachricht = Uhr::now();
    if (gelesen->art == ws::Nachricht::Art::binaer) continue;
    ++nachrichten;
    weiterleiten(client, std::move(gelesen->text));
  }
  if (!client->id.empty()) {
    if (auto it = tabelle_.find(client->id); it != tabelle_.end() && it->second == client) tabelle_.erase(it);
  }
  loslassen(*client);
  // One line per connection, braked with the refused ones: a flood of connections is a count in
  // the next line that passes, not a line each.
  if (verbindungszeilen_.durchlassen(Uhr::now())) {
    const auto unterdrueckt = client->zeilen.abholen();
    const auto weitere = verbindungszeilen_.abholen();
    zeile(fmt::format("VERBINDUNG von={} id={} nachrichten={} ende={:?}{}{}", client->gegenstelle,
                      oder_strich(client->id), nachrichten, ende,
                      unterdrueckt ? fmt::format(" abgelehnt_unterdrueckt={}", unterdrueckt) : std::string(),
                      weitere ? fmt::format(" weitere_unterdrueckt={}", weitere) : std::string()));
  }
  client->abgehaengt = true;
  client->wache_uhr.cancel();
  client->ausgang.reset();  // the writer sends what is queued, then ends
}

asio::awaitable<void> Vermittlung::schreiber(Schlange::Empfaenger eingang, std::shared_ptr<Client> client) {
  bool offen = true;
  while (auto posten = co_await eingang.empfangen()) {
    const auto n = posten->text.size();
    if (offen && !(co_await client->verbindung.senden(std::move(posten->text))).has_value()) {
      offen = false;
      client->verbindung.abbrechen();
    }
    // Written or not, the bytes are gone: the receiver and the sender no longer pay for them.
    ausbuchen(*client, n, posten->absender);
  }
}

void Vermittlung::ausbuchen(Client& empfaenger, std::size_t n, const std::weak_ptr<Client>& absender) {
  empfaenger.gepuffert -= std::min(n, empfaenger.gepuffert);
  gesamt_ -= std::min(n, gesamt_);
  if (auto a = absender.lock()) {
    a->verursacht -= std::min(n, a->verursacht);
    if (a->verursacht < grenzen_.max_absender) a->wecker.cancel();
  }
}

// Before each read: a client over its budget waits, either until what it queued is written or until
// its rate allows more. Held back too long in all, it is cut off. False once it is cut off.
asio::awaitable<bool> Vermittlung::drosseln(const std::shared_ptr<Client>& client) {
  for (;;) {
    if (client->abgehaengt) co_return false;
    const auto jetzt = Uhr::now();
    const bool zu_viel_offen = client->verursacht >= grenzen_.max_absender;
    const auto warten = std::max(client->eimer.wartezeit(jetzt),
                                 client->aufgeschoben ? client->nachweis_ab - jetzt : Uhr::duration::zero());
    if (!zu_viel_offen && warten == Uhr::duration::zero()) co_return true;
    const auto rest = std::chrono::duration_cast<Uhr::duration>(grenzen_.drossel_frist) - client->gedrosselt;
    if (rest <= Uhr::duration::zero()) {
      abhaengen(*client, "absender_gedrosselt");
      co_return false;
    }
    client->wecker.expires_after(zu_viel_offen ? rest : std::min(warten, rest));
    client->zurueckgehalten = true;
    co_await client->wecker.async_wait(ohne_ausnahme);
    client->zurueckgehalten = false;
    client->gedrosselt += Uhr::now() - jetzt;
  }
}

// The registration deadline, then the idle limit of a registered client.
asio::awaitable<void> Vermittlung::wache(std::shared_ptr<Client> client) {
  client->wache_uhr.expires_after(grenzen_.anmelde_frist);
  co_await client->wache_uhr.async_wait(ohne_ausnahme);
  if (client->abgehaengt) co_return;
  if (client->id.empty()) co_return abhaengen(*client, "nicht_angemeldet");
  if (grenzen_.leerlauf == std::chrono::milliseconds::zero()) co_return;
  for (;;) {
    const auto bis = client->letzte_nachricht + grenzen_.leerlauf;
    if (Uhr::now() >= bis) co_return abhaengen(*client, "leerlauf");
    client->wache_uhr.expires_at(bis);
    co_await client->wache_uhr.async_wait(ohne_ausnahme);
    if (client->abgehaengt) co_return;
  }
}

// A reply of the relay's own: a reason word and a short text, never more than a short excerpt of
// what the client sent. It is queued like any message and paid for by the client it goes to; one
// that does not fit (the client does not read its replies) is dropped.
void Vermittlung::melden(const std::shared_ptr<Client>& an, std::string_view grund, std::string text,
                         std::optional<std::uint64_t> sekunden) {
  if (an->zeilen.durchlassen(Uhr::now())) {
    const auto unterdrueckt = an->zeilen.abholen();
    zeile(fmt::format("ABGELEHNT von={} id={} grund={} text={:?}{}{}", an->gegenstelle, oder_strich(an->id), grund,
                      gekuerzt(text, zeilenauszug), sekunden ? fmt::format(" frei_in_s={}", *sekunden) : std::string(),
                      unterdrueckt ? fmt::format(" zuvor_unterdrueckt={}", unterdrueckt) : std::string()));
  }
  einreihen(an, *an,
            signal::schreiben(signal::Signal{
                signal::Signal::Fehler{std::string(grund), gekuerzt(text, antwortauszug), {}, {}, sekunden}}));
}

// Queues text for the receiver when its queue, the sender's share and the relay's total allow it.
bool Vermittlung::einreihen(const std::shared_ptr<Client>& von, Client& empfaenger, std::string text) {
  const auto n = text.size();
  if (!empfaenger.ausgang || empfaenger.gepuffert + n > grenzen_.max_puffer || gesamt_ + n > grenzen_.max_puffer_gesamt)
    return false;
  if (empfaenger.ausgang->senden(Posten{std::move(text), von}) != Schlange::Abgabe::angenommen) return false;
  empfaenger.gepuffert += n;
  von->verursacht += n;
  gesamt_ += n;
  return true;
}

// Cuts a client off: its connection ends, its reader and writer with it.
void Vermittlung::abhaengen(Client& c, std::string_view grund) {
  if (c.abgehaengt) return;
  zeile(fmt::format("ABGEHAENGT von={} id={} gepuffert={} verursacht={} grund={}", c.gegenstelle, oder_strich(c.id),
                    c.gepuffert, c.verursacht, grund));
  c.abgehaengt = true;
  c.wecker.cancel();
  c.wache_uhr.cancel();
  c.verbindung.abbrechen();
}

void Vermittlung::weiterleiten(const std::shared_ptr<Client>& von, std::string text) {
  auto s = signal::lesen(text);
  if (!s) return melden(von, "ungueltig", s.error().message());
  if (const auto* r = std::get_if<signal::Signal::Register>(&s->wert)) return anmelden(von, *r);
  if (von->id.empty()) return melden(von, "nicht_angemeldet", "Erst mit einer Nummer anmelden");
  // Whatever the client wrote as "from", the peer learns the number this connection registered.
  const std::string* an = std::visit(
      [&](auto& v) -> const std::string* {
        if constexpr (requires {
                        v.to;
                        v.from;
                      }) {
          v.from = von->id;
          // The host weighs a ring by where it comes from: the caller's network, named only as a
          // token of this relay's, and whether its number is its proven own. The widest network
          // (an IPv6 /48): the host counts silent rings per network, and a party with a /48 would
          // otherwise ring from a fresh /64 each time.
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, signal::Signal::Klingel>) {
            v.netz = netzmarke(von->netze.back());
            v.bewiesen = von->gebunden;
          }
          return &v.to;
        }
        return nullptr;
      },
      s->wert);
  if (an == nullptr) return melden(von, "ungueltig", "Fehler-Signale schickt nur die Vermittlung");
  const auto nummer = basis::normierung::geraetenummer(*an);
  if (!nummer) return melden(von, "ziel_ungueltig", "Ziel ist keine neunstellige Nummer");
  const auto ziel = tabelle_.find(*nummer);
  if (ziel == tabelle_.end()) {
    if (std::holds_alternative<signal::Signal::Klingel>(s->wert) &&
        schluessel_.eben_losgelassen(*nummer, std::chrono::system_clock::now(), grenzen_.rueckkehr_frist))
      return;
    // Past its bounds the sender hears nothing, as from a registered number that does not answer.
    if (!auskunft_.geben(von->auskuenfte, von->netze, Uhr::now())) return;
    return melden(von, "ziel_unbekannt", fmt::format("Nummer {} ist nicht angemeldet", *nummer));
  }
  auto ausgehend = signal::schreiben(*s);
  // The stamped "from" may make a message longer than the receiver would read: it would end the
  // receiver's connection, so it is refused here.
  if (ausgehend.size() > grenzen_.max_nachricht) return melden(von, "zu_gross", "Nachricht zu groß");
  zustellen(von, *ziel->second, std::move(ausgehend));
}

// The sender pays: a receiver whose queue is full is not cut off for it (that would hand its number
// to whoever floods it); the sender learns, and a sender that keeps its bytes in queues waits.
void Vermittlung::zustellen(const std::shared_ptr<Client>& von, Client& empfaenger, std::string text) {
  const auto n = text.size();
  if (empfaenger.ausgang && empfaenger.gepuffert + n <= grenzen_.max_puffer &&
      gesamt_ + n > grenzen_.max_puffer_gesamt) {
    // The relay as a whole is full: the client whose bytes fill the queues most gives way.
    const auto groesster = std::max_element(tabelle_.begin(), tabelle_.end(), [](const auto& a, const auto& b) {
      return a.second->verursacht < b.second->verursacht;
    });
    if (groesster != tabelle_.end() && groesster->second->verursacht > 0)
      abhaengen(*groesster->second, "gesamtpuffer_voll");
    if (von->abgehaengt) return;
    if (gesamt_ + n > grenzen_.max_puffer_gesamt)
      return melden(von, "vermittlung_ueberlastet", "Die Vermittlung nimmt gerade keine Nachrichten an");
  }
  if (!einreihen(von, empfaenger, std::move(text)))
    return melden(von, "ziel_ueberlastet", fmt::format("Nummer {} nimmt keine Nachrichten an", empfaenger.id));
  empfaenger.letzte_nachricht = Uhr::now();
}

// A registration with a device key is taken only with a signature over a fresh challenge of this
// connection; the first key that proves itself for a number keeps it, and its owner's new
// connection replaces a stale one at once. A number bound to a key is nobody else's, with proof or
// without; a free number goes to whoever registers first, as without keys.
void Vermittlung::anmelden(const std::shared_ptr<Client>& client, const signal::Signal::Register& r) {
  // The proof travels in two more members of the registration, which a peer without keys leaves
  // out and a relay without keys skips.
  const auto id = basis::normierung::geraetenummer(r.peer_id);
  if (!id) return melden(client, "id_ungueltig", "Eine Nummer hat neun Ziffern");
  const auto jetzt = std::chrono::system_clock::now();
  const auto gebunden = schluessel_.schluessel(*id, jetzt);
  // The reason word every client knows. Only a device that proved a key of its own hears how long
  // the number stays bound to the other one (an old client skips that member): asking without a key
  // tells nothing of the binding.
  const auto fremd = [&](bool mit_frist) {
    const auto frist = mit_frist ? schluessel_.frei_in(*id, jetzt) : std::nullopt;
    melden(client, "id_belegt", fmt::format("Nummer {} ist schon angemeldet", *id),
           frist ? std::optional<std::uint64_t>(frist->count()) : std::nullopt);
  };
  if (r.schluessel.empty()) {
    if (gebunden) return fremd(false);
    if (const auto belegt = tabelle_.find(*id);
        belegt != tabelle_.end() && belegt->second != client && !belegt->second->abgehaengt)
      return belegt_melden(client, belegt->second);
    return belegen(client, *id, {});
  }
  // Only the key form devices make is worth a challenge: any other costs nothing more than this.
  if (!anmeldenachweis::schluessel_zulaessig(r.schluessel))
    return melden(client, "schluessel_ungueltig", "Nur P-256-Schlüssel mit benannter Kurve");
  if (r.nachweis.empty() || client->herausforderung.empty()) {
    // One challenge per connection at a time: asking again before answering gets the same one.
    if (client->herausforderung.empty()) {
      std::array<unsigned char, 32> zufall{};
      if (RAND_bytes(zufall.data(), static_cast<int>(zufall.size())) != 1)
        return melden(client, "vermittlung_ueberlastet", "Keine Herausforderung verfügbar");
      for (const auto b : zufall) client->herausforderung += fmt::format("{:02x}", b);
    }
    einreihen(client, *client,
              signal::schreiben(signal::Signal{
                  signal::Signal::Fehler{std::string(anmeldenachweis::grund), client->herausforderung}}));
    return;
  }
  if (!nachweis_bezahlt(client, r, gebunden == r.schluessel)) return;
  // A challenge answers once.
  const auto herausforderung = std::exchange(client->herausforderung, {});
  if (!anmeldenachweis::pruefen(r.schluessel, r.nachweis, herausforderung, *id))
    return melden(client, "nachweis_ungueltig", "Der Nachweis passt nicht zum Schlüssel");
  if (gebunden && *gebunden != r.schluessel) return fremd(true);
  if (const auto alt = tabelle_.find(*id); alt != tabelle_.end() && alt->second != client) {
    // The same key on another connection is its device come back (killed, crashed, moved): that one
    // is stale. A number free in the book goes to whoever holds it, first come, first served.
    if (alt->second->schluessel != r.schluessel) return belegt_melden(client, alt->second);
    abhaengen(*alt->second, "ersetzt");
  }
  // The proof binds a free number whatever the bounds say: they make room among bindings nobody
  // claims, so whoever fills the book takes neither this number nor the next device's binding.
  const auto beweis = schluessel_.beweisen(*id, r.schluessel, client->netz, jetzt);
  if (beweis.bindung == Schluesselbuch::Bindung::fremd) return fremd(true);
  if (beweis.bindung == Schluesselbuch::Bindung::nicht_haltbar)
    return melden(client, "vermittlung_ueberlastet", "Der Schlüssel lässt sich nicht festhalten");
  if (beweis.erreicht && bindungszeilen_.durchlassen(Uhr::now())) {
    const auto weitere = bindungszeilen_.abholen();
    zeile(fmt::format("BINDUNGSGRENZE von={} id={} netz={} grenze={} verdraengt={} ueber={}{}", client->gegenstelle,
                      *id, client->netz, name(*beweis.erreicht), beweis.verdraengt, beweis.ueber ? "ja" : "nein",
                      weitere ? fmt::format(" zuvor_unterdrueckt={}", weitere) : std::string()));
  }
  client->verbindung.bevorzugen();
  belegen(client, *id, r.schluessel);
}

bool Vermittlung::nachweis_bezahlt(const std::shared_ptr<Client>& client, const signal::Signal::Register& r,
                                   bool bekannt) {
  if (std::exchange(client->nachweis_vorausbezahlt, false)) return true;
  const auto jetzt = Uhr::now();
  const auto rest = std::chrono::duration_cast<Uhr::duration>(grenzen_.drossel_frist) - client->gedrosselt;
  // The relay's budget for all: a known key takes what new keys leave, and else its own, where it
  // waits behind known keys alone.
  Eimer* gesamt = nullptr;
  if (grenzen_.nachweise_gesamt > 0)
    gesamt = bekannt && !nachweise_neu_.reicht(1, jetzt) ? &nachweise_bekannt_ : &nachweise_neu_;
  const auto fuer_alle = gesamt ? Eimer(*gesamt).belasten(1, jetzt) : Uhr::duration::zero();
  if (fuer_alle > rest) {
    melden(client, "vermittlung_ueberlastet", "Zu viele Nachweise, bitte später");
    return false;
  }
  const auto warten = nachweise_.vormerken(client->nachweise, client->netze, jetzt, rest);
  if (!warten) {
    melden(client, "vermittlung_ueberlastet", "Zu viele Nachweise aus diesem Netz, bitte später");
    return false;
  }
  if (gesamt) gesamt->belasten(1, jetzt);
  if (std::max(*warten, fuer_alle) == Uhr::duration::zero()) return true;
  client->aufgeschoben = r;
  client->nachweis_ab = jetzt + std::max(*warten, fuer_alle);
  return false;
}

std::string Vermittlung::netzmarke(const std::string& netz) const {
  std::string text(reinterpret_cast<const char*>(markengeheimnis_.data()), markengeheimnis_.size());
  text += netz;
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), md.data(), &n, EVP_sha256(), nullptr) != 1) return {};
  std::string marke;
  for (unsigned int i = 0; i < 8 && i < n; ++i) marke += fmt::format("{:02x}", md[i]);
  return marke;
}

// The registration is taken: the claim the connection held on an earlier one ends, its proven
// number's (schluessel not empty) holds until the next registration or the connection's end.
void Vermittlung::belegen(const std::shared_ptr<Client>& client, const std::string& id, const std::string& schluessel) {
  loslassen(*client);
  if (!client->id.empty() && client->id != id) tabelle_.erase(client->id);
  client->id = id;
  client->schluessel = schluessel;
  client->gebunden = !schluessel.empty();
  tabelle_[id] = client;
}

void Vermittlung::loslassen(Client& client) {
  if (std::exchange(client.gebunden, false)) schluessel_.loslassen(client.id, std::chrono::system_clock::now());
}

// Nobody takes a live connection's number this way: a holder that answers keeps it, however often
// others ask. Only one that stays silent (its network changed or went, and its own side has moved
// on) goes, as it would at its silence limit, only sooner. A number bound to a key is refused before
// this, and a registration without a key proves nothing either way: whoever gets a free number
// still gets nothing of a session, whose messages its own secret authenticates.
void Vermittlung::belegt_melden(const std::shared_ptr<Client>& client, const std::shared_ptr<Client>& halter) {
  melden(client, "id_belegt", fmt::format("Nummer {} ist schon angemeldet", halter->id));
  if (halter->wird_gefragt || halter->abgehaengt || grenzen_.lebenszeichen_frist.count() <= 0) return;
  halter->wird_gefragt = true;
  asio::co_spawn(halter->wecker.get_executor(), lebenszeichen(halter), asio::detached);
}

asio::awaitable<void> Vermittlung::lebenszeichen(std::shared_ptr<Client> halter) {
  const bool lebt = co_await halter->verbindung.lebt(grenzen_.lebenszeichen_frist);
  halter->wird_gefragt = false;
  // A holder whose reading is held back (it sent too much) cannot take in the answer: it stays.
  if (!lebt && !halter->zurueckgehalten && !halter->abgehaengt) abhaengen(*halter, "ohne_lebenszeichen");
}

}  // namespace vermittlung
