/*
 * Runs one peer connection, from offer and answer to the transports they start. create builds the
 * object and start wires ICE, demux, data channel router and media together; once both
 * descriptions are applied, bind_media and then start_dtls run. From there events drive it: ICE
 * connecting starts DTLS, DTLS connecting starts SCTP and keys the media, and each change feeds
 * update_connection_state. Most application callbacks go through emit, which posts them to io_ and
 * drops them after close. No lock guards the shared state, so calls and events must not run at the
 * same time.
 */
#include "impl/peer_connection_core.hpp"

#include "impl/data_channel_router.hpp"
#include "impl/media_session.hpp"
#include "impl/sctp_transport.hpp"
#include "impl/track_core.hpp"

#include <boost/asio/post.hpp>

#include "impl/text.hpp"

#include <limits>
#include <random>

namespace rtc::impl {

namespace {

constexpr std::uint16_t kSctpPort = 5000;
// Announced in our data section and also given to SCTP as its limit, so the two must stay the same
// value.
constexpr std::uint64_t kMaxMessageSize = 262144;
constexpr auto kTickInterval = std::chrono::milliseconds(250);

IceConnectionState ice_state_of(IceTransport::State s) {
  switch (s) {
    case IceTransport::State::new_: return IceConnectionState::new_;
    case IceTransport::State::checking: return IceConnectionState::checking;
    case IceTransport::State::connected: return IceConnectionState::connected;
    case IceTransport::State::disconnected: return IceConnectionState::disconnected;
    case IceTransport::State::failed: return IceConnectionState::failed;
    case IceTransport::State::closed: return IceConnectionState::closed;
  }
  return IceConnectionState::new_;
}

std::string_view dtls_state_name(DtlsTransport::State s) {
  switch (s) {
    case DtlsTransport::State::New: return "new";
    case DtlsTransport::State::Connecting: return "connecting";
    case DtlsTransport::State::Connected: return "connected";
    case DtlsTransport::State::Failed: return "failed";
    case DtlsTransport::State::Closed: return "closed";
  }
  return "new";
}

// The SCTP port: a=sctp-port, or in the older form the format itself.
std::optional<std::uint16_t> sctp_port_of(const sdp::MediaSection& m) {
  // A newer section without a=sctp-port counts as 5000. In the older form any first format but
  // "5000" gives none, which parse_remote refuses just like a different port.
  if (!m.is_older_data_channel()) return m.sctp_port.value_or(kSctpPort);
  if (m.formats.empty() || m.formats[0] != std::to_string(kSctpPort)) return std::nullopt;
  return kSctpPort;
}

// The accepted data section of a description: none when it has none or refused it.
const sdp::MediaSection* data_section(const sdp::Description& d) {
  for (const auto& m : d.media)
    if (m.port != 0 && m.is_data_channel()) return &m;
  return nullptr;
}

// The role a=setup of the other side leaves to us; to an actpass offer we answer active, the
// client part, as is the custom.
DtlsRole role_against(sdp::Setup remote) { return remote == sdp::Setup::active ? DtlsRole::server : DtlsRole::client; }

// RFC 8841: without the attribute the peer takes 64 KiB; 0 means no limit.
std::size_t remote_message_limit(const sdp::MediaSection& data) {
  const std::uint64_t size = data.max_message_size.value_or(65536);
  // The second test matters where size_t has 32 bits: there a limit of 2^32 would be cut to 0 by
  // the cast.
  return size == 0 || size > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                                     : static_cast<std::size_t>(size);
}

sdp::Setup setup_for(DtlsRole role) { return role == DtlsRole::client ? sdp::Setup::active : sdp::Setup::passive; }

const sdp::MediaSection* video_section(const sdp::Description& d) {
  for (const auto& m : d.media)
    if (m.port != 0 && m.kind == "video") return &m;
  return nullptr;
}

// A refused section is found too, so the caller must check the port itself.
const sdp::MediaSection* section_with_mid(const sdp::Description& d, const std::string& mid) {
  for (const auto& m : d.media)
    if (m.mid == mid) return &m;
  return nullptr;
}

std::uint32_t random_ssrc() {
  std::random_device random;
  // 0 is kept out because register_default_interceptors reads an SSRC of 0 as not set.
  std::uint32_t v = 0;
  while (v == 0) v = random();
  return v;
}

std::string random_token(std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string out(length, 'x');
  // sizeof counts the terminating NUL, hence the minus 1: 62 characters, indices 0 to 61.
  for (auto& c : out) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return out;
}

}  // namespace

Result<std::shared_ptr<PeerConnectionCore>> PeerConnectionCore::create(boost::asio::io_context& io,
                                                                       std::shared_ptr<void> context_owner,
                                                                       const Configuration& config) {
  auto bind = parse_bind_address(config.bind_address);
  if (!bind) return bind.error();
  auto servers = resolve_ice_servers(config.ice_servers);
  if (!servers) return servers.error();
  // A configured certificate and key are joined into one PEM text; the newline keeps the key's
  // BEGIN line on a line of its own when the certificate does not end in one.
  auto certificate =
      config.certificate
          ? Certificate::from_pem(config.certificate->certificate + "\n" + config.certificate->private_key)
          : Certificate::generate();
  if (!certificate) return Error{"certificate: " + certificate.error().message};

  IceTransport::Settings settings;
  settings.bind = *bind;
  settings.relay_only = config.transport_policy == TransportPolicy::relay;
  settings.servers = std::move(servers->servers);
  // A server whose name did not resolve does not fail the creation. It is kept aside and reported
  // as a candidate error when gathering starts.
  std::vector<CandidateError> unresolved;
  for (auto& [url, text] : servers->unresolved) unresolved.push_back({url, text});

  // Built in two steps because start calls weak_from_this, which gives an empty pointer until a
  // shared_ptr owns the object. If start fails, the core is dropped here and its destructor runs
  // close, which copes with members that were not set yet.
  std::shared_ptr<PeerConnectionCore> core(new PeerConnectionCore(io, std::move(context_owner), std::move(*certificate),
                                                                  std::move(settings), std::move(unresolved)));
  if (auto started = core->start(); !started) return started.error();
  return core;
}

PeerConnectionCore::PeerConnectionCore(boost::asio::io_context& io, std::shared_ptr<void> context_owner,
                                       Certificate certificate, IceTransport::Settings settings,
                                       std::vector<CandidateError> unresolved)
    : io_(io),
      context_owner_(std::move(context_owner)),
      certificate_(std::move(certificate)),
      ice_settings_(std::move(settings)),
      unresolved_(std::move(unresolved)),
      tick_timer_(io) {
  SrtpSession::preload();
  std::random_device random;
  // The first draw fills bits 31 to 62 and the second bits 0 to 31, so the id stays below 2^63 and
  // also fits a signed 64-bit number.
  session_id_ = std::to_string((std::uint64_t{random()} << 31) ^ random());
}

// The weak pointers have expired by now, so an ICE event raised while closing no longer reaches
// this object.
PeerConnectionCore::~PeerConnectionCore() { close(); }

Result<void> PeerConnectionCore::start() {
  IceTransport::Events events;
  // The ICE handlers hold the core weakly: a strong pointer would form a cycle, since the core
  // owns ice_ and ice_ is given the handlers.
  std::weak_ptr<PeerConnectionCore> weak = weak_from_this();
  events.candidate = [weak](const Candidate& c) {
    if (auto self = weak.lock()) self->on_local_candidate(c);
  };
  events.gathering_done = [weak] {
    if (auto self = weak.lock()) self->on_gathering_done();
  };
  events.state = [weak](IceTransport::State s) {
    if (auto self = weak.lock()) self->on_ice_state(s);
  };
  // The data channels' packets take the size of whatever pair is selected, now and after a change.
  events.selected_path = [weak](const SelectedPath& path) {
    // A pair can be selected before SCTP exists. The event is then ignored, and start_dtls applies
    // the selected path when it creates sctp_.
    if (auto self = weak.lock(); self && self->sctp_) self->sctp_->set_packet_size(sctp_packet_size(path));
  };
  events.candidate_error = [weak](const std::string& url, const std::string& text) {
    if (auto self = weak.lock())
      self->emit([error = CandidateError{url, text}](PeerConnectionCore& pc) {
        if (auto cb = pc.callbacks_.candidate_error) cb(error);
      });
  };
  auto ice = IceTransport::create(
      ice_settings_, [&io = io_](std::function<void()> f) { boost::asio::post(io, std::move(f)); }, std::move(events));
  if (!ice) return ice.error();
  ice_ = std::move(*ice);
  // The order matters: the demux is built on ice_, and the media session on the demux's RTP path.
  // close takes them down the other way round.
  demux_ = std::make_unique<Demux>(*ice_);
  router_ = std::make_unique<DataChannelRouter>(io_.get_executor());
  media_ = std::make_unique<MediaSession>(io_, context_owner_, demux_->rtp());
  // Called directly, not posted: the application must be able to attach its handlers before the
  // channel's first message is delivered.
  router_->on_data_channel([this](std::shared_ptr<DataChannel> channel) {
    if (closed_) return;
    if (auto cb = callbacks_.data_channel) cb(holding_context(std::move(channel)));
  });
  demux_->dtls().on_receive([this](std::span<const std::uint8_t> d) {
    // The peer may begin its handshake before our side has both descriptions. Up to 32 datagrams
    // wait here until start_dtls redelivers them; more are dropped, which DTLS makes good by
    // retransmitting its handshake.
    if (early_dtls_.size() < 32) early_dtls_.emplace_back(d.begin(), d.end());
  });
  schedule_tick();
  return {};
}

void PeerConnectionCore::schedule_tick() {
  tick_timer_.expires_after(kTickInterval);
  // The timer fires once and is armed again after each tick. close cancels it, which arrives here
  // as ec; closed_ is tested as well because a wait that had already expired when it was cancelled
  // still comes without an error.
  tick_timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self || self->closed_) return;
    self->ice_->tick(std::chrono::steady_clock::now());
    self->schedule_tick();
  });
}

// Runs f later on io_, so that a handler is not called in the middle of a method that is still
// changing state, and may itself call into this object. f gets the core as an argument, which
// keeps the posted task from holding it alive. Callers copy the callback before calling it,
// because a handler that calls close clears callbacks_ and would otherwise destroy the function
// that is running.
template <class F>
void PeerConnectionCore::emit(F f) {
  boost::asio::post(io_, [weak = weak_from_this(), f = std::move(f)]() mutable {
    auto self = weak.lock();
    if (self && !self->closed_) f(*self);
  });
}

// What offer and answer have in common. The version is still the one of the previous description;
// both callers raise it and write the new one. Candidates are those gathered so far, so a
// description made early carries few or none.
sdp::Description PeerConnectionCore::base_description() const {
  sdp::Description d;
  d.session_id = session_id_;
  d.session_version = session_version_;
  d.ice_ufrag = ice_->local_ufrag();
  d.ice_pwd = ice_->local_pwd();
  d.fingerprint = sdp::Fingerprint{"sha-256", certificate_.fingerprint()};
  d.candidates = local_candidates_;
  d.end_of_candidates = gathering_ == IceGatheringState::complete;
  return d;
}

// Only builds the text: the signaling state changes when the offer is applied with
// set_local_description. The session version rises with each call, even if the offer is then
// thrown away.
Result<SessionDescription> PeerConnectionCore::create_offer() {
  if (closed_) return Error{"peer connection is closed"};
  if (signaling_ == SignalingState::have_remote_offer)
    return Error{"cannot create an offer while a remote offer is pending"};
  auto d = base_description();
  ++session_version_;
  d.session_version = session_version_;
  // A later offer keeps the DTLS association: it names the role this side has in it.
  d.setup = dtls_ ? setup_for(dtls_->role()) : sdp::Setup::actpass;
  // A video section, once a track or transceiver exists, goes first with mid 0; the data channels
  // follow it.
  if (wants_video()) {
    const media::SendingTrack sending =
        local_track_ ? media::SendingTrack{local_track_->ssrc, local_track_->cname, local_track_->init}
                     : media::SendingTrack{};
    // The first flag of the direction says whether this side sends, the second whether it
    // receives. A track alone offers sending, a transceiver alone receiving. The sending details
    // are passed only with a track.
    d.media.push_back(media::write_video(*video_, video_->codec.payload_type, {local_track_ != nullptr, receive_video_},
                                         "0", local_track_ ? &sending : nullptr));
  }
  sdp::MediaSection data;
  data.kind = "application";
  data.protocol = "UDP/DTLS/SCTP";
  data.formats = {"webrtc-datachannel"};
  // The number of sections before it: "0" without video, "1" after a video section.
  data.mid = std::to_string(d.media.size());
  data.sctp_port = kSctpPort;
  data.max_message_size = kMaxMessageSize;
  d.media.push_back(std::move(data));
  for (const auto& m : d.media) d.bundle.push_back(m.mid);
  return SessionDescription{SdpType::offer, sdp::write(d)};
}

// Answers the offered sections one by one and in their order, because offer and answer are matched
// by position: a section that is not accepted still appears, with port 0. At most one video and
// one data section are accepted, in each case the first that fits.
Result<SessionDescription> PeerConnectionCore::create_answer() {
  if (closed_) return Error{"peer connection is closed"};
  if (signaling_ != SignalingState::have_remote_offer || !remote_) return Error{"no remote offer to answer"};
  auto d = base_description();
  ++session_version_;
  d.session_version = session_version_;
  // A running DTLS association keeps its role; otherwise the offer decides. setup can be read
  // unchecked because parse_remote refuses a description without it.
  d.setup = setup_for(dtls_ ? dtls_->role() : role_against(*remote_->setup));
  bool data_accepted = false;
  bool video_accepted = false;
  for (const auto& offered : remote_->media) {
    if (!video_accepted && video_ && offered.port != 0 && offered.kind == "video") {
      if (auto remote = media::read_video(offered, video_->codec)) {
        // We answer in the peer's payload type and extension id; receiving needs our transceiver.
        const media::Direction direction{local_track_ && remote->direction.recv,
                                         receive_video_ && remote->direction.send};
        auto local = *video_;
        // The extension is answered only if both sides have it, and then with the id of the offer.
        // This is what lets bind_media find equal ids later.
        local.transport_cc_id =
            video_->transport_cc_id && remote->transport_cc_id ? remote->transport_cc_id : std::nullopt;
        const media::SendingTrack sending =
            local_track_ ? media::SendingTrack{local_track_->ssrc, local_track_->cname, local_track_->init}
                         : media::SendingTrack{};
        // If neither direction is left, or the codec did not match, control falls through to the
        // general section below and the video is refused there. video_accepted stays false, so a
        // later video section still gets its chance.
        if (direction.send || direction.recv) {
          video_accepted = true;
          d.media.push_back(media::write_video(local, remote->payload_type, direction, offered.mid,
                                               local_track_ ? &sending : nullptr));
          d.bundle.push_back(offered.mid);
          continue;
        }
      }
    }
    sdp::MediaSection m;
    m.kind = offered.kind;
    m.protocol = offered.protocol;
    m.formats = offered.formats;
    m.mid = offered.mid;
    if (!data_accepted && offered.port != 0 && offered.is_data_channel()) {
      // Answered in the form it was offered in, with the transport attributes like any other
      // accepted section: a refused section would leave such a peer without ICE credentials.
      data_accepted = true;
      if (offered.is_older_data_channel()) {
        m.formats = {std::to_string(kSctpPort)};
        m.attributes = {"sctpmap:" + std::to_string(kSctpPort) + " webrtc-datachannel 1024"};
      } else {
        m.formats = {"webrtc-datachannel"};
        m.sctp_port = kSctpPort;
      }
      m.max_message_size = kMaxMessageSize;
      d.bundle.push_back(m.mid);
    } else {
      m.port = 0;  // media we do not carry is refused
    }
    d.media.push_back(std::move(m));
  }
  return SessionDescription{SdpType::answer, sdp::write(d)};
}

Result<void> PeerConnectionCore::set_local_description(const SessionDescription& description) {
  if (closed_) return Error{"peer connection is closed"};
  auto parsed = sdp::parse(description.sdp);
  if (!parsed) return parsed.error();
  // The text must carry the current ICE credentials of this agent, so a description from another
  // connection is turned away before any state changes.
  if (parsed->ice_ufrag != ice_->local_ufrag() || parsed->ice_pwd != ice_->local_pwd())
    return Error{"the local description was not made by this peer connection"};
  if (!parsed->setup) return Error{"the local description has no a=setup"};
  switch (description.type) {
    case SdpType::offer:
      // A second local offer may replace one that is still unanswered.
      if (signaling_ != SignalingState::stable && signaling_ != SignalingState::have_local_offer)
        return Error{"cannot apply a local offer in signaling state " + std::string(to_string(signaling_))};
      ice_->set_controlling(true);
      signaling_ = SignalingState::have_local_offer;
      break;
    case SdpType::answer:
      if (signaling_ != SignalingState::have_remote_offer)
        return Error{"cannot apply a local answer without a remote offer"};
      // start_dtls takes our role from this attribute, so the answer must have settled it.
      if (*parsed->setup == sdp::Setup::actpass) return Error{"an answer must choose a=setup active or passive"};
      signaling_ = SignalingState::stable;
      break;
    default: return Error{"only offers and answers are supported"};
  }
  local_ = std::move(*parsed);
  local_type_ = description.type;
  // Runs for the first local description and again after new_generation, not for a plain
  // renegotiation. local_ is set before this because on_local_candidate takes the candidates' mid
  // from it.
  if (gathering_ == IceGatheringState::new_) {
    if (auto gathered = ice_->gather(); !gathered) return gathered.error();
    gathering_ = IceGatheringState::gathering;
    emit([](PeerConnectionCore& pc) {
      if (auto cb = pc.callbacks_.gathering_state) cb(IceGatheringState::gathering);
    });
    for (const auto& error : unresolved_)
      emit([error](PeerConnectionCore& pc) {
        if (auto cb = pc.callbacks_.candidate_error) cb(error);
      });
  }
  if (description.type == SdpType::answer) {
    // The media must be bound before DTLS can connect: on_dtls_state hands the SRTP keys over only
    // if media_bound_ is set at that moment.
    if (auto bound = bind_media(); !bound) return bound.error();
    return start_dtls();
  }
  return {};
}

// Checks a remote description without changing anything. Later code reads fingerprint and setup
// without testing them, so those two checks must stay here.
Result<sdp::Description> PeerConnectionCore::parse_remote(const SessionDescription& description) const {
  auto d = sdp::parse(description.sdp);
  if (!d) return d.error();
  if (d->ice_ufrag.size() < 4 || d->ice_pwd.size() < 22)
    return Error{"the remote description lacks ICE credentials (a=ice-ufrag of 4, a=ice-pwd of 22 characters or more)"};
  if (!d->fingerprint || d->fingerprint->algorithm != "sha-256")
    return Error{"the remote description has no a=fingerprint:sha-256"};
  if (!d->setup) return Error{"the remote description has no a=setup"};
  if (d->media.empty()) return Error{"the remote description has no media section"};
  // A section whose port could not be read gives an empty optional, which is unequal to 5000 and
  // so refused too.
  if (const auto* data = data_section(*d); data && sctp_port_of(*data) != kSctpPort)
    return Error{"an SCTP port other than 5000 is not supported"};
  return d;
}

Result<void> PeerConnectionCore::set_remote_description(const SessionDescription& description) {
  if (closed_) return Error{"peer connection is closed"};
  auto parsed = parse_remote(description);
  if (!parsed) return parsed.error();
  auto& d = *parsed;
  // The DTLS association, and with it the admission bound to its fingerprints, outlives every
  // renegotiation: a description with another certificate is refused and changes nothing.
  if (remote_ && remote_->fingerprint->value != d.fingerprint->value)
    return Error{"the peer's certificate must not change within a session"};
  // The first remote description is not a restart, as there is nothing to compare it with. After
  // that a change of either the ufrag or the password counts as one.
  const bool restart = remote_ && (remote_->ice_ufrag != d.ice_ufrag || remote_->ice_pwd != d.ice_pwd);
  switch (description.type) {
    case SdpType::offer:
      if (signaling_ != SignalingState::stable && signaling_ != SignalingState::have_remote_offer)
        return Error{"cannot apply a remote offer in signaling state " + std::string(to_string(signaling_))};
      break;
    case SdpType::answer:
      if (signaling_ != SignalingState::have_local_offer)
        return Error{"cannot apply a remote answer without a local offer"};
      if (*d.setup == sdp::Setup::actpass) return Error{"an answer must choose a=setup active or passive"};
      // RFC 8445: the answer to a restart brings new credentials, and only that answer does.
      if (restart != restart_pending_)
        return Error{restart_pending_ ? "the answer to an ICE restart must bring new ICE credentials"
                                      : "new ICE credentials in an answer without an ICE restart of this side"};
      break;
    default: return Error{"only offers and answers are supported"};
  }
  if (description.type == SdpType::offer) {
    // The peer restarts ICE: this side starts a new generation too, answered with its credentials.
    if (restart) {
      // new_generation puts gathering back to new, so applying the answer with
      // set_local_description gathers again for the new credentials.
      if (auto restarted = ice_->restart(); !restarted) return restarted.error();
      new_generation();
    }
    ice_->set_controlling(false);
    signaling_ = SignalingState::have_remote_offer;
  } else {
    signaling_ = SignalingState::stable;
    restart_pending_ = false;
  }
  if (!remote_ || restart)
    if (auto set = ice_->set_remote_credentials(d.ice_ufrag, d.ice_pwd); !set) return set.error();
  for (const auto& line : d.candidates) {
    auto c = Candidate::parse(line);
    if (c) (void)ice_->add_remote_candidate(*c);  // one unusable candidate does not spoil the rest
  }
  // Must come before the move below: d refers to the parsed description, which is emptied when
  // remote_ takes it over.
  if (const auto* data = data_section(d)) router_->set_remote_max_message_size(remote_message_limit(*data));
  remote_ = std::move(d);
  remote_type_ = description.type;
  // The offering side gets here with both descriptions in place; the answering side reaches the
  // same two steps in set_local_description.
  if (description.type == SdpType::answer) {
    if (auto bound = bind_media(); !bound) return bound.error();
    return start_dtls();
  }
  return {};
}

// Starts a new ICE generation on this side but does not negotiate it. The application must still
// create, apply and send an offer, whose answer has to bring new credentials because
// restart_pending_ is set. The flag is cleared when that answer is accepted.
Result<void> PeerConnectionCore::restart_ice() {
  if (closed_) return Error{"peer connection is closed"};
  if (!local_ || !remote_ || signaling_ == SignalingState::have_remote_offer)
    return Error{"an ICE restart needs a finished negotiation"};
  if (auto restarted = ice_->restart(); !restarted) return restarted;
  new_generation();
  restart_pending_ = true;
  return {};
}

// The local candidates and the gathering belong to the ICE generation.
void PeerConnectionCore::new_generation() {
  local_candidates_.clear();
  gathering_ = IceGatheringState::new_;
}

// Writes the applied description anew with the candidates gathered since, so the result grows
// while gathering runs; local_ itself stays as it was applied.
std::optional<SessionDescription> PeerConnectionCore::local_description() const {
  if (!local_) return std::nullopt;
  auto d = *local_;
  d.candidates = local_candidates_;
  d.end_of_candidates = gathering_ == IceGatheringState::complete;
  return SessionDescription{local_type_, sdp::write(d)};
}

std::optional<SessionDescription> PeerConnectionCore::remote_description() const {
  if (!remote_) return std::nullopt;
  return SessionDescription{remote_type_, sdp::write(*remote_)};
}

Result<void> PeerConnectionCore::add_ice_candidate(const CandidateInit& init) {
  if (closed_) return Error{"peer connection is closed"};
  if (!remote_) return Error{"no remote description: the candidate cannot be added yet"};
  if (init.candidate.empty()) return {};  // end of candidates: nothing to wait for with this agent
  auto c = Candidate::from_init(init);
  if (!c) return c.error();
  // The mid is preferred and the index used only without one. They are merely checked, since all
  // sections share one ICE agent: with two sections, index 2 is refused and 0 and 1 lead to the
  // same place.
  if (c->sdp_mid) {
    bool known = false;
    for (const auto& m : remote_->media) known = known || m.mid == *c->sdp_mid;
    if (!known) return Error{"no media section with mid \"" + *c->sdp_mid + "\""};
  } else if (c->sdp_mline_index) {
    if (*c->sdp_mline_index >= remote_->media.size())
      return Error{"no media section with index " + std::to_string(*c->sdp_mline_index)};
  } else {
    return Error{"the candidate names neither sdpMid nor sdpMLineIndex"};
  }
  // A candidate that arrives late from before a restart carries the old ufrag and is refused. One
  // without a ufrag cannot be told apart and is accepted.
  if (!c->username_fragment.empty() && c->username_fragment != remote_->ice_ufrag)
    return Error{"the candidate belongs to another ICE generation (ufrag " + c->username_fragment + ")"};
  return ice_->add_remote_candidate(*c);
}

Result<std::shared_ptr<DataChannel>> PeerConnectionCore::create_data_channel(std::string label) {
  if (closed_) return Error{"peer connection is closed"};
  auto channel = router_->create(std::move(label));
  if (!channel) return channel.error();
  return holding_context(std::move(*channel));
}

// The returned pointer refers to the channel but shares ownership of the pair, so the context
// owner lives as long as the application holds the channel. The pair destroys its second member
// first, so its hold on the channel goes before the one on the context.
std::shared_ptr<DataChannel> PeerConnectionCore::holding_context(std::shared_ptr<DataChannel> channel) const {
  auto holder =
      std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<DataChannel>>>(context_owner_, channel);
  return std::shared_ptr<DataChannel>(holder, channel.get());
}

// The common guard of the media setup methods. Setup ends when the first description is applied,
// not when an offer is created. Callers that dereference video_ must pass true.
Result<void> PeerConnectionCore::media_setup_allowed(bool needs_codec) const {
  if (closed_) return Error{"peer connection is closed"};
  if (local_ || remote_) return Error{"media must be set up before the first offer or answer"};
  if (needs_codec && !video_) return Error{"no video codec registered"};
  return {};
}

bool PeerConnectionCore::wants_video() const { return video_ && (local_track_ || receive_video_); }

Result<void> PeerConnectionCore::register_video_codec(VideoCodec codec) {
  if (auto allowed = media_setup_allowed(false); !allowed) return allowed;
  if (video_) return Error{"a video codec is registered already"};
  if (!iequals(codec.mime_type, "video/H264")) return Error{"only video/H264 is supported, not " + codec.mime_type};
  if (codec.payload_type < 96 || codec.payload_type > 127) return Error{"a dynamic payload type (96..127) is needed"};
  if (codec.clock_rate == 0) return Error{"the clock rate must not be 0"};
  video_ = media::LocalVideo{std::move(codec), std::nullopt};
  return {};
}

Result<void> PeerConnectionCore::register_default_interceptors(DefaultInterceptorConfig config) {
  if (auto allowed = media_setup_allowed(true); !allowed) return allowed;
  // transport_cc_id is empty until this method has succeeded, so it also serves as the mark that
  // the defaults are registered.
  if (video_->transport_cc_id) return Error{"the default interceptors are registered already"};
  // A track added earlier lends its SSRC to the feedback; if the track comes after this call, a
  // random one is used instead.
  if (config.sender_ssrc == 0) config.sender_ssrc = local_track_ ? local_track_->ssrc : random_ssrc();
  if (auto added = media_->add_defaults(std::move(config)); !added) return added;
  // What the defaults need from the peer comes on top of the codec's own feedback.
  auto& fb = video_->codec.feedback;
  for (const char* type : {"nack", "transport-cc"}) {
    bool present = false;
    // Only an entry with an empty parameter counts: a codec that lists just "nack pli" still gets
    // the plain "nack" that asks for repeats.
    for (const auto& f : fb) present = present || (f.type == type && f.parameter.empty());
    if (!present) fb.push_back({type, ""});
  }
  video_->transport_cc_id = media::kTransportCcId;
  return {};
}

Result<void> PeerConnectionCore::add_interceptor(std::unique_ptr<Interceptor> interceptor) {
  if (auto allowed = media_setup_allowed(false); !allowed) return allowed;
  if (!interceptor) return Error{"no interceptor"};
  return media_->add_interceptor(std::move(interceptor));
}

Result<std::shared_ptr<LocalTrack>> PeerConnectionCore::add_track(LocalTrackInit init) {
  if (auto allowed = media_setup_allowed(true); !allowed) return allowed.error();
  if (local_track_) return Error{"a local video track exists already"};
  if (init.stream_id.empty()) init.stream_id = random_token(16);
  if (init.track_id.empty()) init.track_id = random_token(16);
  // Spaces and control characters would break the SDP lines these texts go into. The cast matters
  // where char is signed: bytes from 0x80 up would be negative and be refused as if they were
  // control characters. An empty label passes.
  for (const auto* text : {&init.stream_id, &init.track_id, &init.label})
    for (char c : *text)
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
        return Error{"stream id, track id and label are single SDP tokens"};
  local_track_ = std::make_shared<LocalTrackCore>(random_ssrc(), std::move(init), random_token(16));
  return std::make_shared<LocalTrack>(local_track_);
}

// Only sets a flag, which the next offer or answer reads, so calling it twice changes nothing.
Result<void> PeerConnectionCore::add_receive_transceiver() {
  if (auto allowed = media_setup_allowed(true); !allowed) return allowed;
  receive_video_ = true;
  return {};
}

Result<void> PeerConnectionCore::write_rtcp(std::vector<rtcp::Packet> packets) {
  // close destroys media_, so this test must come before it is used.
  if (closed_) return Error{"peer connection is closed"};
  return media_->write_rtcp(std::move(packets));
}

// Both descriptions are there: binds what they agreed on, once.
Result<void> PeerConnectionCore::bind_media() {
  // The returns up to media_bound_ leave the flag unset, so a later negotiation that brings a
  // usable video section can still bind it. Once bound, renegotiations leave the media alone.
  if (media_bound_ || !video_ || !local_ || !remote_) return {};
  const auto* ours = video_section(*local_);
  if (!ours) return {};
  // The peer's section is found by mid, and port 0 means that it refused ours.
  const auto* theirs = section_with_mid(*remote_, ours->mid);
  if (!theirs || theirs->port == 0) return {};
  auto local = media::read_video(*ours, video_->codec);
  auto remote = media::read_video(*theirs, video_->codec);
  if (!local) return local.error();
  if (!remote) return Error{"the peer's video section: " + remote.error().message};
  media_bound_ = true;
  StreamInfo info;
  // Offer and answer use one payload type: the offerer's, echoed by the answer.
  info.payload_type = local->payload_type;
  info.clock_rate = video_->codec.clock_rate;
  info.nack = local->has_feedback("nack", "") && remote->has_feedback("nack", "");
  // The extension is used only if both sides named the same id: 3 and 3 give 3, while 3 and 5 give
  // 0, which stands for none.
  info.transport_cc_id =
      local->transport_cc_id && remote->transport_cc_id == local->transport_cc_id ? *local->transport_cc_id : 0;
  // The directions cross: what we send the peer must be willing to receive, and the other way
  // round below. Either half may be missing without an error.
  if (local_track_ && local->direction.send && remote->direction.recv) {
    auto sending = info;
    sending.ssrc = local_track_->ssrc;
    sending.cname = local_track_->cname;
    media_->bind_local(local_track_, sending);
  }
  if (receive_video_ && local->direction.recv && remote->direction.send) {
    if (remote->ssrc) {
      auto receiving = info;
      receiving.ssrc = *remote->ssrc;
      auto track = make_remote_track(*remote->ssrc, *remote);
      media_->bind_remote(track, receiving);
      emit([track](PeerConnectionCore& pc) {
        if (auto cb = pc.callbacks_.track) cb(std::make_shared<RemoteTrack>(track));
      });
    } else {
      // No a=ssrc: the track becomes known with its first packet, and is reported right then so
      // that the handlers attached in on_track see that packet.
      media_->expect_unnamed(info, [this, remote = *remote](std::uint32_t ssrc) {
        auto track = make_remote_track(ssrc, remote);
        if (auto cb = callbacks_.track) cb(std::make_shared<RemoteTrack>(track));
        return track;
      });
    }
  }
  return {};
}

std::shared_ptr<RemoteTrackCore> PeerConnectionCore::make_remote_track(std::uint32_t ssrc,
                                                                       const media::RemoteVideo& remote) {
  return std::make_shared<RemoteTrackCore>(io_.get_executor(), context_owner_, ssrc, remote.stream_id, remote.track_id);
}

// Closes the media but keeps the object, so stats can still read it after a failed connection;
// close destroys it later.
void PeerConnectionCore::end_media() {
  if (media_) media_->close();
}

Result<void> PeerConnectionCore::start_dtls() {
  // Runs after each answer but acts once: a renegotiation finds dtls_ set and keeps the
  // association.
  if (dtls_ || !local_ || !remote_) return {};
  // The answer decides the role, whichever side wrote it. If ours says passive we are the server;
  // if the peer's says active we are the server as well. Neither can be actpass, since both
  // setters refuse that in an answer.
  const DtlsRole role = local_type_ == SdpType::answer
                            ? (*local_->setup == sdp::Setup::active ? DtlsRole::client : DtlsRole::server)
                            : role_against(*remote_->setup);
  auto dtls =
      DtlsTransport::create(io_.get_executor(), demux_->dtls(), certificate_, role, remote_->fingerprint->value);
  if (!dtls) return dtls.error();
  dtls_ = std::move(*dtls);
  dtls_->on_state([this](DtlsTransport::State s, const Error*) { on_dtls_state(s); });
  // SCTP runs only on a data section both descriptions accepted.
  if (data_section(*remote_) && data_section(*local_)) {
    SctpTransport::Options options;
    options.local_port = kSctpPort;
    options.remote_port = kSctpPort;
    options.max_message_size = kMaxMessageSize;
    auto sctp = SctpTransport::create(io_.get_executor(), *dtls_, options);
    if (!sctp) return sctp.error();
    sctp_ = std::move(*sctp);
    // The event for this path may have come while sctp_ was still null, so it is applied here.
    if (const auto& path = ice_->selected_path()) sctp_->set_packet_size(sctp_packet_size(*path));
    router_->attach(*sctp_, role);
  }
  // Redelivered only now that there is a DTLS transport to take them.
  for (const auto& d : early_dtls_) demux_->redeliver_dtls(d);
  early_dtls_.clear();
  // ICE can be connected before the answer is applied. If it is not, on_ice_state starts the
  // handshake later; dtls_started_ makes sure that only one of the two does.
  if (ice_->state() == IceTransport::State::connected) {
    dtls_started_ = true;
    dtls_->start();
  }
  update_connection_state();
  return {};
}

void PeerConnectionCore::on_local_candidate(Candidate candidate) {
  if (closed_) return;
  // The sections are bundled on one transport, so each candidate is reported for the first of
  // them. "0" is the mid that create_offer gives its first section.
  candidate.sdp_mid = local_ && !local_->media.empty() ? local_->media.front().mid : "0";
  candidate.sdp_mline_index = 0;
  local_candidates_.push_back(candidate.attribute());
  emit([candidate = std::move(candidate)](PeerConnectionCore& pc) {
    if (auto cb = pc.callbacks_.local_candidate) cb(candidate);
  });
}

void PeerConnectionCore::on_gathering_done() {
  if (closed_ || gathering_ == IceGatheringState::complete) return;
  gathering_ = IceGatheringState::complete;
  emit([](PeerConnectionCore& pc) {
    if (auto cb = pc.callbacks_.gathering_state) cb(IceGatheringState::complete);
  });
}

void PeerConnectionCore::on_ice_state(IceTransport::State state) {
  if (closed_) return;
  const auto mapped = ice_state_of(state);
  // Only a change is reported to the application; the steps below run for a repeated state too.
  if (mapped != ice_state_) {
    ice_state_ = mapped;
    emit([mapped](PeerConnectionCore& pc) {
      if (auto cb = pc.callbacks_.ice_connection_state) cb(mapped);
    });
  }
  if (state == IceTransport::State::connected && dtls_ && !dtls_started_) {
    dtls_started_ = true;
    dtls_->start();
  }
  // Back after an interruption: the data channels' congestion control starts afresh.
  if (state == IceTransport::State::disconnected || (state == IceTransport::State::checking && dtls_started_))
    ice_interrupted_ = true;
  // During the first connection checking leaves the flag unset, because DTLS has not started yet.
  // The exchange is reached only when connected, so an interruption stays noted through any states
  // in between and is used up once.
  if (state == IceTransport::State::connected && std::exchange(ice_interrupted_, false) && sctp_)
    sctp_->restart_congestion_control();
  update_connection_state();
}

void PeerConnectionCore::on_dtls_state(DtlsTransport::State state) {
  if (closed_) return;
  dtls_state_ = state;
  if (state == DtlsTransport::State::Connected && sctp_) sctp_->start();
  if (state == DtlsTransport::State::Connected && media_bound_) {
    // Without a negotiated SRTP profile there are no keys to hand over. The role goes along
    // because DTLS-SRTP derives separate client and server keys, and the role tells which of them
    // is ours for sending.
    const auto& keying = dtls_->srtp_keying_material();
    if (keying.profile) (void)media_->key(*keying.profile, keying.material, dtls_->role());
  }
  if (state == DtlsTransport::State::Closed) dtls_closed_by_peer_ = true;
  update_connection_state();
}

void PeerConnectionCore::update_connection_state() {
  if (closed_) return;
  PeerConnectionState next;
  const bool dtls_new = !dtls_ || dtls_state_ == DtlsTransport::State::New;
  // The order of the tests is the priority. A failure of either transport wins over everything,
  // and a close by the peer wins over a lost path. ICE connected with DTLS still in its handshake
  // gives connecting, as does ICE checking again after a restart.
  if (ice_state_ == IceConnectionState::failed || dtls_state_ == DtlsTransport::State::Failed)
    next = PeerConnectionState::failed;
  else if (dtls_closed_by_peer_)
    next = PeerConnectionState::closed;  // the peer ended the session with close_notify
  else if (ice_state_ == IceConnectionState::disconnected)
    next = PeerConnectionState::disconnected;
  else if (ice_state_ == IceConnectionState::new_ && dtls_new)
    next = PeerConnectionState::new_;
  else if (ice_state_ == IceConnectionState::connected && dtls_state_ == DtlsTransport::State::Connected)
    next = PeerConnectionState::connected;
  else
    next = PeerConnectionState::connecting;
  if (next == connection_) return;
  connection_ = next;
  // This closed comes from the peer and is not closed_: the media ends, but the transports stay
  // until close is called.
  if (next == PeerConnectionState::failed || next == PeerConnectionState::closed) end_media();
  emit([next](PeerConnectionCore& pc) {
    if (auto cb = pc.callbacks_.connection_state) cb(next);
  });
}

StatsReport PeerConnectionCore::stats() const {
  StatsReport report;
  // ice_ is not reset by close, so a closed connection still reports its ICE figures, without
  // media or the SCTP path MTU.
  if (!ice_) return report;
  ice_->fill_stats(report);
  if (media_) media_->fill_stats(report);
  for (auto& [id, entry] : report.entries)
    if (auto* t = std::get_if<TransportStats>(&entry)) {
      t->dtls_state = std::string(dtls_state_name(dtls_state_));
      if (sctp_) t->sctp_path_mtu = sctp_->path_mtu();
    }
  return report;
}

void PeerConnectionCore::close() {
  if (closed_) return;
  // Set before anything is torn down, so that events raised by the closing transports return at
  // once and callbacks already posted by emit are dropped. The application therefore gets no state
  // callback for its own close.
  closed_ = true;
  signaling_ = SignalingState::closed;
  ice_state_ = IceConnectionState::closed;
  connection_ = PeerConnectionState::closed;
  tick_timer_.cancel();
  // Closed from the top down, so each layer can still use the one below it for its last packets.
  // The tests are needed because start may have failed early and because SCTP and DTLS exist only
  // after a negotiation.
  if (router_) router_->close();
  if (sctp_) sctp_->close();
  if (dtls_) dtls_->close();
  end_media();
  router_.reset();
  sctp_.reset();
  dtls_.reset();
  media_.reset();  // before the demux whose RTP path it uses
  demux_.reset();
  if (ice_) ice_->close();
  // Releases what the handlers captured. If one holds a shared pointer to this connection, the two
  // would otherwise keep each other alive.
  callbacks_ = {};
}

}  // namespace rtc::impl
