#pragma once
// The data channels "datei" and "zwischenablage" of one session: the state their tasks share
// (DatenSitzung), the send primitives, the receive loop of each channel and the file sender.

#include "quandel/daten/daten_msg.hpp"
#include "quandel/daten/datei.hpp"
#include "quandel/daten/zusammenbau.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/peer/kanal_strom.hpp"
#include "quandel/postfach.hpp"

#include <rtc/data_channel.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quandel::daten::kanal {

using Kanal = std::shared_ptr<rtc::DataChannel>;

inline constexpr std::chrono::seconds sende_frist{60};
// A reception that sees nothing for this long ends as failed.
inline constexpr std::chrono::seconds empfang_ruhe_vorgabe{30};
// How long a sender waits for the receipt after its last message.
inline constexpr std::chrono::seconds quittung_frist{120};
// Both sides report a running transfer's progress at most this often.
inline constexpr std::chrono::milliseconds fortschritt_takt{250};

// Takes the texts the peer sends on the "zwischenablage" channel: the clipboard sync, while
// sharing is on.
class TextEmpfaenger {
 public:
  virtual ~TextEmpfaenger() = default;
  // False when the text could not be written (the sender is to hear so).
  virtual bool empfangen_setzen(std::string_view text) = 0;
};

class DatenSitzung {
 public:
  static std::shared_ptr<DatenSitzung> neu(std::string marke, datei::EmpfangsOrdner ordner,
                                           ereignis::EreignissePtr ereignisse);

  const std::string& marke() const { return marke_; }
  const datei::EmpfangsOrdner& ordner() const { return ordner_; }
  ereignis::Ereignisse& ereignisse() const { return *ereignisse_; }
  const ereignis::EreignissePtr& ereignisse_ptr() const { return ereignisse_; }

  // Sends on the session's channels wait while a channel's outstanding bytes are at or above
  // this; 0 means no limit.
  void sendelimit_setzen(std::size_t bytes) { sendelimit_.store(bytes); }
  std::size_t sendelimit() const { return sendelimit_.load(); }

  // The idle bound of a reception (tests shorten it).
  void empfang_ruhe_setzen(std::chrono::milliseconds d) { empfang_ruhe_.store(d); }
  std::chrono::milliseconds empfang_ruhe() const { return empfang_ruhe_.load(); }

  void kanal_aufnehmen(const std::string& label, Kanal k);
  std::optional<Kanal> kanal(const std::string& label) const;
  void melde_offen(const std::string& label);
  // Woken by open reports, re-checking the channel's ready state at least every 200 ms.
  boost::asio::awaitable<Ergebnis<Kanal>> warte_offen(std::string label, std::chrono::milliseconds frist);

  // Receipts, aborts, echoes and ladder replies of the peer, by the channel they came on.
  Postfach<DatenMsg>& rueck_datei() { return rueck_datei_; }
  Postfach<DatenMsg>& rueck_zwischenablage() { return rueck_zwischenablage_; }
  boost::asio::awaitable<std::optional<DatenMsg>> naechste_datei_rueckmeldung(std::chrono::milliseconds frist);

  // Without a receiver, texts of the peer are answered with the reason word aus_grund.
  void text_empfaenger_setzen(std::shared_ptr<TextEmpfaenger> empfaenger, std::string aus_grund = "aus");
  std::shared_ptr<TextEmpfaenger> text_empfaenger() const;
  std::string text_aus_grund() const;

  // The peer ended transfer id, with its reason word.
  void abgebrochen_merken(std::uint32_t id, std::string grund);
  bool ist_abgebrochen(std::uint32_t id) const;
  std::optional<std::string> abbruchgrund(std::uint32_t id) const;
  void melde_uebertragung(EmpfangErgebnis r);
  std::optional<EmpfangErgebnis> letzte() const;

  void verworfen_zaehlen() { verworfen_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t verworfen() const { return verworfen_.load(std::memory_order_relaxed); }

  void melde_ende();
  bool ist_ende() const { return ende_.load(std::memory_order_acquire); }
  // Waits until the peer reported "fertig" or the time ran out; true when it did.
  boost::asio::awaitable<bool> warte_ende(std::chrono::milliseconds frist);

  // The clipboard modes this side tells its peer are numbered when they are decided: one that
  // waited for the channel goes only if no newer one came meanwhile, so that the peer never ends
  // up on a stale mode (two waiting sends resume in either order once the channel opens).
  std::uint64_t modus_nummer_ziehen() { return modus_nummer_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  bool modus_ist_neuester(std::uint64_t nummer) const {
    return modus_nummer_.load(std::memory_order_acquire) == nummer;
  }

  void verbindung_steht(bool steht) { steht_.store(steht, std::memory_order_release); }
  bool steht() const { return steht_.load(std::memory_order_acquire); }
  // Sets the gone flag once and ends every receive loop of the session and every grace wait; the
  // session's end calls it too.
  void verbindung_weg();
  bool ist_weg() const { return weg_.load(std::memory_order_acquire); }
  // The grace of a dropped connection: unless it stands again after frist, the connection is gone.
  // Ends at once when it is gone before.
  boost::asio::awaitable<void> verbindung_weg_nach_frist(std::chrono::milliseconds frist);

  // A receive loop's stream, told when the connection goes.
  void strom_anmelden(std::weak_ptr<quandel::kanal::Strom> s);

 private:
  DatenSitzung() = default;
  std::string marke_;
  datei::EmpfangsOrdner ordner_;
  ereignis::EreignissePtr ereignisse_;
  std::atomic<std::size_t> sendelimit_{0};
  std::atomic<std::chrono::milliseconds> empfang_ruhe_{empfang_ruhe_vorgabe};

  mutable std::mutex kanaele_sperre_;
  std::map<std::string, Kanal> kanaele_;
  mutable std::mutex offen_sperre_;
  std::set<std::string> offen_;
  Rundruf offen_rundruf_;
  Postfach<DatenMsg> rueck_datei_;
  Postfach<DatenMsg> rueck_zwischenablage_;
  mutable std::mutex abgebrochen_sperre_;
  std::map<std::uint32_t, std::string> abgebrochen_;
  mutable std::mutex letzte_sperre_;
  std::optional<EmpfangErgebnis> letzte_;
  mutable std::mutex text_empfaenger_sperre_;
  std::shared_ptr<TextEmpfaenger> text_empfaenger_;
  std::string text_aus_grund_ = "aus";
  std::atomic<std::uint64_t> verworfen_{0};
  std::atomic<bool> ende_{false};
  Rundruf ende_rundruf_;
  std::atomic<bool> weg_{false};
  Rundruf weg_rundruf_;
  std::atomic<bool> steht_{false};
  std::atomic<std::uint64_t> modus_nummer_{0};
  std::mutex stroeme_sperre_;
  std::vector<std::weak_ptr<quandel::kanal::Strom>> stroeme_;
};

// One text message within 60 s (waiting first while the send limit is reached).
boost::asio::awaitable<Ergebnis<>> sende_text(const Kanal& k, std::string_view text, std::size_t limit = 0);
// One binary message within 60 s.
boost::asio::awaitable<Ergebnis<>> sende_binaer(const Kanal& k, std::span<const std::uint8_t> bytes,
                                                std::size_t limit = 0);
// Writes and sends a control message; failures are only traced.
boost::asio::awaitable<void> sende_steuer(const DatenSitzung& s, const Kanal& k, const DatenMsg& m);

// The peer's refusal of a message as too large for the path.
bool mtu_verdacht(std::string_view fehlertext, int errnum = 0);

// Registers the channel under its label and starts its receive loop, detached, on ex, which must
// be a strand (the session's): the loop's waits complete there, and a strand made here would keep
// a loop started during the runtime's teardown alive.
void spawn_kanal_loop(boost::asio::any_io_executor ex, Kanal k, std::string label,
                      std::shared_ptr<DatenSitzung> sitzung);

inline constexpr std::uint32_t datei_chunk = 49'152;

// Sends one file over "datei" and waits for the receipt; an error is returned (the data task
// reports it).
struct SendeErgebnis {
  std::optional<std::uint64_t> rss_start;
  std::optional<std::uint64_t> rss_max;
  std::string sha256_gesendet;
  std::string sha256_empfangen;
  std::chrono::steady_clock::duration dauer{};
  std::uint64_t bytes = 0;
  std::uint64_t max_ausstehend = 0;
  std::uint32_t chunks = 0;
  std::uint32_t luecken = 0;
  bool gleich = false;
};
boost::asio::awaitable<Ergebnis<SendeErgebnis>> sende_datei(std::shared_ptr<DatenSitzung> s, std::uint32_t id,
                                                            std::string pfad, std::uint32_t chunk = datei_chunk);

}  // namespace quandel::daten::kanal
