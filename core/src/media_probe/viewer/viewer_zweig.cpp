#include "media_probe/viewer/viewer_zweig.hpp"

#include "media_probe/viewer/dekodierfaden.hpp"
#include "media_probe/viewer/spurleser.hpp"
#include "quandel/protokoll.hpp"

#include "basis/schlafen.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <mutex>

namespace quandel::media_probe {

namespace asio = boost::asio;
// In the anonymous namespace like the other files of this namespace that name the clock so: in a
// unity batch the declarations then agree instead of one shadowing the other.
namespace {
using Uhr = std::chrono::steady_clock;
}  // namespace

// The track callback's share: what each new track's reader is started with. The access-unit
// sender in it is dropped when the branch lets go.
struct ViewerVorbau::Anschluss {
  std::mutex sperre;
  EmpfangsKontext kontext;
  std::optional<std::uint32_t> ssrc;  // of the latest remote track
};

void ViewerVorbau::keyframe_anfordern() const {
  std::shared_ptr<rtc::PeerConnection> pc;
  std::optional<std::uint32_t> ssrc;
  {
    std::lock_guard lock(anschluss_->sperre);
    pc = anschluss_->kontext.pc.lock();
    ssrc = anschluss_->ssrc;
  }
  if (pc && ssrc && send_pli(*pc, *ssrc)) protokoll::log().info("[{}] Weg wieder da -> PLI", anschluss_->kontext.id);
}

ViewerVorbau::~ViewerVorbau() {
  if (!anschluss_) return;
  {
    std::lock_guard lock(anschluss_->sperre);
    // Track readers that end later keep copies of the sender: closing ends the decode thread now.
    if (anschluss_->kontext.au) anschluss_->kontext.au->schliessen();
    anschluss_->kontext.au.reset();
  }
  if (dekodierfaden_.joinable()) dekodierfaden_.join();
}

Ergebnis<std::unique_ptr<ViewerVorbau>> viewer_vorbereiten(ViewerVorbauArgs a) {
  if (auto r = a.pc->add_receive_transceiver(); !r) return Fehler{r.error().message, {}};
  if (!a.anzeige) a.anzeige = media::ohne_anzeige();
  if (a.vorrat) {
    // Taken before the decode thread starts, which uses the display alone from then on.
    const bool eigen = a.vorrat->uebernehmen(a.anzeige_an ? a.anzeige.get() : nullptr);
    protokoll::log().info("[{}] Viewer-Vorbereitung {}", a.id, eigen ? "übernommen" : "verworfen (andere Anzeige)");
  }
  std::unique_ptr<ViewerVorbau> v(new ViewerVorbau);
  // A burst after a repaired loss waits for the decoder whole; a decoder that stays behind makes
  // the picture skip ahead instead of growing late.
  auto [sender, empfaenger] = AuSchlange::neu(kViewerAuGrenze, kViewerAuFrist);
  v->anschluss_ = std::make_shared<ViewerVorbau::Anschluss>();
  v->anschluss_->kontext = EmpfangsKontext{
      a.id, a.senke, a.ex, a.pc, std::move(sender), a.rx, [beendet = v->spur_beendet_, wecken = a.wecken] {
        *beendet = true;
        if (wecken) wecken();
      }};
  // The decode thread ends before the branch (its destructor joins it) and asks through it.
  v->dekodierfaden_ =
      dekodierfaden_starten(DekodierAuftrag{std::move(empfaenger), a.senke, a.rx, a.anzeige_an ? a.anzeige : nullptr,
                                            [vorbau = v.get()] { vorbau->keyframe_anfordern(); }});
  a.pc->on_track([w = std::weak_ptr(v->anschluss_)](std::shared_ptr<rtc::RemoteTrack> spur) {
    auto anschluss = w.lock();
    if (!anschluss) return;
    EmpfangsKontext k;
    {
      std::lock_guard lock(anschluss->sperre);
      k = anschluss->kontext;
      anschluss->ssrc = spur->ssrc();
    }
    spur_empfangen(k, std::move(spur));
  });
  if (a.eingabe && a.anzeige_an) {
    a.anzeige->set_input_callback(&input::channel::window_input_callback);
    v->fenster_ = input::channel::install_window_channel();
  }
  return v;
}

asio::awaitable<Ergebnis<ViewerEnde>> viewer_zweig(ViewerZweigArgs a) {
  std::optional<Fehler> aufgeschoben;
  if (a.eingabe) {
    auto kanal = co_await a.vorbau.eingang()->nehmen(Uhr::now() + a.kanal_frist);
    if (!kanal.wert) {
      aufgeschoben =
          Fehler{fmt::format("[{}] Eingabekanal kam nicht an — läuft die Gegenseite mit --input?", a.id), {}};
    } else {
      auto client = input::channel::spawn_client_loop(
          a.ex, *kanal.wert, a.id, a.senke,
          a.quittungen ? input::channel::Quittungen::belegen : input::channel::Quittungen::still);
      if (!co_await input::channel::wait_open(client, a.kanal_frist)) {
        // ViewerEnde could be made from a Fehler too: say which side of the result is meant.
        co_return Ergebnis<ViewerEnde>(boost::system::in_place_error,
                                       Fehler{client.zustand->beendet ? "Eingabekanal-Signal verloren"
                                                                      : "Eingabekanal wurde nicht rechtzeitig offen",
                                              {}});
      }
      if (a.vorbau.fenster()) {
        input::channel::spawn_window_forwarder(a.ex, *kanal.wert, a.vorbau.fenster(), a.id);
        protokoll::log().info("[{}] Fenster-Maus wird an den Host weitergereicht", a.id);
      }
    }
  }

  // The bound is years with the budget the C interface sets: the wait ends with the notification.
  const auto frist = std::chrono::nanoseconds(static_cast<std::int64_t>(a.bild_budget & 0xffffffffu) * 33'333'000) +
                     std::chrono::seconds(8);
  const auto bis = Uhr::now() + std::chrono::duration_cast<Uhr::duration>(frist);
  while (!a.ende.beendet() && !a.vorbau.spur_beendet() && Uhr::now() < bis) co_await a.ende.warten_bis(bis);

  co_await basis::schlafen(std::chrono::milliseconds(500));
  a.schluss.empfaenger_zahlen(false);
  if (a.anzeige_an) {
    co_await basis::schlafen(std::chrono::seconds(2));
    a.schluss.anzeige_zahlen(false);
    if (a.anzeige) a.anzeige->stop();
  }
  co_return ViewerEnde{std::move(aufgeschoben)};
}

}  // namespace quandel::media_probe
