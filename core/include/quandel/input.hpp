#pragma once
// The "input" data channel. Viewer: window events become numbered input messages, a forwarder
// sends them (merging queued moves), a client loop reads the host's acknowledgements. Host: a
// loop injects every event and acknowledges numbered ones. Plus the end-to-end input checks.

#include "quandel/ereignis.hpp"
#include "quandel/input/input_msg.hpp"
#include "quandel/input/macos.hpp"
#include "quandel/postfach.hpp"

#include <rtc/data_channel.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandel::input::channel {

using Kanal = std::shared_ptr<rtc::DataChannel>;
using Rechteck = macos::Rechteck;

// The host's counters are the session's: each host loop starts them at 0 (a host that takes one
// caller after another reports each session's own figures).
extern std::atomic<std::uint64_t> INJECTED, UP_NACHGEHOLT, KUERZEL_INJIZIERT, SONDERTASTEN_INJIZIERT, ZEICHEN_INJIZIERT;
// The host's input queue: the most messages that waited at once, the moves and scroll steps folded
// into a neighbour, and the messages dropped at the queue's limit (kEingabeGrenze).
extern std::atomic<std::uint64_t> WARTESCHLANGE_HOECHSTENS, ZUSAMMENGEFASST, VERWORFEN;
// Input messages dropped because the host's desktop had not approved the share.
extern std::atomic<std::uint64_t> OHNE_FREIGABE;
// At most this many input messages, of at most kEingabeBytes together, wait at the host; beyond
// that a message is dropped (and, when it was a key or button, whatever the viewer held down let
// go). Moves and scroll steps stop kEingabeVorrang messages (and as large a share of the bytes)
// earlier: a key or click amid their flood is queued, not dropped with it.
inline constexpr std::size_t kEingabeGrenze = 1024;
inline constexpr std::size_t kEingabeBytes = 1 << 20;
inline constexpr std::size_t kEingabeVorrang = 256;
// Whether a message of the input channel is a move or a scroll step, by its type alone (no parse:
// it is asked for every message as it arrives).
bool faltbare_eingabe(std::span<const std::uint8_t> nachricht);
// The viewer's counters: process-wide, never reset.
extern std::atomic<std::uint64_t> FWD_KUERZEL, FWD_SONDERTASTEN, FWD_ZEICHEN, FWD_SENT, FWD_COALESCED;

// Clamped into 0..1, then onto the rectangle; 1.0 is the last point, not one past it.
std::pair<double, double> norm_to_points(const Rechteck& r, double nx, double ny);

// Viewer. The receiving end of the window queue.
using FensterEmpfaenger = std::shared_ptr<Postfach<InputMsg>>;
// A new window queue in the process-wide slot; the previous one ends.
FensterEmpfaenger install_window_channel();
// While the path is interrupted the window's pointer events are dropped, releases excepted, so
// nothing is clicked on a stale picture; keys go on and reach the host in order when it returns.
void eingabe_unterbrochen(bool unterbrochen);
// An event of the viewer's input view; dropped while no window queue is installed.
void window_input_callback(std::int32_t kind, std::int32_t i1, std::int32_t i2, std::string text, double nx, double ny);
// The next event number (from 1000000), remembering the point of the last 64 numbers.
std::uint64_t fenster_seq_vergeben(std::optional<std::pair<double, double>> punkt);
void spawn_window_forwarder(boost::asio::any_io_executor ex, Kanal k, FensterEmpfaenger fenster, std::string label);

// What the client loop hands out: the channel-open flag and the acknowledgements in order.
struct ClientHandle {
  struct Zustand {
    std::atomic<bool> offen{false};
    std::atomic<bool> beendet{false};
    Rundruf rundruf;
  };
  std::shared_ptr<Zustand> zustand;
  std::shared_ptr<Postfach<Ack>> acks;
};
// Whether each acknowledgement is written to the session's sink as a line (quittungszeile).
enum class Quittungen { still, belegen };
// Characters an acknowledgement names as not typable on the host are told to senke (when given,
// nicht_tippbar_zeile), and so are the host's "nur Ansicht" (kNurAnsichtViewer), which stops the
// window's events from going out, and its word that input was dropped before its desktop approved
// the share (kFreigabeAusstehendViewer); with Quittungen::belegen every acknowledgement too. Only
// this session's sink: another session of the process never hears of them.
ClientHandle spawn_client_loop(boost::asio::any_io_executor ex, Kanal k, std::string label,
                               ereignis::EreignissePtr senke = nullptr, Quittungen quittungen = Quittungen::still);
// The lines of a session whose host shows but cannot control, on the host and on the viewer.
inline constexpr std::string_view kNurAnsichtHost =
    "NUR-ANSICHT rolle=host — Eingaben lassen sich auf diesem Desktop nicht absetzen, der Bildschirm wird "
    "nur gezeigt";
inline constexpr std::string_view kNurAnsichtViewer =
    "NUR-ANSICHT rolle=viewer — der Host zeigt seinen Bildschirm, nimmt aber keine Eingaben an";

// The viewer's line when the host dropped its input because the host's desktop has not approved the
// share yet.
inline constexpr std::string_view kFreigabeAusstehendViewer =
    "EINGABE-OHNE-FREIGABE rolle=viewer — der Desktop des Hosts hat die Freigabe noch nicht bestätigt; "
    "Eingaben gehen erst danach durch, bis dahin werden sie verworfen";

// "nichts beobachtet", or the observations joined with " | ".
std::string observed_text(const std::vector<Observed>& o);
// The line of characters the host's layout could not type, masked as typed text is everywhere.
std::string nicht_tippbar_zeile(std::string_view zeichen);
// The EINGABE-QUITTUNG line of an acknowledgement.
std::string quittungszeile(const Ack& a);

// Host. What the loop injects through; the platform's injector by default.
class Injektor {
 public:
  virtual ~Injektor() = default;
  virtual macos::Ergebnis<> move_to(std::optional<Button> gehalten, double x, double y) = 0;
  virtual macos::Ergebnis<> button_down(Button b, double x, double y) = 0;
  virtual macos::Ergebnis<> button_up(Button b, double x, double y) = 0;
  virtual macos::Ergebnis<> scroll(std::int32_t dy, std::int32_t dx, double x, double y) = 0;
  virtual macos::Ergebnis<> key_special(SpecialKey k, bool down, std::uint32_t maske) = 0;
  virtual macos::Ergebnis<> key_text(std::string_view text, bool down, std::uint32_t maske) = 0;
  virtual macos::Ergebnis<> key_shortcut(std::string_view text, bool down, std::uint32_t maske) = 0;
  virtual std::optional<std::pair<double, double>> cursor_position() = 0;
  virtual void tap_reset() = 0;
  virtual std::vector<Observed> tap_take() = 0;
  // Releases every key and button still held down by what was injected.
  virtual void alles_loesen() = 0;
  // The session's end: everything let go, and what the desktop opened for the session's input
  // closed.
  virtual void sitzung_beenden() { alles_loesen(); }
  // The rectangle pointer events land on now, when the injector can tell (the monitor the picture
  // shows may change during a session); else the loop keeps the one it started with.
  virtual std::optional<Rechteck> flaeche() { return std::nullopt; }
};
std::shared_ptr<Injektor> plattform_injektor();

using TippQuelle = std::function<std::optional<std::string>()>;
// Tells a host loop that the session's path went quiet: once what came before it is injected,
// everything the viewer holds on the host is let go (a Control or a button held through a cut would
// stay down for the host's own user, and for the viewer until the path came back). Callable from
// any thread; does nothing once the loop has ended.
using WegStill = std::function<void()>;
// However the loop ends (the channel closed, the runtime stopped), it leaves no key or button held.
// It takes everything that waits at once, folds runs of moves into their last and runs of unnumbered
// scroll steps into one (their sum, as far as one injection carries), and injects the rest in order;
// an injection's settling time before its acknowledgement is waited only when nothing else waits.
// Input the desktop refuses because it has not approved the share (kNichtFreigegeben) is dropped,
// and the viewer is told (FreigabeAusstehend) at the first of a wait and at each press.
WegStill spawn_host_loop(boost::asio::any_io_executor ex, Kanal k, std::string label, Rechteck r, TippQuelle quelle,
                         std::shared_ptr<Injektor> injektor = plattform_injektor());

// Host that shows but cannot control: when the channel opens the viewer is told so (NurAnsicht),
// again a few times a second apart and for whatever it still sends, which is dropped.
void spawn_nur_ansicht_loop(boost::asio::any_io_executor ex, Kanal k, std::string label);

// Checks.
boost::asio::awaitable<bool> wait_open(const ClientHandle& h, std::chrono::milliseconds frist);
// The acknowledgement of event s (sent as msg), or an error text; earlier acks are dropped.
boost::asio::awaitable<boost::system::result<Ack, std::string>> send_and_wait(const InputMsg& msg, const Kanal& k,
                                                                              Postfach<Ack>& acks, std::uint64_t s);

struct TestRow {
  std::uint64_t nr = 0;
  std::string label;
  double nx = 0, ny = 0;
  double soll_x = 0, soll_y = 0;
  double ist_x = 0, ist_y = 0;
  double abw_x = 0, abw_y = 0;
  bool im_bild = false;
  bool ok = false;
};
TestRow row(std::uint64_t nr, std::string label, const Ack& a, double nx, double ny);

struct TestReport {
  std::vector<TestRow> rows;
  double max_deviation() const;
  std::size_t green() const;
  bool all_green() const;
};
struct CheckRow {
  std::string name, was, detail;
  bool ok = false;
};
struct CheckReport {
  std::vector<CheckRow> rows;
  std::size_t green() const;
  bool all_green() const;
};
void push(std::string name, std::string was, std::string detail, bool ok, CheckReport& report);
std::optional<Observed> first_of(const std::vector<Observed>& o, std::int32_t ty);
// The last n characters (scalar values).
std::string tail(std::string_view text, std::size_t n);
// Sums of "sy" and "sx" over scroll observations (type 22), wrapping.
std::pair<std::int32_t, std::int32_t> scroll_summen(const std::vector<Observed>& o);

}  // namespace quandel::input::channel
