// Every use of Boost.Beast in the project lives in this file: it takes over a minute to compile.
#include "quandel/signalisierung/ws.hpp"

#include "signalisierung/ws_url.hpp"
#include "basis/plaetze.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <variant>

namespace quandel::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Awaiting with this token yields a tuple whose first element is the error code, so a failed
// network operation is an ordinary value to check and does not throw through the coroutine.
constexpr auto mit_fehlercode = asio::as_tuple(asio::use_awaitable);

using KlarStrom = websocket::stream<beast::tcp_stream>;
using TlsStrom = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Milliseconds become seconds for the error texts, with fractions kept: 1500 ms reads "1.5".
std::string sekunden(std::chrono::milliseconds d) { return fmt::format("{}", static_cast<double>(d.count()) / 1000.0); }

// Applies the options to a new stream of either kind. It has to run before the WebSocket
// handshake, because the handshake deadline set here already governs that step.
template <class Strom>
void einstellen(Strom& ws, const Optionen& o, beast::role_type rolle) {
  websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(rolle);
  t.handshake_timeout = o.handshake_frist;
  // A quiet period of zero or less switches idle detection off. Otherwise the stream pings a
  // silent peer before the period is over, so a live but quiet peer keeps the connection and one
  // that does not answer ends it with a timeout.
  if (o.ruhe_frist.count() > 0) {
    t.idle_timeout = o.ruhe_frist;
    t.keep_alive_pings = true;
  } else {
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
  }
  ws.set_option(t);
  // A longer incoming message makes the read fail, which bounds how far the read buffer can grow.
  ws.read_message_max(o.max_nachricht);
  // Each message leaves as one frame and is not split at the size of the write buffer.
  ws.auto_fragment(false);
}

// An idle timeout is put in words with the configured period, since the library's own text does
// not say how long was waited.
std::string fehlertext(const beast::error_code& ec, const Optionen& o) {
  if (ec == beast::error::timeout) return fmt::format("keine Antwort binnen {} s", sekunden(o.ruhe_frist));
  return ec.message();
}

// Signals are small and come in bursts: Nagle's algorithm would hold each back for the ACK of the
// one before.
template <class Socket>
void ohne_verzoegerung(Socket& sock) {
  // The error code is taken and dropped: if the option cannot be set, the connection still works,
  // just with more delay.
  beast::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
}

// The peer may drop the connection without a WebSocket close frame. That shows as eof on a plain
// socket and as stream_truncated under TLS when the closing alert is missing; both count as an end
// and not as a fault.
bool ist_stromende(const beast::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

}  // namespace

// State of one connection, shared by the handle and by each coroutine working on it. The variant
// starts with a null pointer and gets its stream during setup, so mit_strom may be called only
// after that, while abbrechen checks for null itself.
struct Verbindung::Impl {
  std::variant<std::unique_ptr<KlarStrom>, std::unique_ptr<TlsStrom>> strom;
  std::shared_ptr<asio::ssl::context> tls;  // outlives the stream that uses it
  // Refilled by each read, so two reads must not run at the same time.
  beast::flat_buffer puffer;
  Optionen optionen;
  std::string gegenstelle;
  // When the peer was last heard (a message or a control frame), on the steady clock.
  std::atomic<std::chrono::steady_clock::rep> gehoert{0};

  void hoeren() { gehoert = std::chrono::steady_clock::now().time_since_epoch().count(); }

  // Runs f on whichever stream is held. f is compiled for both kinds and must return the same type
  // for each, which is why the callers pass generic lambdas. The pointer is not checked for null.
  template <class F>
  decltype(auto) mit_strom(F&& f) {
    return std::visit([&](auto& s) -> decltype(auto) { return f(*s); }, strom);
  }
  // Server side: tells the listener that this connection proved a key (its slot goes last).
  std::function<void()> bevorzugen;

  // Ends the connection at once, at any stage: before its stream exists there is nothing to close.
  void abbrechen() {
    // Closing the socket beneath all layers sends no close frame and waits for nobody. Operations
    // still pending on it complete with an error, and that is how the coroutines using the stream
    // learn of the end.
    std::visit(
        [](auto& ws) {
          if (!ws) return;
          beast::error_code ec;
          beast::get_lowest_layer(*ws).socket().close(ec);
        },
        strom);
  }
  // Control frames count as signs of life; set once the stream has its place (no read pending).
  void mithoeren() {
    // The callback keeps a plain pointer to this Impl. That holds because the Impl owns the stream
    // that stores the callback, and because it lives behind a shared_ptr and is not moved.
    mit_strom(
        [this](auto& ws) { ws.control_callback([this](websocket::frame_type, beast::string_view) { hoeren(); }); });
  }
};

// Builds a client connection in layers: URL, name lookup, TCP, TLS for wss, then the WebSocket
// upgrade. A failure in any layer returns an error text naming the step, and the locals release
// whatever was opened so far.
asio::awaitable<Ergebnis<Verbindung>> Verbindung::aufbauen(std::string_view url_text, Optionen optionen) {
  auto url = url_lesen(url_text);
  if (!url) co_return url.error();
  const auto port = url->port_oder_standard();
  if (!port) co_return Fehler{fmt::format("Schema {} wird nicht unterstützt", url->schema_text), {}};

  auto ex = co_await asio::this_coro::executor;
  tcp::resolver aufloeser(ex);
  auto [ec_a, adressen] = co_await aufloeser.async_resolve(url->host, std::to_string(*port), mit_fehlercode);
  if (ec_a) co_return Fehler{fmt::format("{} ließ sich nicht auflösen: {}", url->host, ec_a.message()), {}};
  if (adressen.empty()) co_return Fehler{fmt::format("{} ergab keine Adresse", url->host), {}};

  beast::tcp_stream tcp_strom(ex);
  // Tries every address in turn; the last one's error is the result when all fail.
  auto [ec_v, erreicht] = co_await tcp_strom.async_connect(adressen, mit_fehlercode);
  if (ec_v)
    co_return Fehler{fmt::format("Verbindung zu {}:{} fehlgeschlagen: {}", url->host, *port, ec_v.message()), {}};
  if (optionen.ohne_verzoegerung) ohne_verzoegerung(tcp_strom.socket());
  if (url->schema == Schema::andere)
    co_return Fehler{fmt::format("Schema {} wird nicht unterstützt", url->schema_text), {}};

  auto impl = std::make_shared<Impl>();
  impl->optionen = optionen;
  impl->gegenstelle = fmt::format("{}:{}", erreicht.address().to_string(), erreicht.port());
  // The Host header names the port only when it differs from the scheme's default: ws on 80 sends
  // the bare host, ws on 8080 sends host:8080. A wss URL on port 80 also names it, as the default
  // belongs to the scheme.
  const bool standard_port = (url->schema == Schema::ws && *port == 80) || (url->schema == Schema::wss && *port == 443);
  // An IPv6 literal keeps its brackets in the Host header.
  const auto host_text = url->host.find(':') != std::string::npos ? fmt::format("[{}]", url->host) : url->host;
  const auto host_kopf = standard_port ? host_text : fmt::format("{}:{}", host_text, *port);

  if (url->schema == Schema::wss) {
    // Setting up the context reports failure by exception. It is caught here so that callers see a
    // Fehler like for the other steps.
    try {
      impl->tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
      impl->tls->set_default_verify_paths();
      impl->tls->set_verify_mode(asio::ssl::verify_peer);
    } catch (const std::exception& e) {
      co_return Fehler{fmt::format("TLS ließ sich nicht einrichten: {}", e.what()), {}};
    }
    auto ws = std::make_unique<TlsStrom>(std::move(tcp_strom), *impl->tls);
    auto& ssl = ws->next_layer();
    // The server name must be set before the TLS handshake, since it travels in the first message
    // and lets a host with several certificates choose the right one.
    if (!SSL_set_tlsext_host_name(ssl.native_handle(), url->host.c_str()))
      co_return Fehler{fmt::format("TLS: Servername {} nicht setzbar", url->host), {}};
    // verify_peer alone accepts a valid certificate issued for any name; this callback also
    // requires it to match the host of the URL.
    ssl.set_verify_callback(asio::ssl::host_name_verification(url->host));
    // The WebSocket timeouts do not cover the TLS handshake, so the TCP stream's own timer limits
    // it.
    beast::get_lowest_layer(*ws).expires_after(optionen.handshake_frist);
    auto [ec_t] = co_await ssl.async_handshake(asio::ssl::stream_base::client, mit_fehlercode);
    if (ec_t) {
      const auto grund = ec_t == beast::error::timeout
                             ? fmt::format("keine Antwort binnen {} s", sekunden(optionen.handshake_frist))
                             : ec_t.message();
      co_return Fehler{fmt::format("TLS-Handshake mit {} fehlgeschlagen: {}", url->host, grund), {}};
    }
    // From here the WebSocket layer keeps time. The TCP timer has to be switched off, or it would
    // later cut a healthy connection.
    beast::get_lowest_layer(*ws).expires_never();
    einstellen(*ws, optionen, beast::role_type::client);
    impl->strom = std::move(ws);
  } else {
    auto ws = std::make_unique<KlarStrom>(std::move(tcp_strom));
    einstellen(*ws, optionen, beast::role_type::client);
    impl->strom = std::move(ws);
  }

  // host_kopf and url are captured by reference; they live in this coroutine's frame, which stays
  // until the handshake has completed.
  auto [ec_h] =
      co_await impl->mit_strom([&](auto& ws) { return ws.async_handshake(host_kopf, url->ziel, mit_fehlercode); });
  if (ec_h) {
    const auto grund = ec_h == beast::error::timeout
                           ? fmt::format("keine Antwort binnen {} s", sekunden(optionen.handshake_frist))
                           : ec_h.message();
    co_return Fehler{fmt::format("WebSocket-Handshake mit {} fehlgeschlagen: {}", url->host, grund), {}};
  }
  impl->mithoeren();
  co_return Verbindung(std::move(impl));
}

// Waits for one whole message. A close frame and a bare end of the stream come back as messages of
// their own kind, so that callers can tell a peer that left from a failure; other errors become a
// Fehler. One call at a time, as the buffer is shared.
asio::awaitable<Ergebnis<Nachricht>> Verbindung::lesen() {
  // This copy keeps the stream alive while the read is suspended, even if the Verbindung is moved
  // from or destroyed meanwhile. The other coroutines of this class do the same.
  auto impl = impl_;
  // The read appends to the buffer, so without this the previous message would be returned again
  // in front of the new one.
  impl->puffer.clear();
  auto [ec, n] = co_await impl->mit_strom([&](auto& ws) { return ws.async_read(impl->puffer, mit_fehlercode); });
  if (ec == websocket::error::closed) co_return Nachricht{Nachricht::Art::geschlossen, {}};
  if (ist_stromende(ec)) co_return Nachricht{Nachricht::Art::ende, {}};
  if (ec) co_return Fehler{fehlertext(ec, impl->optionen), {}};
  // Counts data messages as signs of life; control frames are counted by the callback from
  // mithoeren.
  impl->hoeren();
  const bool text = impl->mit_strom([](auto& ws) { return ws.got_text(); });
  co_return Nachricht{text ? Nachricht::Art::text : Nachricht::Art::binaer,
                      beast::buffers_to_string(impl->puffer.data())};
}

// Takes the text by value because the write refers to its bytes until it completes, and the
// coroutine frame holds them that long. The stream allows one write at a time, so a sender must
// await this call before starting the next.
asio::awaitable<Ergebnis<>> Verbindung::senden(std::string text) {
  auto impl = impl_;
  auto [ec, n] = co_await impl->mit_strom([&](auto& ws) {
    ws.text(true);
    return ws.async_write(asio::buffer(text), mit_fehlercode);
  });
  if (ec) co_return Fehler{fehlertext(ec, impl->optionen), {}};
  co_return Ergebnis<>{};
}

// Asks for a sign of life with a ping and waits up to frist for one. Not only the pong counts but
// whatever message or control frame arrives. Control frames are processed while a read is running,
// so another coroutine has to be in lesen() for the pong to be noticed.
asio::awaitable<bool> Verbindung::lebt(std::chrono::milliseconds frist) {
  auto impl = impl_;
  // Taken before the ping goes out, so an answer that arrives before the sending coroutine resumes
  // still counts.
  const auto seit = std::chrono::steady_clock::now();
  const auto gehoert = [&] { return impl->gehoert.load() >= seit.time_since_epoch().count(); };
  auto [ec] = co_await impl->mit_strom([](auto& ws) { return ws.async_ping({}, mit_fehlercode); });
  if (ec) co_return false;
  asio::steady_timer uhr(co_await asio::this_coro::executor);
  // Looked at every 50 ms: a live peer answers within a round trip, and the answer ends the wait.
  while (!gehoert() && std::chrono::steady_clock::now() - seit < frist) {
    uhr.expires_after(std::chrono::milliseconds(50));
    co_await uhr.async_wait(mit_fehlercode);
  }
  // Asked once more after the loop: a sign of life that came during the last 50 ms wait still
  // counts, even though the time is up.
  co_return gehoert();
}

asio::awaitable<void> Verbindung::schliessen() {
  auto impl = impl_;
  // Sends the close frame and waits for the peer's, within the handshake deadline. The error is
  // dropped because the connection is over in either case.
  co_await impl->mit_strom([&](auto& ws) { return ws.async_close(websocket::close_code::normal, mit_fehlercode); });
}

void Verbindung::abbrechen() { impl_->abbrechen(); }

void Verbindung::bevorzugen() {
  // Empty on the client side, where nobody hands out slots; the call then does nothing.
  if (impl_->bevorzugen) impl_->bevorzugen();
}

const std::string& Verbindung::gegenstelle() const { return impl_->gegenstelle; }

// State of the listener, kept alive by the accept loop and by each connection's coroutine. The map
// refers to connections weakly, so it can end one early without prolonging its life.
struct Lauscher::Impl {
  Impl(tcp::acceptor a, Optionen o) : annehmer(std::move(a)), optionen(o) {}
  tcp::acceptor annehmer;
  std::shared_ptr<asio::ssl::context> tls;
  Optionen optionen;
  std::mutex sperre;  // guards the slots and the connections that hold them
  basis::Plaetze plaetze{{optionen.max_verbindungen, optionen.max_je_adresse}};
  // Connections handed out whose handler has not ended, by their slot: one may have to give way.
  std::map<basis::Plaetze::Platz, std::weak_ptr<Verbindung::Impl>> verbindungen;
};

// Opens the listening socket and, if files are given, loads the TLS identity. The address must be
// a numeric one, as no name is looked up. On failure the acceptor goes away with impl and the port
// is released.
Ergebnis<Lauscher> Lauscher::oeffnen(asio::any_io_executor ex, const std::string& adresse, std::uint16_t port,
                                     std::optional<TlsDateien> tls, Optionen optionen) {
  beast::error_code ec;
  const auto ip = asio::ip::make_address(adresse, ec);
  if (ec) return Fehler{fmt::format("Adresse {} ungültig: {}", adresse, ec.message()), {}};
  auto impl = std::make_shared<Impl>(tcp::acceptor(ex), optionen);
  const tcp::endpoint ort(ip, port);
  impl->annehmer.open(ort.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec still holds the first failure at the
  // end. The option must precede bind to have an effect on it.
  if (!ec) impl->annehmer.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->annehmer.bind(ort, ec);
  if (!ec) impl->annehmer.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Fehler{fmt::format("{}:{} nicht belegbar: {}", adresse, port, ec.message()), {}};
  if (tls) {
    try {
      impl->tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
      impl->tls->use_certificate_chain_file(tls->zertifikat.string());
      impl->tls->use_private_key_file(tls->schluessel.string(), asio::ssl::context::pem);
    } catch (const std::exception& e) {
      return Fehler{fmt::format("Zertifikat oder Schlüssel nicht ladbar: {}", e.what()), {}};
    }
  }
  return Lauscher(std::move(impl));
}

// Asks the socket and not the configuration, so after opening with port 0 this is the port the
// system picked.
std::uint16_t Lauscher::port() const { return impl_->annehmer.local_endpoint().port(); }

namespace {

// The stream takes its place in impl before each handshake, so that the connection can be ended
// at any stage (its slot given to another).
asio::awaitable<Ergebnis<>> begruessen(std::shared_ptr<Verbindung::Impl> impl, tcp::socket sock) {
  // The reference stays valid across the suspensions because impl is held by value in this
  // coroutine's frame.
  const auto& optionen = impl->optionen;
  beast::tcp_stream tcp_strom(std::move(sock));
  if (impl->tls) {
    // The assignment moves the stream into the variant and std::get returns the pointer at that
    // place, so ws names the stored stream and not a temporary.
    auto& ws =
        std::get<std::unique_ptr<TlsStrom>>(impl->strom = std::make_unique<TlsStrom>(std::move(tcp_strom), *impl->tls));
    beast::get_lowest_layer(*ws).expires_after(optionen.handshake_frist);
    auto [ec_t] = co_await ws->next_layer().async_handshake(asio::ssl::stream_base::server, mit_fehlercode);
    if (ec_t) co_return Fehler{fmt::format("TLS-Handshake fehlgeschlagen: {}", ec_t.message()), {}};
    beast::get_lowest_layer(*ws).expires_never();
    einstellen(*ws, optionen, beast::role_type::server);
  } else {
    auto& ws = std::get<std::unique_ptr<KlarStrom>>(impl->strom = std::make_unique<KlarStrom>(std::move(tcp_strom)));
    einstellen(*ws, optionen, beast::role_type::server);
  }
  auto [ec_h] = co_await impl->mit_strom([](auto& ws) { return ws.async_accept(mit_fehlercode); });
  if (ec_h) co_return Fehler{fmt::format("WebSocket-Handshake fehlgeschlagen: {}", ec_h.message()), {}};
  impl->mithoeren();
  co_return Ergebnis<>{};
}

}  // namespace

// Accepts connections until the acceptor is cancelled. Each one gets a slot, or is turned away,
// and then runs in a coroutine of its own, so a slow handshake does not hold up the next accept.
// bediener is called for failures too, with an error in place of a connection.
asio::awaitable<void> Lauscher::bedienen(Bediener bediener) {
  auto impl = impl_;
  auto ex = impl->annehmer.get_executor();
  asio::steady_timer pause_uhr(ex);
  // Wait after a failed accept: 10, 20, 40 and so on up to 640 ms, then 1000 ms for each further
  // failure. A successful accept sets it back to zero.
  std::chrono::milliseconds pause{0};
  for (;;) {
    // A strand for each connection: its socket and coroutine run on it, so their handlers do not
    // overlap even when several threads serve the executor.
    auto strang = asio::make_strand(ex);
    auto [ec, sock] = co_await impl->annehmer.async_accept(strang, mit_fehlercode);
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors, say: the waiting connection stays in the backlog and the next accept
      // would fail at once, so wait before it rather than spin.
      pause = std::clamp(pause * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
      asio::co_spawn(strang,
                     bediener(Fehler{fmt::format("Annehmen fehlgeschlagen: {} — nächster Versuch in {} ms",
                                                 ec.message(), pause.count()),
                                     {}},
                              "-"),
                     asio::detached);
      pause_uhr.expires_after(pause);
      auto [ec_p] = co_await pause_uhr.async_wait(mit_fehlercode);
      if (ec_p == asio::error::operation_aborted) co_return;
      continue;
    }
    pause = std::chrono::milliseconds(0);
    beast::error_code ec_o;
    // Fails when the peer has already gone. The connection then goes by "?" and asks for its slot
    // without any network steps.
    const auto ort = sock.remote_endpoint(ec_o);
    auto gegenstelle = ec_o ? std::string("?") : fmt::format("{}:{}", ort.address().to_string(), ort.port());
    // Every network holds at most its share; once all slots are taken, one that holds more than
    // others gives one up (see basis::Plaetze).
    auto stufen =
        ec_o ? std::vector<std::string>() : basis::netzbereich::stufen(ort.address().to_string(), impl->optionen.netz);
    auto verbindung = std::make_shared<Verbindung::Impl>();
    verbindung->optionen = impl->optionen;
    verbindung->tls = impl->tls;
    verbindung->gegenstelle = gegenstelle;
    basis::Plaetze::Zuteilung zuteilung;
    std::shared_ptr<Verbindung::Impl> weichende;
    {
      // Slot and map entry change under one lock, so a connection that ends at the same moment
      // cannot find one updated without the other.
      std::lock_guard lock(impl->sperre);
      zuteilung = impl->plaetze.belegen(std::move(stufen));
      if (zuteilung.raeumen) {
        if (auto it = impl->verbindungen.find(*zuteilung.raeumen); it != impl->verbindungen.end()) {
          // Null if that connection's state is already gone; then there is nothing left to end.
          weichende = it->second.lock();
          impl->verbindungen.erase(it);
        }
      }
      if (zuteilung.platz) impl->verbindungen.emplace(*zuteilung.platz, verbindung);
    }
    if (weichende) weichende->abbrechen();
    if (!zuteilung.platz) {
      // Turned away before any handshake, so the peer just sees the socket close; the reason goes
      // to bediener. It names the network whose share is used up, or the overall limit if no
      // network is given.
      sock.close(ec_o);
      auto grund =
          zuteilung.volles_netz.empty()
              ? fmt::format("abgewiesen: schon {} Verbindungen offen", impl->optionen.max_verbindungen)
              : fmt::format("abgewiesen: schon {} Verbindungen aus {}", zuteilung.anteil, zuteilung.volles_netz);
      asio::co_spawn(strang, bediener(Fehler{std::move(grund), {}}, std::move(gegenstelle)), asio::detached);
      continue;
    }
    const auto platz = *zuteilung.platz;
    // Holds the listener weakly, because a handler may keep the connection longer than the
    // listener exists; the call then has no effect.
    verbindung->bevorzugen = [weg = std::weak_ptr<Impl>(impl), platz] {
      if (const auto l = weg.lock()) {
        std::lock_guard lock(l->sperre);
        l->plaetze.bevorzugen(platz);
      }
    };
    if (impl->optionen.ohne_verzoegerung) ohne_verzoegerung(sock);
    // The lambda's captures serve the coroutine for its whole run: co_spawn keeps the function
    // object until the coroutine has ended.
    asio::co_spawn(
        strang,
        [sock = std::move(sock), impl, bediener, platz, verbindung = std::move(verbindung),
         gegenstelle = std::move(gegenstelle)]() mutable -> asio::awaitable<void> {
          // Returns the slot and removes the map entry on every way out, a failed handshake or an
          // exception included. It is created before the handshake because the slot is already
          // taken by then.
          struct Abmelden {
            Lauscher::Impl& impl;
            basis::Plaetze::Platz platz;
            ~Abmelden() {
              std::lock_guard lock(impl.sperre);
              impl.plaetze.freigeben(platz);
              impl.verbindungen.erase(platz);
            }
          } abmelden{*impl, platz};
          auto begruesst = co_await begruessen(verbindung, std::move(sock));
          if (!begruesst) {
            co_await bediener(begruesst.error(), gegenstelle);
            co_return;
          }
          // The slot stays taken until the handler has finished, not merely until the connection
          // is handed over.
          co_await bediener(Verbindung(std::move(verbindung)), gegenstelle);
        },
        asio::detached);
  }
}

}  // namespace quandel::ws
