#pragma once
// A relay of the test's own that passes every message on by its "to" exactly as written — it does
// not check or stamp "from" — and lets the test write to any registered client, lose messages and
// close a client's connection. Through it, what a session does with a forged or lost message is the
// session's own judgement, not the relay's.
#include "quandel/signalisierung/signal.hpp"
#include "quandel/warteschlange.hpp"
#include "quandel/signalisierung/ws.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test {

class OffeneVermittlung {
 public:
  explicit OffeneVermittlung(std::string adresse = "127.0.0.1") : adresse_(std::move(adresse)) {
    auto l = quandel::ws::Lauscher::oeffnen(io_.get_executor(), adresse_, 0, std::nullopt);
    if (!l) throw std::runtime_error(l.error().meldung);
    port_ = l->port();
    lauscher_.emplace(std::move(*l));
    boost::asio::co_spawn(io_, lauscher_->bedienen([this](quandel::Ergebnis<quandel::ws::Verbindung> v, std::string) {
      return bedienen(std::move(v));
    }),
                          boost::asio::detached);
    faden_ = std::thread([this] { io_.run(); });
  }
  ~OffeneVermittlung() {
    io_.stop();
    faden_.join();
  }
  OffeneVermittlung(const OffeneVermittlung&) = delete;
  OffeneVermittlung& operator=(const OffeneVermittlung&) = delete;

  std::string url() const { return "ws://" + adresse_ + ":" + std::to_string(port_) + "/ws"; }

  // Messages for which the filter says so are lost on the way (the filter runs on the relay's thread).
  void verlieren_wenn(std::function<bool(const quandel::signal::Signal&)> filter) {
    boost::asio::post(io_, [this, f = std::move(filter)]() mutable { verlieren_ = std::move(f); });
  }
  std::size_t verloren() {
    std::lock_guard lock(sperre_);
    return verloren_;
  }

  bool angemeldet(const std::string& id) {
    std::lock_guard lock(sperre_);
    return angemeldet_.contains(id);
  }

  // Closes the connection the client registered last, as a relay that lost it.
  void trennen(const std::string& id) {
    boost::asio::post(io_, [this, id] {
      std::lock_guard lock(sperre_);
      if (const auto a = angemeldet_.find(id); a != angemeldet_.end()) a->second.verbindung.abbrechen();
    });
  }

  // Hands the signal to the client registered as s's "to", as if a client had sent it.
  void einschleusen(const quandel::signal::Signal& s) {
    boost::asio::post(io_, [this, text = quandel::signal::schreiben(s)]() mutable { weiterleiten(std::move(text)); });
  }

  // Every message passed on so far, in order.
  std::vector<quandel::signal::Signal> gesehen() {
    std::lock_guard lock(sperre_);
    return gesehen_;
  }

 private:
  using Schlange = quandel::Warteschlange<std::string>;

  boost::asio::awaitable<void> bedienen(quandel::Ergebnis<quandel::ws::Verbindung> v) {
    if (!v) co_return;
    auto verbindung = *v;
    auto [ausgang, eingang] = Schlange::neu();
    boost::asio::co_spawn(io_, schreiben(std::move(eingang), verbindung), boost::asio::detached);
    for (;;) {
      auto n = co_await verbindung.lesen();
      if (!n || n->art == quandel::ws::Nachricht::Art::geschlossen || n->art == quandel::ws::Nachricht::Art::ende)
        break;
      if (n->art != quandel::ws::Nachricht::Art::text) continue;
      auto s = quandel::signal::lesen(n->text);
      if (!s) continue;
      if (const auto* r = std::get_if<quandel::signal::Signal::Register>(&s->wert)) {
        std::lock_guard lock(sperre_);
        angemeldet_.insert_or_assign(r->peer_id, Angemeldet{ausgang, verbindung});
        continue;
      }
      weiterleiten(std::move(n->text));
    }
  }

  void weiterleiten(std::string text) {
    auto s = quandel::signal::lesen(text);
    if (!s) return;
    const std::string* an = quandel::signal::empfaenger(*s);
    std::lock_guard lock(sperre_);
    gesehen_.push_back(*s);
    if (verlieren_ && verlieren_(*s)) {
      ++verloren_;
      return;
    }
    if (an == nullptr) return;
    if (const auto ziel = angemeldet_.find(*an); ziel != angemeldet_.end())
      ziel->second.ausgang.senden(std::move(text));
  }

  static boost::asio::awaitable<void> schreiben(Schlange::Empfaenger eingang, quandel::ws::Verbindung verbindung) {
    while (auto text = co_await eingang.empfangen()) {
      if (!co_await verbindung.senden(std::move(*text))) co_return;
    }
  }

  std::string adresse_;
  boost::asio::io_context io_{1};
  std::optional<quandel::ws::Lauscher> lauscher_;
  std::uint16_t port_ = 0;
  // Each registered client's queue and connection, by its number: the latest registration holds.
  struct Angemeldet {
    Schlange::Sender ausgang;
    quandel::ws::Verbindung verbindung;
  };
  std::mutex sperre_;  // the relay's thread writes what the test reads
  std::map<std::string, Angemeldet> angemeldet_;
  std::vector<quandel::signal::Signal> gesehen_;
  std::function<bool(const quandel::signal::Signal&)> verlieren_;
  std::size_t verloren_ = 0;
  std::thread faden_;
};

}  // namespace test
