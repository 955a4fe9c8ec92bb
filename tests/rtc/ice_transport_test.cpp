// ICE alone: two libnice agents in this process on 127.0.0.1, directly and through coturn.

#include "impl/ice_transport.hpp"
#include "impl/worker.hpp"
#include "rtc/selected_pair.hpp"
#include "turn_server.hpp"
#include "warten.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using rtc::impl::IceTransport;
using rtc::test::selected_pair;
using namespace std::chrono_literals;

// One side: its worker thread, its transport and what it reported.
class Side {
 public:
  // Builds the transport on the worker thread and hooks its events up to the recording fields. The
  // ticker starts last, when transport_ is set, because each tick copies that pointer.
  explicit Side(IceTransport::Settings settings) {
    IceTransport::Events events;
    events.candidate = [this](const rtc::Candidate& c) { record([&] { candidates_.push_back(c); }); };
    events.gathering_done = [this] { record([&] { gathered_ = true; }); };
    events.state = [this](IceTransport::State s) { record([&] { states_.push_back(s); }); };
    events.candidate_error = [this](const std::string& url, const std::string& text) {
      record([&] { errors_.push_back(url + ": " + text); });
    };
    events.selected_path = [this](const rtc::impl::SelectedPath& p) { record([&] { paths_.push_back(p); }); };
    auto created = worker_.call([&] {
      return IceTransport::create(
          std::move(settings), [this](std::function<void()> f) { worker_.post(std::move(f)); }, std::move(events));
    });
    EXPECT_TRUE(created) << created.error().message;
    if (created) transport_ = *created;
    // The receive callback is set on the worker too, so it cannot change while the transport is
    // handling something there.
    worker_.call([this] {
      transport_->on_receive(
          [this](std::span<const std::uint8_t> d) { record([&] { received_.emplace_back(d.begin(), d.end()); }); });
    });
    // Drives the transport's timed work about every 100 ms with the real clock. Each posted tick
    // holds its own shared_ptr, so a tick still queued keeps the transport alive until it has run.
    ticker_ = std::thread([this] {
      while (!stop_) {
        worker_.post([t = transport_] { t->tick(std::chrono::steady_clock::now()); });
        std::this_thread::sleep_for(100ms);
      }
    });
  }

  // The order matters: the ticker is joined first, so nothing copies transport_ or posts a new
  // tick while it is being reset. The reset runs on the worker; left to the member destructors,
  // this reference would be dropped on the test's thread instead.
  ~Side() {
    stop_ = true;
    ticker_.join();
    worker_.call([this] { transport_.reset(); });
  }

  static IceTransport::Settings loopback() {
    IceTransport::Settings s;
    s.bind = {"127.0.0.1", 0, false};
    return s;
  }

  template <class F>
  auto on_thread(F&& f) {
    return worker_.call(std::forward<F>(f));
  }

  // The tests use this inside on_thread(), which keeps calls into the transport on its worker.
  IceTransport& transport() { return *transport_; }

  // Waits up to `limit` for pred over the recorded values (called under the lock, at least every
  // 50 ms, for predicates that ask the transport).
  template <class P>
  bool wait_for(P pred, std::chrono::milliseconds limit = 5000ms) {
    return recorded_.warten([&] { return pred(*this); }, limit, 50ms);
  }

  bool reached(IceTransport::State s) const { return std::find(states_.begin(), states_.end(), s) != states_.end(); }
  // Reads states_ without taking a lock itself, so call it from a wait_for() predicate, which
  // already holds it. Before the first event it gives new_.
  IceTransport::State last_state() const { return states_.empty() ? IceTransport::State::new_ : states_.back(); }

  // The callbacks fill these fields through record(), and a predicate given to wait_for() sees
  // them under the same lock.
  std::vector<rtc::Candidate> candidates_;
  std::vector<IceTransport::State> states_;
  std::vector<std::string> errors_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::vector<rtc::impl::SelectedPath> paths_;
  bool gathered_ = false;

 private:
  template <class F>
  void record(F&& f) {
    recorded_.merken(std::forward<F>(f));
  }

  rtc::impl::Worker worker_;
  std::shared_ptr<IceTransport> transport_;
  testsupport::Ablage recorded_;
  // Atomic because the destructor sets it on one thread while the ticker reads it on another.
  std::atomic<bool> stop_{false};
  std::thread ticker_;
};

// Exchanges credentials, gathers on both sides and trickles every candidate to the other side.
void connect(Side& a, Side& b) {
  // Both credential pairs are read before either side is changed, each on its own worker.
  const auto ca = a.on_thread([&] { return std::pair(a.transport().local_ufrag(), a.transport().local_pwd()); });
  const auto cb = b.on_thread([&] { return std::pair(b.transport().local_ufrag(), b.transport().local_pwd()); });
  // One side must be controlling and the other controlled; here it is a that controls and so
  // nominates the pair.
  a.on_thread([&] {
    a.transport().set_controlling(true);
    return a.transport().set_remote_credentials(cb.first, cb.second);
  });
  b.on_thread([&] {
    b.transport().set_controlling(false);
    return b.transport().set_remote_credentials(ca.first, ca.second);
  });
  // Gathering starts after the roles and remote credentials are set. A failing ASSERT in this
  // helper returns from connect() but not from the test that called it.
  ASSERT_TRUE(a.on_thread([&] { return a.transport().gather(); }));
  ASSERT_TRUE(b.on_thread([&] { return b.transport().gather(); }));
  ASSERT_TRUE(a.wait_for([](Side& s) { return s.gathered_; }));
  ASSERT_TRUE(b.wait_for([](Side& s) { return s.gathered_; }));
  auto trickle = [](Side& from, Side& to) {
    std::vector<rtc::Candidate> cs;
    // The predicate is true at the first try, so this is no wait but a copy made under the lock.
    // The loop below then works on the copy and calls the other side's worker without holding it.
    from.wait_for([&](Side& s) { return cs = s.candidates_, true; });
    for (const auto& c : cs) to.on_thread([&] { return to.transport().add_remote_candidate(c); });
  };
  trickle(a, b);
  trickle(b, a);
}

// The length of a literal passed here ends at its first zero byte, so test data must not contain
// one. In "\x16\xfe\xfd hello" the space also ends the last hex escape, which would otherwise
// swallow any hex digits that followed.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Gives the transport's own answer, which is false as long as no pair is connected.
bool sent(Side& s, const std::vector<std::uint8_t>& d) {
  return s.on_thread([&] { return s.transport().send(d); });
}

rtc::StatsReport stats(Side& s) {
  return s.on_thread([&] {
    rtc::StatsReport r;
    s.transport().fill_stats(r);
    return r;
  });
}

TEST(IceTransport, LoopbackPairConnectsAndCarriesDatagramsBothWays) {
  Side a(Side::loopback());
  Side b(Side::loopback());
  connect(a, b);
  ASSERT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }));
  ASSERT_TRUE(b.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }));
  for (const auto& c : a.candidates_) {
    EXPECT_EQ(c.address, "127.0.0.1");
    EXPECT_EQ(c.type, rtc::CandidateType::host);
    EXPECT_FALSE(c.username_fragment.empty());
  }

  // A DTLS-looking and an RTP-looking datagram arrive unchanged; the echo probes never do.
  const auto dtls = bytes("\x16\xfe\xfd hello");
  const auto rtp = bytes("\x80\x60 media");
  ASSERT_TRUE(sent(a, dtls));
  ASSERT_TRUE(sent(b, rtp));
  // Waiting for exactly one datagram also catches a probe that leaks through to the receiver,
  // since the count would then go past one.
  ASSERT_TRUE(b.wait_for([&](Side& s) { return s.received_.size() == 1; }));
  ASSERT_TRUE(a.wait_for([&](Side& s) { return s.received_.size() == 1; }));
  EXPECT_EQ(b.received_[0], dtls);
  EXPECT_EQ(a.received_[0], rtp);

  // The pair is reported at once without a route MTU, which only the answered size probe adds.
  ASSERT_TRUE(a.wait_for([](Side& s) { return !s.paths_.empty() && s.paths_.back().route_mtu; }));
  // The first report comes before the size probe is answered and the last one after it, so front
  // and back show the two stages.
  EXPECT_FALSE(a.paths_.front().route_mtu);
  EXPECT_GE(*a.paths_.back().route_mtu, 9000u);
  EXPECT_TRUE(a.paths_.back().udp);
  EXPECT_FALSE(a.paths_.back().relayed);

  // The echo probes give a round-trip time within a second or so.
  auto measured = [&] {
    const auto r = stats(a);
    const auto p = selected_pair(r);
    return p.pair && p.pair->current_round_trip_time > 0;
  };
  testsupport::warte_bis(measured, 3s, 100ms);
  const auto report = stats(a);
  const auto p = selected_pair(report);
  ASSERT_TRUE(p.local && p.remote);
  EXPECT_TRUE(p.pair->nominated);
  EXPECT_LT(p.pair->current_round_trip_time, 0.5);
  EXPECT_EQ(p.local->candidate_type, rtc::CandidateType::host);
  EXPECT_EQ(p.local->address, "127.0.0.1");
  EXPECT_NE(p.local->port, 0);
  // A host candidate comes from no server, so its url is empty; the relay test below expects the
  // TURN server's URL in the same field.
  EXPECT_EQ(p.local->url, "");
  EXPECT_EQ(p.remote->address, "127.0.0.1");
  // Checked again at the end, after the probes have had time to run, to show that none was
  // delivered as data.
  EXPECT_EQ(a.received_.size(), 1u);
}

TEST(IceTransport, SendBeforeConnectedIsRefused) {
  Side a(Side::loopback());
  EXPECT_FALSE(sent(a, bytes("\x16 early")));
}

TEST(IceTransport, RemoteCandidatesAreCheckedBeforeTheAgentSeesThem) {
  Side a(Side::loopback());
  struct Case {
    const char* line;
    bool accepted;
  };
  const Case cases[] = {
      {"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host", true},
      {"candidate:1 2 udp 2130706431 127.0.0.1 50001 typ host", false},   // RTCP component
      {"candidate:1 1 udp 2130706431 peer.local 50000 typ host", false},  // not numeric
      {"candidate:2 1 tcp 1518280447 127.0.0.1 9 typ host tcptype active", true},
  };
  for (const auto& c : cases) {
    auto parsed = rtc::Candidate::parse(c.line);
    // Each line must parse, so that a refusal below comes from add_remote_candidate() and not from
    // the parser.
    ASSERT_TRUE(parsed) << c.line;
    auto added = a.on_thread([&] { return a.transport().add_remote_candidate(*parsed); });
    EXPECT_EQ(static_cast<bool>(added), c.accepted) << c.line;
  }
}

// The peer's thread stalls (no echo replies, nothing sent): with short limits the other side
// reports disconnected, and connected again once the peer answers.
TEST(IceTransport, SilentPeerIsDisconnectedAndComesBack) {
  // The shorter limit goes to a alone, the side whose view of the stall is being tested.
  auto settings = Side::loopback();
  settings.silence.disconnected_after = 600ms;
  Side a(settings);
  Side b(Side::loopback());
  connect(a, b);
  ASSERT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }));
  ASSERT_TRUE(b.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }));
  // The sleep occupies b's worker, so b can neither answer nor send. on_thread() blocks until the
  // sleep ends, hence the extra thread, which leaves this one free to watch a.
  auto stall = std::async(std::launch::async, [&] { b.on_thread([] { std::this_thread::sleep_for(2000ms); }); });
  // The limit is shorter than the 2000 ms stall, so disconnected has to be reported while b is
  // still silent. It is due after about 600 ms plus one tick.
  EXPECT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::disconnected; }, 1900ms));
  stall.get();
  EXPECT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }, 2000ms));
}

// The peer goes without a word: disconnected after about a second of silence.
TEST(IceTransport, VanishedPeerIsDisconnectedWithinAboutASecond) {
  Side a(Side::loopback());
  auto b = std::make_unique<Side>(Side::loopback());
  connect(a, *b);
  ASSERT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }));
  // Taken before the reset, so the measured time includes joining b's ticker, which can take up to
  // about 100 ms. The last datagram may also have arrived a little before this point, which is why
  // the lower bound is 800 ms and not the full 1000 ms.
  const auto gone = std::chrono::steady_clock::now();
  b.reset();
  ASSERT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::disconnected; }, 4000ms));
  const auto after = std::chrono::steady_clock::now() - gone;
  EXPECT_GE(after, 800ms);
  EXPECT_LE(after, 2000ms);
}

IceTransport::Settings relay_settings(const rtc_test::TurnServer& turn, const std::string& password) {
  auto s = Side::loopback();
  s.relay_only = true;
  // The entry is filled in as an already resolved server, with address and port given directly, so
  // no name lookup takes part.
  s.servers.push_back(
      {turn.url(), rtc::impl::IceServerUrl::Kind::turn, "127.0.0.1", turn.port(), false, "user", password});
  return s;
}

TEST(IceTransport, RelayOnlyThroughCoturnSelectsRelayOnBothEnds) {
  rtc_test::TurnServer turn("user", "secret");
  ASSERT_TRUE(turn.ready()) << "coturn did not start";
  Side a(relay_settings(turn, "secret"));
  Side b(relay_settings(turn, "secret"));
  connect(a, b);
  for (const auto& c : a.candidates_) EXPECT_EQ(c.type, rtc::CandidateType::relay);
  // Without this check the loop above would pass on an empty list and prove nothing about relay
  // candidates.
  ASSERT_FALSE(a.candidates_.empty());
  EXPECT_EQ(a.candidates_[0].url, turn.url());
  ASSERT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }));
  ASSERT_TRUE(b.wait_for([](Side& s) { return s.last_state() == IceTransport::State::connected; }));
  const auto data = bytes("\x17 through the relay");
  ASSERT_TRUE(sent(a, data));
  ASSERT_TRUE(b.wait_for([&](Side& s) { return s.received_.size() == 1; }));
  EXPECT_EQ(b.received_[0], data);

  const auto report = stats(a);
  const auto p = selected_pair(report);
  ASSERT_TRUE(p.local && p.remote);
  EXPECT_EQ(p.local->candidate_type, rtc::CandidateType::relay);
  EXPECT_EQ(p.remote->candidate_type, rtc::CandidateType::relay);
  EXPECT_EQ(p.local->url, turn.url());
  EXPECT_TRUE(a.errors_.empty());
}

TEST(IceTransport, WrongTurnPasswordGivesNoRelayCandidateAndFails) {
  rtc_test::TurnServer turn("user", "secret");
  ASSERT_TRUE(turn.ready()) << "coturn did not start";
  Side a(relay_settings(turn, "wrong"));
  ASSERT_TRUE(a.on_thread([&] { return a.transport().gather(); }));
  // A longer limit than the usual 5 s, because gathering ends only once the attempt at the TURN
  // server is over.
  ASSERT_TRUE(a.wait_for([](Side& s) { return s.gathered_; }, 10000ms));
  EXPECT_TRUE(a.candidates_.empty());
  ASSERT_EQ(a.errors_.size(), 1u);
  EXPECT_NE(a.errors_[0].find(turn.url()), std::string::npos);
  EXPECT_NE(a.errors_[0].find("no relay candidate"), std::string::npos);
  // No peer was ever connected here: having no candidate of its own is enough to make the side
  // fail.
  EXPECT_TRUE(a.wait_for([](Side& s) { return s.last_state() == IceTransport::State::failed; }));
}

}  // namespace
