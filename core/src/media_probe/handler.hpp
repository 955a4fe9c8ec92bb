#pragma once
// The peer connection's one event handler: candidates out, states into the tally and to the run
// loop, incoming data channels through the gate.

#include "peer/ice_bilanz.hpp"
#include "media_probe/viewer/rx_stats.hpp"
#include "media_probe/viewer/viewer_zweig.hpp"
#include "media_probe/zellen.hpp"
#include "quandel/daten/kanal.hpp"
#include "quandel/ereignis.hpp"
#include "signalisierung/signalweg.hpp"

#include <rtc/data_channel.hpp>
#include <rtc/peer_connection.hpp>

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandel::media_probe {

class Handler : public std::enable_shared_from_this<Handler> {
 public:
  Handler(std::string id, signalweg::Schlange::Sender ausgang, ereignis::EreignissePtr senke,
          std::shared_ptr<Zellen> zellen, std::shared_ptr<ice_bilanz::IceBilanz> bilanz,
          boost::asio::any_io_executor ex, std::shared_ptr<daten::kanal::DatenSitzung> daten, RxStatsPtr rx);

  void installieren(rtc::PeerConnection& pc);

  // A channel of this side, kept for the session's life.
  void eigener_kanal(std::shared_ptr<rtc::DataChannel> k);

  // The viewer's branch takes the "input" channel from here.
  void eingang_weiterleiten(std::shared_ptr<KanalEingang> eingang);

  // Called when the path came back after an interruption (the viewer asks for a key frame, the host
  // makes one).
  void bei_rueckkehr(std::function<void()> f);

  // Called when the path goes quiet (the host lets go of what the viewer held).
  void bei_unterbrechung(std::function<void()> f);

  // An ICE restart went through while the connection stood (its state never left "connected"):
  // what the host sent on the old path as it died is lost, and a still screen sends nothing after it
  // that would show the gap. As when the path comes back, the key frame is asked for (bei_rueckkehr),
  // three times while the new path comes up: 0.3, 1 and 3 s from now.
  void neustart_vollzogen();

  // Lets go of the signal queue and the channels; called when the session ends.
  void loesen();

 private:
  void kandidat(const rtc::Candidate& k);
  void zustand(rtc::PeerConnectionState s);
  void daten_folgen(rtc::PeerConnectionState s);
  void unterbrochen();
  void wiederhergestellt();
  void kanal(std::shared_ptr<rtc::DataChannel> k);

  const std::string id_;
  std::mutex sperre_;
  std::optional<signalweg::Schlange::Sender> ausgang_;
  std::vector<std::shared_ptr<rtc::DataChannel>> kanaele_;
  std::shared_ptr<KanalEingang> eingang_;
  std::function<void()> rueckkehr_, unterbrechung_;
  ereignis::EreignissePtr senke_;
  std::shared_ptr<Zellen> zellen_;
  std::shared_ptr<ice_bilanz::IceBilanz> bilanz_;
  boost::asio::any_io_executor ex_;
  std::shared_ptr<daten::kanal::DatenSitzung> daten_;  // none without data channels
  RxStatsPtr rx_;                                      // the viewer's receive counts; none on the host
};

}  // namespace quandel::media_probe
