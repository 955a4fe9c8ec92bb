#include "impl/ice_transport.hpp"

#include "impl/bytes.hpp"
#include "basis/griff.hpp"

#include <nice/agent.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

namespace rtc::impl {

namespace {

constexpr guint kComponent = 1;
// nice_agent_close_async waits for TURN deallocations; a server that never answers must not hold
// the close forever.
constexpr guint kCloseTimeoutMs = 2000;
constexpr guint kCheckPacingMs = 5;
// A check goes out five times (500 ms apart, doubling: the last 7.5 s after the first), not
// libnice's three within 1.5 s: at 10 % loss each way about one connection in 170 lost all three of
// one check, and that side's ICE failed while the other one had selected the pair.
constexpr guint kCheckRetransmissions = 5;

using ContextPtr = basis::Griff<GMainContext, g_main_context_unref>;
using LoopPtr = basis::Griff<GMainLoop, g_main_loop_unref>;
using AgentPtr = basis::Griff<NiceAgent, g_object_unref>;
using GCharPtr = basis::Griff<gchar, g_free>;
using CandidatePtr = basis::Griff<NiceCandidate, nice_candidate_free>;

CandidateType type_of(NiceCandidateType t) {
  switch (t) {
    case NICE_CANDIDATE_TYPE_HOST: return CandidateType::host;
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return CandidateType::srflx;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return CandidateType::prflx;
    case NICE_CANDIDATE_TYPE_RELAYED: return CandidateType::relay;
  }
  return CandidateType::unspecified;
}

std::string address_text(const NiceAddress& a) {
  std::array<gchar, NICE_ADDRESS_STRING_LEN> text{};
  nice_address_to_string(&a, text.data());
  return text.data();
}

std::string candidate_id(const CandidateStats& c) {
  return std::string(to_string(c.candidate_type)) + '_' + c.address + '_' + std::to_string(c.port) + '_' + c.protocol;
}

}  // namespace

struct IceTransport::Native {
  ContextPtr context{g_main_context_new()};
  LoopPtr loop{g_main_loop_new(context.get(), FALSE)};
  AgentPtr agent;
  guint stream = 0;      // the current generation
  guint old_stream = 0;  // the previous one, kept until the peer's datagrams come on the current one
  std::thread thread;

  // Runs fn on the agent's thread (an idle source always dispatches there).
  template <class F>
  void run_on_loop(F* fn) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source, [](gpointer data) -> gboolean { return (*static_cast<F*>(data))(), G_SOURCE_REMOVE; }, fn, nullptr);
    g_source_attach(source, context.get());
    g_source_unref(source);
  }

  // Removes a generation's stream on the agent's thread. libnice hands a datagram to recv_cb with
  // the agent unlocked; a removal from another thread in that moment frees the buffer under it
  // (seen: recv_cb called with no buffer for 1249 bytes, right after a restart's new pair).
  void remove_stream(guint id) {
    struct Removal {
      NiceAgent* agent;
      GMainContext* context;
      guint stream;
    };
    auto removal = std::make_unique<Removal>(Removal{agent.get(), context.get(), id});
    g_main_context_invoke_full(
        context.get(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const auto& r = *static_cast<Removal*>(data);
          nice_agent_attach_recv(r.agent, r.stream, kComponent, r.context, nullptr, nullptr);
          nice_agent_remove_stream(r.agent, r.stream);
          return G_SOURCE_REMOVE;
        },
        removal.release(), [](gpointer data) { std::unique_ptr<Removal> done(static_cast<Removal*>(data)); });
  }

  // Callbacks of libnice. They may run on the agent's thread or inside a libnice call on the
  // owner's thread; either way they only copy and post (and size the selected socket's buffers
  // and ask the kernel for its route towards the selected peer).
  static void candidate_cb(NiceAgent* agent, NiceCandidate* c, gpointer data);
  static void gathering_done_cb(NiceAgent*, guint stream, gpointer data);
  static void state_cb(NiceAgent*, guint stream, guint, guint state, gpointer data);
  static void selected_pair_cb(NiceAgent*, guint, guint, NiceCandidate* local, NiceCandidate* remote, gpointer data);
  static void recv_cb(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer data);
  static std::string server_url(const IceTransport& t, const NiceCandidate& c);
};

namespace {

CandidateStats stats_of(const NiceCandidate& c) {
  CandidateStats s;
  s.candidate_type = type_of(c.type);
  s.address = address_text(c.addr);
  s.port = static_cast<std::uint16_t>(nice_address_get_port(&c.addr));
  s.protocol = c.transport == NICE_CANDIDATE_TRANSPORT_UDP ? "udp" : "tcp";
  return s;
}

}  // namespace

// The server that made a relay or srflx candidate. libnice takes one STUN server; of TURN servers
// the candidate does not tell which one made it (the server address accessors of libnice 0.1.21
// read past the copies its signals hand out), so the URL is given only when it is unambiguous.
std::string IceTransport::Native::server_url(const IceTransport& t, const NiceCandidate& c) {
  if (c.type != NICE_CANDIDATE_TYPE_RELAYED && c.type != NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE) return {};
  const auto kind = c.type == NICE_CANDIDATE_TYPE_RELAYED ? IceServerUrl::Kind::turn : IceServerUrl::Kind::stun;
  std::string url;
  for (const auto& s : t.settings_.servers) {
    if (s.kind != kind) continue;
    if (kind == IceServerUrl::Kind::stun) return s.url;
    if (!url.empty()) return {};
    url = s.url;
  }
  return url;
}

void IceTransport::Native::candidate_cb(NiceAgent* agent, NiceCandidate* c, gpointer data) {
  auto* t = static_cast<IceTransport*>(data);
  GCharPtr line(nice_agent_generate_local_candidate_sdp(agent, c));
  if (!line) return;
  auto parsed = Candidate::parse(line.get());
  if (!parsed) return;
  parsed->url = server_url(*t, *c);
  t->post_([w = t->self_, stream = c->stream_id, candidate = std::move(*parsed)]() mutable {
    if (auto s = w.lock()) s->on_candidate(stream, std::move(candidate));
  });
}

void IceTransport::Native::gathering_done_cb(NiceAgent*, guint stream, gpointer data) {
  auto* t = static_cast<IceTransport*>(data);
  t->post_([w = t->self_, stream] {
    if (auto s = w.lock()) s->on_gathering_done(stream);
  });
}

void IceTransport::Native::state_cb(NiceAgent*, guint stream, guint, guint state, gpointer data) {
  auto* t = static_cast<IceTransport*>(data);
  t->post_([w = t->self_, stream, state] {
    if (auto s = w.lock()) s->on_component_state(stream, state);
  });
}

void IceTransport::Native::selected_pair_cb(NiceAgent* agent, guint stream, guint component, NiceCandidate* local,
                                            NiceCandidate* remote, gpointer data) {
  auto* t = static_cast<IceTransport*>(data);
  // A key frame leaves as a burst of a hundred and more packets; with the default buffers (room
  // for about 90 such datagrams on Linux) the tail of the burst would be dropped before this
  // thread reads it. The kernel caps the value at net.core.rmem_max / wmem_max.
  if (GSocket* socket = nice_agent_get_selected_socket(agent, stream, component)) {
    constexpr gint kSocketBuffer = 4 * 1024 * 1024;
    g_socket_set_option(socket, SOL_SOCKET, SO_RCVBUF, kSocketBuffer, nullptr);
    g_socket_set_option(socket, SOL_SOCKET, SO_SNDBUF, kSocketBuffer, nullptr);
    g_object_unref(socket);
  }
  CandidateStats l = stats_of(*local);
  l.url = server_url(*t, *local);
  CandidateStats r = stats_of(*remote);
  SelectedPath path;
  path.udp = local->transport == NICE_CANDIDATE_TRANSPORT_UDP;
  path.relayed = local->type == NICE_CANDIDATE_TYPE_RELAYED || remote->type == NICE_CANDIDATE_TYPE_RELAYED;
  path.ipv6 = nice_address_ip_version(&remote->addr) == 6;
  if (path.udp && !path.relayed) path.route_mtu = route_mtu(r.address);
  t->post_([w = t->self_, stream, l = std::move(l), r = std::move(r), path]() mutable {
    if (auto s = w.lock()) s->on_selected_pair(stream, std::move(l), std::move(r), path);
  });
}

void IceTransport::Native::recv_cb(NiceAgent*, guint stream, guint, guint len, gchar* buf, gpointer data) {
  auto* t = static_cast<IceTransport*>(data);
  const auto at = SilenceMonitor::Clock::now();
  std::vector<std::uint8_t> datagram(reinterpret_cast<const std::uint8_t*>(buf),
                                     reinterpret_cast<const std::uint8_t*>(buf) + len);
  t->post_([w = t->self_, stream, datagram = std::move(datagram), at]() mutable {
    if (auto s = w.lock()) s->on_datagram(stream, std::move(datagram), at);
  });
}

std::string_view to_string(IceTransport::State state) {
  switch (state) {
    case IceTransport::State::new_: return "new";
    case IceTransport::State::checking: return "checking";
    case IceTransport::State::connected: return "connected";
    case IceTransport::State::disconnected: return "disconnected";
    case IceTransport::State::failed: return "failed";
    case IceTransport::State::closed: return "closed";
  }
  return "new";
}

IceTransport::IceTransport(Settings settings, Post post, Events events)
    : settings_(std::move(settings)),
      post_(std::move(post)),
      events_(std::move(events)),
      native_(std::make_unique<Native>()),
      silence_(settings_.silence) {}

Result<std::shared_ptr<IceTransport>> IceTransport::create(Settings settings, Post post, Events events) {
  std::shared_ptr<IceTransport> t(new IceTransport(std::move(settings), std::move(post), std::move(events)));
  t->self_ = t;
  if (auto started = t->start(); !started) return started.error();
  return t;
}

Result<void> IceTransport::start() {
  Native& n = *native_;
  n.agent.reset(nice_agent_new_full(n.context.get(), NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_NONE));
  if (!n.agent) return Error{"cannot create the ICE agent"};
  NiceAgent* agent = n.agent.get();
  // Debian's libnice would announce itself by UPnP multicast otherwise. Checks are paced at 5 ms,
  // the least RFC 8445 allows (libnice's 20 ms made a loopback connection wait three ticks, ~60 ms,
  // while the peer's ICE-TCP candidates made it nominate in a second round; see add_remote_candidate).
  g_object_set(agent, "upnp", FALSE, "force-relay", settings_.relay_only ? TRUE : FALSE, "stun-pacing-timer",
               guint{kCheckPacingMs}, "stun-max-retransmissions", guint{kCheckRetransmissions}, nullptr);

  if (!settings_.bind.any) {
    NiceAddress address{};
    if (!nice_address_set_from_string(&address, settings_.bind.ip.c_str()))
      return Error{"invalid UDP bind address " + settings_.bind.ip};
    if (!nice_agent_add_local_address(agent, &address)) return Error{"cannot use local address " + settings_.bind.ip};
  }
  for (const auto& server : settings_.servers) {
    if (server.kind == IceServerUrl::Kind::stun) {
      g_object_set(agent, "stun-server", server.ip.c_str(), "stun-server-port", guint{server.port}, nullptr);
      break;  // libnice takes one STUN server
    }
  }

  g_signal_connect(agent, "new-candidate-full", G_CALLBACK(Native::candidate_cb), this);
  g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(Native::gathering_done_cb), this);
  g_signal_connect(agent, "component-state-changed", G_CALLBACK(Native::state_cb), this);
  g_signal_connect(agent, "new-selected-pair-full", G_CALLBACK(Native::selected_pair_cb), this);
  if (auto opened = open_stream(); !opened) return opened;

  n.thread = std::thread([context = n.context.get(), loop = n.loop.get()] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  return {};
}

// One generation: its stream with the port range and TURN servers, its credentials, its receiver.
Result<void> IceTransport::open_stream() {
  Native& n = *native_;
  NiceAgent* agent = n.agent.get();
  n.stream = nice_agent_add_stream(agent, 1);
  if (n.stream == 0) return Error{"cannot add the ICE stream"};
  if (settings_.bind.port != 0)
    nice_agent_set_port_range(agent, n.stream, kComponent, settings_.bind.port, settings_.bind.port);
  for (const auto& server : settings_.servers) {
    if (server.kind != IceServerUrl::Kind::turn) continue;
    if (!nice_agent_set_relay_info(agent, n.stream, kComponent, server.ip.c_str(), server.port, server.username.c_str(),
                                   server.credential.c_str(),
                                   server.tcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP))
      return Error{"cannot use TURN server " + server.url};
  }
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  if (!nice_agent_get_local_credentials(agent, n.stream, &ufrag, &pwd)) return Error{"no local ICE credentials"};
  ufrag_ = GCharPtr(ufrag).get();
  pwd_ = GCharPtr(pwd).get();
  nice_agent_attach_recv(agent, n.stream, kComponent, n.context.get(), Native::recv_cb, this);
  return {};
}

Result<void> IceTransport::restart() {
  if (!native_ || state_ == State::closed) return Error{"ICE transport closed"};
  if (state_ == State::failed) return Error{"ICE transport failed"};
  Native& n = *native_;
  // The generation that carries datagrams stays until the new one has a pair: of the current one
  // (if it selected a pair) and the previous one, the one the peer sent on last. A generation that
  // never selected a pair is of no use and goes at once.
  const guint bleibt = !selected_local_                                    ? n.old_stream
                       : n.old_stream != 0 && peer_stream_ == n.old_stream ? n.old_stream
                                                                           : n.stream;
  for (const guint stream : {n.stream, n.old_stream})
    if (stream != 0 && stream != bleibt) n.remove_stream(stream);
  n.old_stream = bleibt;
  n.stream = 0;
  component_state_ = 0;
  remote_set_ = false;
  gathering_ = false;
  no_candidates_ = false;
  relay_urls_seen_.clear();
  relay_candidates_ = 0;
  selected_local_.reset();
  selected_remote_.reset();
  size_probe_.reset();
  restarting_ = true;
  if (auto opened = open_stream(); !opened) return opened;
  update_state();
  return {};
}

bool IceTransport::current(unsigned stream) const { return native_ && stream == native_->stream; }

IceTransport::~IceTransport() { close(); }

void IceTransport::close() {
  if (!native_) return;
  Native& n = *native_;
  if (n.thread.joinable()) {
    auto closing = [&n] {
      nice_agent_close_async(
          n.agent.get(),
          [](GObject*, GAsyncResult*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); },
          n.loop.get());
      GSource* timeout = g_timeout_source_new(kCloseTimeoutMs);
      g_source_set_callback(
          timeout,
          [](gpointer loop) -> gboolean { return g_main_loop_quit(static_cast<GMainLoop*>(loop)), G_SOURCE_REMOVE; },
          n.loop.get(), nullptr);
      g_source_attach(timeout, n.context.get());
      g_source_unref(timeout);
    };
    n.run_on_loop(&closing);
    n.thread.join();
  }
  if (n.agent) {
    for (const guint stream : {n.stream, n.old_stream})
      if (stream != 0) nice_agent_attach_recv(n.agent.get(), stream, kComponent, n.context.get(), nullptr, nullptr);
    g_signal_handlers_disconnect_by_data(n.agent.get(), this);
    n.agent.reset();
  }
  native_.reset();
  state_ = State::closed;
}

void IceTransport::set_controlling(bool controlling) {
  controlling_ = controlling;
  if (native_) g_object_set(native_->agent.get(), "controlling-mode", controlling ? TRUE : FALSE, nullptr);
}

Result<void> IceTransport::gather() {
  if (!native_) return Error{"ICE transport closed"};
  if (gathering_) return {};
  gathering_ = true;
  if (!nice_agent_gather_candidates(native_->agent.get(), native_->stream)) {
    if (restarting_) return {};  // no address at the moment: the session waits for one
    return Error{"ICE gathering could not start: no usable local address"};
  }
  return {};
}

Result<void> IceTransport::set_remote_credentials(const std::string& ufrag, const std::string& pwd) {
  if (!native_) return Error{"ICE transport closed"};
  if (!nice_agent_set_remote_credentials(native_->agent.get(), native_->stream, ufrag.c_str(), pwd.c_str()))
    return Error{"ICE agent refused the remote credentials"};
  remote_set_ = true;
  update_state();
  return {};
}

Result<void> IceTransport::add_remote_candidate(const Candidate& candidate) {
  if (!native_) return Error{"ICE transport closed"};
  if (candidate.component != kComponent)
    return Error{"candidate for component " + std::to_string(candidate.component) + " (RTCP is multiplexed)"};
  // The controlling side keeps the peer's ICE-TCP candidates from libnice. Given one before its
  // checks start, libnice switches from aggressive to regular nomination and nominates the best
  // pair that has succeeded so far for good: an ICE-TCP pair whenever a UDP check was lost (seen:
  // one connection in ten at 5 % loss stayed on TCP, whose repair below RTP froze the picture on
  // each loss); given one later, it ignores it. With aggressive nomination a better pair that
  // succeeds later (UDP) takes over. ICE-TCP still connects where only TCP passes: the controlled
  // side takes the candidates, opens the connection to this side's passive candidate, and this
  // side checks back over it.
  const bool kept_back = controlling_ && candidate.protocol != "udp";
  NiceCandidateType type = NICE_CANDIDATE_TYPE_HOST;
  switch (candidate.type) {
    case CandidateType::srflx: type = NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE; break;
    case CandidateType::prflx: type = NICE_CANDIDATE_TYPE_PEER_REFLEXIVE; break;
    case CandidateType::relay: type = NICE_CANDIDATE_TYPE_RELAYED; break;
    default: break;
  }
  CandidatePtr c(nice_candidate_new(type));
  if (candidate.protocol == "udp")
    c->transport = NICE_CANDIDATE_TRANSPORT_UDP;
  else if (candidate.tcp_type == "active")
    c->transport = NICE_CANDIDATE_TRANSPORT_TCP_ACTIVE;
  else if (candidate.tcp_type == "passive")
    c->transport = NICE_CANDIDATE_TRANSPORT_TCP_PASSIVE;
  else
    c->transport = NICE_CANDIDATE_TRANSPORT_TCP_SO;
  if (!nice_address_set_from_string(&c->addr, candidate.address.c_str()))
    return Error{"candidate address is not a numeric IP address: " + candidate.address};
  if (kept_back) return {};
  nice_address_set_port(&c->addr, candidate.port);
  c->priority = candidate.priority;
  c->stream_id = native_->stream;
  c->component_id = kComponent;
  std::strncpy(c->foundation, candidate.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION - 1);
  GSList list{c.get(), nullptr};
  // A well-formed candidate libnice declines is one it will not check: once it holds a valid
  // host pair it stops taking more (with 5 ms pacing a trickled ICE-TCP candidate often comes after
  // that). Like a browser, the connection takes it and goes on without it; nothing is wrong with it.
  (void)nice_agent_set_remote_candidates(native_->agent.get(), native_->stream, kComponent, &list);
  return {};
}

bool IceTransport::send(std::span<const std::uint8_t> datagram) {
  if (!native_ || (state_ != State::connected && state_ != State::disconnected)) return false;
  // Until a restarted generation has its pair, the previous one's still carries.
  const guint stream = !selected_local_ && native_->old_stream != 0 ? native_->old_stream : native_->stream;
  const gint sent = nice_agent_send(native_->agent.get(), stream, kComponent, static_cast<guint>(datagram.size()),
                                    reinterpret_cast<const gchar*>(datagram.data()));
  if (sent < 0) return false;
  bytes_sent_ += static_cast<std::uint64_t>(sent);
  return true;
}

void IceTransport::tick(SilenceMonitor::Clock::time_point now) {
  if (state_ != State::connected && state_ != State::disconnected) return;
  std::array<std::uint8_t, probe::kSize> request{probe::kRequest};
  store_be64(request.data() + 1, static_cast<std::uint64_t>(now.time_since_epoch().count()));
  send(request);
  send_size_probe();
  update_state();
}

void IceTransport::on_candidate(unsigned stream, Candidate candidate) {
  if (!current(stream)) return;                        // of a generation that has gone
  if (candidate.type == CandidateType::prflx) return;  // learnt during checks, not signalled
  candidate.username_fragment = ufrag_;
  if (candidate.type == CandidateType::relay) {
    ++relay_candidates_;
    relay_urls_seen_.insert(candidate.url);
  }
  if (events_.candidate) events_.candidate(candidate);
}

void IceTransport::on_gathering_done(unsigned stream) {
  if (!current(stream)) return;
  // A TURN server without a relay candidate: refused credentials or no answer. With several
  // servers the candidates do not say which one failed, so only a total failure is named.
  std::vector<std::string> turn_urls;
  for (const auto& server : settings_.servers)
    if (server.kind == IceServerUrl::Kind::turn) turn_urls.push_back(server.url);
  const bool none_relayed = relay_candidates_ == 0;
  for (const auto& url : turn_urls) {
    if ((turn_urls.size() == 1 || none_relayed) && !relay_urls_seen_.contains(url) && events_.candidate_error)
      events_.candidate_error(url,
                              "TURN server gave no relay candidate: allocation refused (wrong username or "
                              "credential?) or server unreachable");
  }
  if (events_.gathering_done) events_.gathering_done();
  if (native_) {
    GSList* local = nice_agent_get_local_candidates(native_->agent.get(), native_->stream, kComponent);
    const bool none = local == nullptr;
    g_slist_free_full(local, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    if (none) {
      no_candidates_ = true;
      update_state();
    }
  }
}

void IceTransport::on_component_state(unsigned stream, unsigned nice_state) {
  if (!current(stream)) return;
  if ((nice_state == NICE_COMPONENT_STATE_CONNECTED || nice_state == NICE_COMPONENT_STATE_READY) &&
      component_state_ != NICE_COMPONENT_STATE_CONNECTED && component_state_ != NICE_COMPONENT_STATE_READY)
    silence_.received(SilenceMonitor::Clock::now());
  component_state_ = nice_state;
  update_state();
}

void IceTransport::on_selected_pair(unsigned stream, CandidateStats local, CandidateStats remote, SelectedPath path) {
  if (!current(stream)) return;
  local.id = candidate_id(local);
  remote.id = candidate_id(remote);
  // The same pair once more (libnice may report it again when it is nominated): nothing changes.
  if (selected_local_ && selected_remote_ && selected_local_->id == local.id && selected_remote_->id == remote.id)
    return;
  selected_local_ = std::move(local);
  selected_remote_ = std::move(remote);
  // The route's MTU counts only once a datagram of the size it allows has reached the peer.
  size_probe_.reset();
  selected_path_ = path;
  selected_path_->route_mtu.reset();
  // The new generation carries what this side sends from now on. The previous one still receives
  // until the peer's datagrams come on the new one: a peer whose own checks of this generation fail
  // (it took the answer to an older offer, with credentials this side has dropped) goes on sending
  // on the previous pair, and removing it here left that direction dead for good.
  restarting_ = false;
  if (events_.selected_path) events_.selected_path(*selected_path_);
  if (const auto wanted = sctp_packet_size(path); wanted > kSafeSctpPacket) {
    std::random_device random;
    size_probe_ = SizeProbe{*path.route_mtu, datagram_size(wanted), (std::uint64_t{random()} << 32) | random()};
    send_size_probe();
  }
  update_state();
}

void IceTransport::send_size_probe() {
  constexpr int kTries = 3;  // one per tick; a path that drops all three keeps the small packets
  if (!size_probe_) return;
  if (size_probe_->sent == kTries) {
    size_probe_.reset();
    return;
  }
  if (send(size_probe::request(size_probe_->nonce, size_probe_->size))) ++size_probe_->sent;
}

void IceTransport::on_size_probe(std::span<const std::uint8_t> datagram) {
  if (auto reply = size_probe::answer(datagram)) {
    send(*reply);
    return;
  }
  if (!size_probe_ || !selected_path_ || !size_probe::confirms(datagram, size_probe_->nonce, size_probe_->size)) return;
  selected_path_->route_mtu = size_probe_->route_mtu;
  size_probe_.reset();
  if (events_.selected_path) events_.selected_path(*selected_path_);
}

void IceTransport::on_datagram(unsigned stream, std::vector<std::uint8_t> datagram,
                               SilenceMonitor::Clock::time_point at) {
  if (!native_) return;
  peer_stream_ = stream;
  // The peer has moved to the generation this side sends on: the previous one has had its day.
  if (selected_local_ && native_->old_stream != 0 && stream == native_->stream) {
    native_->remove_stream(native_->old_stream);
    native_->old_stream = 0;
  }
  bytes_received_ += datagram.size();
  silence_.received(at);
  if (probe::is_probe(datagram)) {
    if (datagram[0] == probe::kRequest) {
      datagram[0] = probe::kReply;
      send(datagram);
    } else {
      const auto sent =
          SilenceMonitor::Clock::time_point(SilenceMonitor::Clock::duration(load_be64(datagram.data() + 1)));
      if (sent <= at) rtt_seconds_ = std::chrono::duration<double>(at - sent).count();
    }
  }
  update_state();
  if (size_probe::is_size_probe(datagram))
    on_size_probe(datagram);
  else if (!probe::is_probe(datagram))
    deliver(datagram);
}

IceTransport::State IceTransport::state_by_silence() {
  switch (silence_.verdict(SilenceMonitor::Clock::now())) {
    case SilenceMonitor::Verdict::alive: return State::connected;
    case SilenceMonitor::Verdict::disconnected: return State::disconnected;
    case SilenceMonitor::Verdict::failed: break;
  }
  lost_ = true;
  return State::failed;
}

void IceTransport::update_state() {
  if (!native_ || state_ == State::closed) return;
  if (state_ == State::failed && (lost_ || no_candidates_)) return;  // final
  State next = state_;
  if (restarting_) {
    // Between generations only the silence of the path judges it (the previous pair may still
    // carry); a generation that finds no address or fails its checks waits for the next restart.
    next = state_by_silence();
  } else if (no_candidates_) {
    next = State::failed;
  } else {
    // libnice drops back to "connecting" while it checks pairs of candidates that trickle in after
    // a pair was selected; the selected pair keeps carrying data meanwhile, so the connection stays
    // up and only silence judges it (dropping DTLS datagrams here stalled handshakes).
    const bool selected = selected_local_ && selected_remote_;
    const unsigned effective = component_state_ == NICE_COMPONENT_STATE_CONNECTING && selected
                                   ? unsigned{NICE_COMPONENT_STATE_CONNECTED}
                                   : component_state_;
    switch (effective) {
      case NICE_COMPONENT_STATE_CONNECTING: next = State::checking; break;
      case NICE_COMPONENT_STATE_CONNECTED:
      case NICE_COMPONENT_STATE_READY: next = state_by_silence(); break;
      case NICE_COMPONENT_STATE_FAILED: next = State::failed; break;
      default: next = remote_set_ ? State::checking : State::new_; break;
    }
  }
  set_state(next);
}

void IceTransport::set_state(State state) {
  if (state == state_) return;
  state_ = state;
  // At once, not at the next tick: answered before SCTP starts, the size is its first.
  if (state == State::connected && size_probe_ && size_probe_->sent == 0) send_size_probe();
  if (events_.state) events_.state(state);
}

void IceTransport::fill_stats(StatsReport& report) const {
  TransportStats transport;
  transport.id = "RTCTransport_0";
  transport.ice_state = std::string(to_string(state_));
  transport.bytes_sent = bytes_sent_;
  transport.bytes_received = bytes_received_;
  if (selected_local_ && selected_remote_) {
    CandidatePairStats pair;
    pair.id = "RTCIceCandidatePair_" + selected_local_->id + '_' + selected_remote_->id;
    pair.local_candidate_id = selected_local_->id;
    pair.remote_candidate_id = selected_remote_->id;
    pair.nominated = true;  // libnice selects only nominated pairs
    pair.current_round_trip_time = rtt_seconds_;
    transport.selected_candidate_pair_id = pair.id;
    LocalCandidateStats local;
    static_cast<CandidateStats&>(local) = *selected_local_;
    RemoteCandidateStats remote;
    static_cast<CandidateStats&>(remote) = *selected_remote_;
    report.entries.emplace("RTCLocalIceCandidate_" + local.id, local);
    report.entries.emplace("RTCRemoteIceCandidate_" + remote.id, remote);
    report.entries.emplace(pair.id, pair);
  }
  report.entries.emplace(transport.id, transport);
}

}  // namespace rtc::impl
