/*
 * Turns the callbacks of a data channel into events in a mailbox, which a coroutine takes out with
 * naechstes(). nachricht() admits a message only while the limits in grenze_ leave room, and
 * naechstes() gives that room back once the message is taken. State events bypass these limits, so
 * a full stream still learns of a close.
 */
#include "quandel/peer/kanal_strom.hpp"

#include <algorithm>

namespace quandel::kanal {
namespace {
// Owned by the channel's handlers: when the channel drops them, the stream ends.
struct Schliesser {
  explicit Schliesser(std::shared_ptr<Strom> s) : strom(std::move(s)) {}
  Schliesser(const Schliesser&) = delete;
  Schliesser& operator=(const Schliesser&) = delete;
  ~Schliesser() { strom->einwerfen({Ereignis::Art::zu, false, {}}); }
  std::shared_ptr<Strom> strom;
};
}  // namespace

std::shared_ptr<Strom> Strom::binden(const std::shared_ptr<rtc::DataChannel>& kanal, Grenze grenze) {
  auto strom = std::make_shared<Strom>();
  strom->grenze_ = grenze;
  // The handlers share this object, and it keeps the stream alive. When the last of them goes, its
  // destructor puts in zu even if on_close never ran.
  auto s = std::make_shared<Schliesser>(strom);
  const auto melde = [s](Ereignis::Art art) { return [s, art] { s->strom->einwerfen({art, false, {}}); }; };
  kanal->on_open(melde(Ereignis::Art::offen));
  kanal->on_closing(melde(Ereignis::Art::schliesst));
  kanal->on_close(melde(Ereignis::Art::zu));
  kanal->on_buffered_amount_low(melde(Ereignis::Art::puffer_niedrig));
  kanal->on_buffered_amount_high(melde(Ereignis::Art::puffer_hoch));
  kanal->on_error([s](const rtc::Error&) { s->strom->einwerfen({Ereignis::Art::fehler, false, {}}); });
  kanal->on_message([s](bool text, std::span<const std::uint8_t> bytes) { s->strom->nachricht(text, bytes); });
  // Covers a channel that opened before on_open was set. If it opens in between, offen can arrive
  // twice.
  if (kanal->ready_state() == rtc::DataChannel::ReadyState::Open) strom->einwerfen({Ereignis::Art::offen, false, {}});
  return strom;
}

void Strom::nachricht(bool text, std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard lock(zaehl_sperre_);
    auto nachrichten = grenze_.nachrichten, platz = grenze_.bytes;
    const bool entbehrlich = grenze_.entbehrlich && grenze_.entbehrlich(bytes);
    // Expendable messages get smaller limits, which keeps places free for the others. With 100
    // messages, 1000 bytes and 20 places reserved, 1000 / 100 * 20 = 200 bytes go, leaving 80
    // messages and 800 bytes. SIZE_MAX means unlimited and is not reduced.
    if (entbehrlich && grenze_.fuer_andere > 0 && nachrichten != SIZE_MAX) {
      const auto frei = std::min(grenze_.fuer_andere, nachrichten);
      if (platz != SIZE_MAX) platz -= platz / nachrichten * frei;
      nachrichten -= frei;
    }
    // The middle test must come before the subtraction, which would wrap around when other
    // messages already fill more than the reduced platz.
    if (stand_.wartend >= nachrichten || wartende_bytes_ > platz || bytes.size() > platz - wartende_bytes_) {
      ++stand_.verworfen;
      if (!entbehrlich) ++stand_.andere_verworfen;
      return;
    }
    ++stand_.wartend;
    wartende_bytes_ += bytes.size();
    stand_.hoechstens = std::max(stand_.hoechstens, stand_.wartend);
  }
  // Counted before it is queued, so naechstes() cannot take a message that has not been counted
  // yet.
  einwerfen({Ereignis::Art::nachricht, text, {bytes.begin(), bytes.end()}});
}

Strom::Stand Strom::stand() const {
  std::lock_guard lock(zaehl_sperre_);
  return stand_;
}

boost::asio::awaitable<std::optional<Ereignis>> Strom::naechstes(Postfach<Ereignis>::Zeitpunkt bis) {
  auto g = co_await postfach_.nehmen(bis);
  // Neither a value nor the end means that the time ran out. An empty optional is thus left to
  // mean the end of the stream.
  if (!g.wert && !g.ende) co_return Ereignis{Ereignis::Art::still, false, {}};
  if (g.wert && g.wert->art == Ereignis::Art::nachricht) {
    std::lock_guard lock(zaehl_sperre_);
    if (stand_.wartend > 0) --stand_.wartend;
    wartende_bytes_ -= std::min(wartende_bytes_, g.wert->bytes.size());
  }
  if (g.wert && g.wert->art == Ereignis::Art::zu) postfach_.schliessen();
  co_return std::move(g.wert);
}

}  // namespace quandel::kanal
