/*
 * Decides from the configuration whether a session has data channels, which send limit they get
 * and whether the clipboard starts shared, then runs the data task. The data session is created
 * first; starten later ties it to the clipboard sync, the command queue and the task. One shared
 * stop flag links these parts and is set when the DatenLauf is destroyed.
 */
#include "media_probe/daten_lauf.hpp"

#include "quandel/protokoll.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace quandel::media_probe {

std::optional<std::uint64_t> sendelimit_wirksam(bool daten, std::optional<std::uint64_t> sendelimit_b) {
  if (!daten || !sendelimit_b || *sendelimit_b == 0) return std::nullopt;
  return sendelimit_b;
}

std::shared_ptr<daten::kanal::DatenSitzung> daten_sitzung_anlegen(const MediaProbeConfig& config,
                                                                  ereignis::EreignissePtr senke) {
  if (!config.daten) return nullptr;
  auto sitzung = daten::kanal::DatenSitzung::neu(config.eigene_id, config.empfang, std::move(senke));
  if (const auto limit = sendelimit_wirksam(config.daten, config.sendelimit_b)) {
    protokoll::log().info("[{}] DATEN sendelimit_b={} (je Kanal, blockiert `send` bis outstanding < Limit)",
                          config.eigene_id, *limit);
    sitzung->sendelimit_setzen(static_cast<std::size_t>(*limit));
  }
  return sitzung;
}

ZwischenablageStart zwischenablage_start(const MediaProbeConfig& config, zugang::ZugangArt zugelassen) {
  if (config.zwischenablage == 0) return {false, 0};
  if (config.zwischenablage == 1) return {true, 0};
  // Only mode 2 and other values get here: a peer admitted with Fest starts with sharing on and
  // reason 1, any other kind with it off and reason 2.
  if (zugelassen == zugang::ZugangArt::Fest) return {true, 1};
  return {false, 2};
}

std::unique_ptr<DatenLauf> DatenLauf::starten(boost::asio::any_io_executor ex, const MediaProbeConfig& config,
                                              std::shared_ptr<daten::kanal::DatenSitzung> sitzung,
                                              zugang::ZugangArt zugelassen) {
  // Shared because the detached task and the sync can outlive the DatenLauf that sets it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto zb = zwischenablage_start(config, zugelassen);
  auto sync = daten::zwischenablage::starten(ex, sitzung, zb.an, zb.grund, stop);
  auto befehle = daten::befehl::install_befehlskanal();
  // Queued after the command channel is installed, so that this session's queue exists to take the
  // file; a refusal is only logged and the session goes on.
  if (config.start_datei && !daten::befehl::datei_senden(config.start_datei->string()))
    protokoll::log().warn("[{}] DATEI senden konnte nicht eingereiht werden", config.eigene_id);
  // The session is dereferenced here, so starten needs one that is not null.
  boost::asio::co_spawn(ex, daten::daten_aufgabe(befehle, sitzung, sitzung->ereignisse_ptr(), stop, std::move(sync)),
                        boost::asio::detached);
  return std::make_unique<DatenLauf>(std::move(befehle), std::move(stop));
}

DatenLauf::~DatenLauf() {
  befehle_->schliessen();
  stop_->store(true);
}

}  // namespace quandel::media_probe
