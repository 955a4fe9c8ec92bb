/*
 * Carries each public call over to the connection's core, which is created, used and destroyed on
 * one worker thread. A caller on another thread blocks until its call has run there and gets the
 * result back; a call from the worker itself, for instance out of a callback, runs inline. The
 * core therefore needs no lock against these calls. The state enums are also turned into their
 * text names here.
 */
#include "rtc/peer_connection.hpp"

#include "impl/peer_connection_core.hpp"
#include "impl/srtp_session.hpp"
#include "impl/worker.hpp"

#include <openssl/ssl.h>

namespace rtc {

std::string_view to_string(IceGatheringState state) {
  switch (state) {
    case IceGatheringState::gathering: return "gathering";
    case IceGatheringState::complete: return "complete";
    // new_ leaves the switch to share the final return, which also covers a value outside the
    // enum. With no default label, compilers can warn when an enumerator is added but not handled;
    // the functions below follow the same pattern.
    case IceGatheringState::new_: break;
  }
  return "new";
}

std::string_view to_string(IceConnectionState state) {
  switch (state) {
    case IceConnectionState::checking: return "checking";
    case IceConnectionState::connected: return "connected";
    case IceConnectionState::disconnected: return "disconnected";
    case IceConnectionState::failed: return "failed";
    case IceConnectionState::closed: return "closed";
    case IceConnectionState::new_: break;
  }
  return "new";
}

std::string_view to_string(PeerConnectionState state) {
  switch (state) {
    case PeerConnectionState::connecting: return "connecting";
    case PeerConnectionState::connected: return "connected";
    case PeerConnectionState::disconnected: return "disconnected";
    case PeerConnectionState::failed: return "failed";
    case PeerConnectionState::closed: return "closed";
    case PeerConnectionState::new_: break;
  }
  return "new";
}

std::string_view to_string(SignalingState state) {
  switch (state) {
    case SignalingState::have_local_offer: return "have-local-offer";
    case SignalingState::have_remote_offer: return "have-remote-offer";
    case SignalingState::closed: return "closed";
    case SignalingState::stable: break;
  }
  return "stable";
}

// Starts the worker's thread while core_ is still empty; create() has to fill it before any method
// that uses on_worker() may run.
PeerConnection::PeerConnection() : worker_(std::make_unique<impl::Worker>()) {}

void PeerConnection::preload() {
  // OpenSSL would also initialise itself on first use; doing it early takes that cost out of the
  // first connection. Repeated calls do no further work.
  OPENSSL_init_ssl(0, nullptr);
  impl::SrtpSession::preload();
}

bool PeerConnection::preloaded(std::chrono::milliseconds wait) { return impl::SrtpSession::preloaded(wait); }

Result<std::shared_ptr<PeerConnection>> PeerConnection::create(const Configuration& configuration) {
  std::shared_ptr<PeerConnection> pc(new PeerConnection());
  auto& worker = *pc->worker_;
  // Building the core on the worker keeps its state on one thread from the start. Capturing by
  // reference works because call() returns only after the lambda has run.
  auto core =
      worker.call([&] { return impl::PeerConnectionCore::create(worker.io(), worker.context_owner(), configuration); });
  // pc is dropped here with core_ still empty, which is why the destructor tests it.
  if (!core) return core.error();
  // Set on the caller's thread, which is fine as nobody else holds pc yet; later calls reach the
  // worker through its queue and so see the pointer.
  pc->core_ = std::move(*core);
  return pc;
}

PeerConnection::~PeerConnection() {
  // The core uses the worker's io_context, so it is closed and released there before the worker
  // goes. If the last reference is dropped on the worker's own thread, call() runs inline and the
  // Worker lets its thread go, as a thread cannot join itself.
  worker_->call([this] {
    if (core_) core_->close();
    core_.reset();
  });
  worker_.reset();
}

// The one way into the core for all methods below. f and whatever it refers to may live on the
// caller's stack, because the caller waits; an exception from f comes out at the caller. Do not
// call with a lock held that a callback also takes: the worker would wait for the lock and the
// caller for the worker. Although const, it hands out a mutable core, since constness does not
// pass through the pointer.
template <class F>
auto PeerConnection::on_worker(F&& f) const {
  return worker_->call([this, &f] { return f(*core_); });
}

Result<SessionDescription> PeerConnection::create_offer() {
  return on_worker([](impl::PeerConnectionCore& c) { return c.create_offer(); });
}

Result<SessionDescription> PeerConnection::create_answer() {
  return on_worker([](impl::PeerConnectionCore& c) { return c.create_answer(); });
}

Result<void> PeerConnection::set_local_description(const SessionDescription& description) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.set_local_description(description); });
}

Result<void> PeerConnection::set_remote_description(const SessionDescription& description) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.set_remote_description(description); });
}

// Returns a copy made on the worker, so it does not change while negotiation goes on.
std::optional<SessionDescription> PeerConnection::local_description() const {
  return on_worker([](impl::PeerConnectionCore& c) { return c.local_description(); });
}

std::optional<SessionDescription> PeerConnection::remote_description() const {
  return on_worker([](impl::PeerConnectionCore& c) { return c.remote_description(); });
}

Result<void> PeerConnection::add_ice_candidate(const CandidateInit& candidate) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.add_ice_candidate(candidate); });
}

Result<void> PeerConnection::restart_ice() {
  return on_worker([](impl::PeerConnectionCore& c) { return c.restart_ice(); });
}

Result<std::shared_ptr<DataChannel>> PeerConnection::create_data_channel(std::string label) {
  // label is moved from on the worker while the caller waits, so the two threads never touch it at
  // once.
  return on_worker([&](impl::PeerConnectionCore& c) { return c.create_data_channel(std::move(label)); });
}

// This and the other state getters give a snapshot: to a caller on another thread it may be out of
// date on return.
IceGatheringState PeerConnection::gathering_state() const {
  return on_worker([](impl::PeerConnectionCore& c) { return c.gathering_state(); });
}

IceConnectionState PeerConnection::ice_connection_state() const {
  return on_worker([](impl::PeerConnectionCore& c) { return c.ice_connection_state(); });
}

PeerConnectionState PeerConnection::connection_state() const {
  return on_worker([](impl::PeerConnectionCore& c) { return c.connection_state(); });
}

SignalingState PeerConnection::signaling_state() const {
  return on_worker([](impl::PeerConnectionCore& c) { return c.signaling_state(); });
}

// Collected in a single run on the worker, so no other handler there changes the state halfway
// through.
StatsReport PeerConnection::stats() const {
  return on_worker([](impl::PeerConnectionCore& c) { return c.stats(); });
}

// The setters replace the previous callback on the worker, so the swap cannot race with work
// running there. They return once it is done: a callback set before set_local_description() is in
// place when that call runs.
void PeerConnection::on_local_candidate(std::function<void(const Candidate&)> callback) {
  on_worker([&](impl::PeerConnectionCore& c) { c.callbacks().local_candidate = std::move(callback); });
}

void PeerConnection::on_candidate_error(std::function<void(const CandidateError&)> callback) {
  on_worker([&](impl::PeerConnectionCore& c) { c.callbacks().candidate_error = std::move(callback); });
}

void PeerConnection::on_gathering_state(std::function<void(IceGatheringState)> callback) {
  on_worker([&](impl::PeerConnectionCore& c) { c.callbacks().gathering_state = std::move(callback); });
}

void PeerConnection::on_ice_connection_state(std::function<void(IceConnectionState)> callback) {
  on_worker([&](impl::PeerConnectionCore& c) { c.callbacks().ice_connection_state = std::move(callback); });
}

void PeerConnection::on_connection_state(std::function<void(PeerConnectionState)> callback) {
  on_worker([&](impl::PeerConnectionCore& c) { c.callbacks().connection_state = std::move(callback); });
}

void PeerConnection::on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> callback) {
  on_worker([&](impl::PeerConnectionCore& c) { c.callbacks().data_channel = std::move(callback); });
}

Result<void> PeerConnection::register_video_codec(VideoCodec codec) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.register_video_codec(std::move(codec)); });
}

Result<void> PeerConnection::register_default_interceptors(DefaultInterceptorConfig config) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.register_default_interceptors(std::move(config)); });
}

// Ownership leaves the caller whatever the result; a refused interceptor is not handed back.
Result<void> PeerConnection::add_interceptor(std::unique_ptr<Interceptor> interceptor) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.add_interceptor(std::move(interceptor)); });
}

Result<std::shared_ptr<LocalTrack>> PeerConnection::add_track(LocalTrackInit init) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.add_track(std::move(init)); });
}

Result<void> PeerConnection::add_receive_transceiver() {
  return on_worker([](impl::PeerConnectionCore& c) { return c.add_receive_transceiver(); });
}

Result<void> PeerConnection::write_rtcp(std::vector<rtcp::Packet> packets) {
  return on_worker([&](impl::PeerConnectionCore& c) { return c.write_rtcp(std::move(packets)); });
}

void PeerConnection::on_track(std::function<void(std::shared_ptr<RemoteTrack>)> callback) {
  on_worker([&](impl::PeerConnectionCore& c) { c.callbacks().track = std::move(callback); });
}

// The core and its thread stay until destruction, so the getters can still be called afterwards.
// The destructor closes the core again, so the core's close() has to bear a second call.
void PeerConnection::close() {
  on_worker([](impl::PeerConnectionCore& c) { c.close(); });
}

}  // namespace rtc
