#pragma once
// ICE over libnice: one agent with one bundled component, driven by its own GLib main loop on a
// thread of its own. Everything the agent reports is copied and handed to the owner's thread
// through `post`; all methods are called on the owner's thread.
//
// An ICE restart is a new generation: a new libnice stream with new credentials that gathers
// anew (on the addresses the machine has now). The previous generation's selected pair keeps
// carrying datagrams until the new one has selected a pair; the layers above (DTLS, SCTP, SRTP)
// never notice the change.

#include "impl/datagram_transport.hpp"
#include "impl/ice_config.hpp"
#include "impl/path_mtu.hpp"
#include "impl/silence_monitor.hpp"
#include "rtc/description.hpp"
#include "rtc/result.hpp"
#include "rtc/stats.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace rtc::impl {

class IceTransport final : public DatagramTransport, public std::enable_shared_from_this<IceTransport> {
 public:
  enum class State { new_, checking, connected, disconnected, failed, closed };

  struct Settings {
    BindAddress bind;
    bool relay_only = false;
    std::vector<ResolvedServer> servers;  // the first STUN server is used; every TURN server
    SilenceMonitor::Timing silence;
  };

  struct Events {
    std::function<void(const Candidate&)> candidate;  // ufrag and url filled, mid not
    std::function<void()> gathering_done;
    std::function<void(State)> state;
    std::function<void(const std::string& url, const std::string& text)> candidate_error;
    // A pair was selected, first or anew (the route MTU still unset), or the size probe proved
    // the route's MTU for it.
    std::function<void(const SelectedPath&)> selected_path;
  };

  using Post = std::function<void(std::function<void()>)>;

  static Result<std::shared_ptr<IceTransport>> create(Settings settings, Post post, Events events);
  ~IceTransport() override;

  std::string local_ufrag() const { return ufrag_; }
  std::string local_pwd() const { return pwd_; }

  void set_controlling(bool controlling);
  // Gathers the current generation's candidates, once per generation. In a restarted generation a
  // machine without any usable address is not an error: the next restart (a new address) gathers.
  Result<void> gather();
  // Starts a new generation: new local credentials, no remote ones yet, gathering on the next
  // gather(). The state follows the silence of the path until the new generation selects a pair.
  Result<void> restart();
  bool restarting() const { return restarting_; }
  Result<void> set_remote_credentials(const std::string& ufrag, const std::string& pwd);
  Result<void> add_remote_candidate(const Candidate& candidate);

  bool send(std::span<const std::uint8_t> datagram) override;

  // Sends the echo probe and judges whether the peer has gone silent; the owner calls it about every 500 ms.
  void tick(SilenceMonitor::Clock::time_point now);

  State state() const { return state_; }
  // What the selected pair's path is proven to allow; none before a pair is selected.
  const std::optional<SelectedPath>& selected_path() const { return selected_path_; }
  // The transport, the selected pair and its candidates, keyed as stats.hpp describes.
  void fill_stats(StatsReport& report) const;

  // Stops the agent and its thread; nothing is reported afterwards.
  void close();

  struct Native;  // libnice handles and the GLib thread

 private:
  IceTransport(Settings settings, Post post, Events events);
  Result<void> start();

  Result<void> open_stream();
  bool current(unsigned stream) const;
  void on_candidate(unsigned stream, Candidate candidate);
  void on_gathering_done(unsigned stream);
  void on_component_state(unsigned stream, unsigned nice_state);
  void on_selected_pair(unsigned stream, CandidateStats local, CandidateStats remote, SelectedPath path);
  void on_datagram(unsigned stream, std::vector<std::uint8_t> datagram, SilenceMonitor::Clock::time_point at);
  void on_size_probe(std::span<const std::uint8_t> datagram);
  void send_size_probe();
  // The state the path's silence gives a selected pair (a path silent for too long is lost for good).
  State state_by_silence();
  void update_state();
  void set_state(State state);

  Settings settings_;
  Post post_;
  Events events_;
  std::unique_ptr<Native> native_;
  std::weak_ptr<IceTransport> self_;
  std::string ufrag_;
  std::string pwd_;

  State state_ = State::new_;
  unsigned component_state_ = 0;
  bool remote_set_ = false;
  SilenceMonitor silence_;
  bool gathering_ = false;
  bool no_candidates_ = false;  // gathering found nothing: nothing can ever connect
  bool lost_ = false;           // the peer stayed silent past the failure limit
  bool restarting_ = false;     // a new generation has not selected a pair yet
  unsigned peer_stream_ = 0;    // the generation the peer's last datagram came on
  bool controlling_ = false;
  std::set<std::string> relay_urls_seen_;
  std::size_t relay_candidates_ = 0;
  std::optional<CandidateStats> selected_local_;
  std::optional<CandidateStats> selected_remote_;
  std::optional<SelectedPath> selected_path_;
  // The size probe for the selected pair's route, sent on each tick until answered or given up.
  struct SizeProbe {
    std::uint32_t route_mtu;
    std::size_t size;
    std::uint64_t nonce;
    int sent = 0;
  };
  std::optional<SizeProbe> size_probe_;
  double rtt_seconds_ = 0.0;
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t bytes_received_ = 0;
};

std::string_view to_string(IceTransport::State state);

}  // namespace rtc::impl
