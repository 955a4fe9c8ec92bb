#pragma once
// Clipboard sharing over the "zwischenablage" data channel: local changes go to the peer, texts
// from the peer are written here, and neither bounces back.

#include "quandel/daten/kanal.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/zwischenablage/plattform.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandel::zwischenablage {

inline constexpr std::size_t max_text = daten::TextSammler::max_bytes;
inline constexpr std::size_t teil_max = 8'192;
inline constexpr std::size_t json_max = 60'000;

// The program's own last write and the last text sent or written, to recognise echoes.
struct EchoSperre {
  std::optional<std::int64_t> eigener_zaehler;
  std::optional<std::string> letzter_hash;
  void nach_eigenem_senden(std::string hash) { letzter_hash = std::move(hash); }
  void nach_eigener_setzung(std::int64_t zaehler, std::string hash) {
    eigener_zaehler = zaehler;
    letzter_hash = std::move(hash);
  }
};

// Parts of at most 8192 bytes, cut at character starts; one part for a short or empty text.
std::vector<std::string_view> teile(std::string_view text);

class ZbSync final : public daten::kanal::TextEmpfaenger {
 public:
  static std::shared_ptr<ZbSync> neu_mit_senke(std::shared_ptr<Zwischenablage> backend, ereignis::EreignissePtr senke);
  static std::shared_ptr<ZbSync> neu(std::shared_ptr<Zwischenablage> backend);

  struct Schritt {
    enum class Art { nichts, lesefehler, echo_zaehler, echo_inhalt, uebersprungen, senden };
    Art art = Art::nichts;
    std::string text;   // senden
    std::string kurz;   // senden: first 8 hex characters of the SHA-256
    std::string grund;  // uebersprungen
    std::uint64_t laenge = 0;
  };
  // One poll of the pasteboard.
  Schritt schritt();
  // A text from the peer; the received text wins over an unseen local change.
  // False when the text could not be written (the sender is to hear so).
  bool empfangen_setzen(std::string_view text) override;

  struct Zahlen {
    std::uint64_t gesendet = 0, gesetzt = 0, echo_unterdrueckt = 0, uebersprungen = 0;
    friend bool operator==(const Zahlen&, const Zahlen&) = default;
  };
  Zahlen zahlen() const;
  std::uint64_t ueberholt() const { return ueberholt_.load(); }
  // The clipboard's name, asked once at the start (the end's balance may come after the main queue
  // stopped being served).
  const std::string& quelle() const { return quelle_; }
  void bilanz() const;

  // Outcomes of sending, reported by the clipboard task.
  void gesendet(std::uint64_t laenge, std::string_view kurz, std::size_t teile);
  void uebersprungen_senden(std::string_view grund, std::uint64_t laenge);

 private:
  ZbSync(std::shared_ptr<Zwischenablage> backend, ereignis::EreignissePtr senke);
  std::shared_ptr<Zwischenablage> backend_;
  std::string quelle_;
  ereignis::EreignissePtr senke_;
  mutable std::mutex echo_sperre_;
  EchoSperre echo_;
  std::mutex gesehen_sperre_;
  std::optional<std::int64_t> gesehen_;
  std::mutex fehler_sperre_;
  std::uint32_t lesefehler_ = 0;
  std::atomic<std::uint64_t> gesendet_{0}, gesetzt_{0}, echo_unterdrueckt_{0}, uebersprungen_{0}, ueberholt_{0};
};

// Starts sharing on the session's "zwischenablage" channel (task on ex) and returns the sync;
// none when off or the main queue is not served. stop ends the task. Either way the peer is told
// the mode.
std::shared_ptr<ZbSync> starten(boost::asio::any_io_executor ex, std::shared_ptr<daten::kanal::DatenSitzung> sitzung,
                                bool an, int grund, std::shared_ptr<std::atomic<bool>> stop,
                                std::shared_ptr<Zwischenablage> backend = plattform());

}  // namespace quandel::zwischenablage
