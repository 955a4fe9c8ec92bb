#pragma once
// Two peer connections in one process joined by an in-process signalling path: a offers, b
// answers, candidates trickle both ways in the order they were made, as a signalling server
// would relay them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rtc/peer_connection.hpp"
#include "warten.hpp"

namespace rtc::test {

// Runs tasks one after another on a thread of its own.
class Mailbox {
 public:
  Mailbox() : thread_([this] { run(); }) {}
  ~Mailbox() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
        if (stopped_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::thread thread_;
};

// One side and what its callbacks reported.
struct Peer {
  std::shared_ptr<PeerConnection> pc;
  std::vector<PeerConnectionState> states;
  std::vector<IceConnectionState> ice_states;
  std::vector<Candidate> candidates;
  std::vector<CandidateError> errors;
  std::vector<std::shared_ptr<DataChannel>> remote_channels;
  std::vector<std::string> signalling_errors;
  bool gathering_complete = false;

  PeerConnectionState last_state() const { return states.empty() ? PeerConnectionState::new_ : states.back(); }
  bool reached(PeerConnectionState s) const {
    for (auto x : states)
      if (x == s) return true;
    return false;
  }
};

class PeerPair {
 public:
  PeerPair(const Configuration& config_a, const Configuration& config_b)
      : PeerPair(*PeerConnection::create(config_a), *PeerConnection::create(config_b)) {}
  // Connections made elsewhere (inside a network namespace, say).
  PeerPair(std::shared_ptr<PeerConnection> pc_a, std::shared_ptr<PeerConnection> pc_b) {
    attach(a, std::move(pc_a), ab_, b);
    attach(b, std::move(pc_b), ba_, a);
  }

  static Configuration loopback() {
    Configuration c;
    c.bind_address = "127.0.0.1:0";
    return c;
  }

  ~PeerPair() {
    // Callbacks may still post; the mailboxes end first, then the connections.
    for (Peer* p : {&a, &b}) p->pc->close();
    ab_.reset();
    ba_.reset();
  }

  // a offers (the offer may be altered on its way), b answers.
  void negotiate(std::function<void(SessionDescription&)> alter_offer = {}) {
    exchange(a, b, *ab_, *ba_, *a.pc->create_offer(), std::move(alter_offer));
  }

  // An ICE restart offered by b (the side that answered first), answered by a.
  void restart_from_b() {
    if (auto r = b.pc->restart_ice(); !r) return note(b, "restart_ice: " + r.error().message);
    exchange(b, a, *ba_, *ab_, *b.pc->create_offer(), {});
  }

  // Waits up to `limit` for pred(a, b), looking at least every 20 ms.
  template <class P>
  bool wait(P pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return recorded_.warten([&] { return pred(a, b); }, limit, std::chrono::milliseconds(20));
  }

  // Generous: on a loaded machine (tests in parallel, sanitizers) ICE and DTLS can take seconds.
  bool both_connected() {
    return wait(
        [](const Peer& x, const Peer& y) {
          return x.last_state() == PeerConnectionState::connected && y.last_state() == PeerConnectionState::connected;
        },
        std::chrono::milliseconds(15000));
  }

  // Runs f under the lock that guards what the callbacks record.
  template <class F>
  auto locked(F f) {
    return recorded_.lesen([&] { return f(a, b); });
  }

  Peer a, b;

 private:
  template <class F>
  void record(F f) {
    recorded_.merken(f);
  }

  // The offer is queued before it is applied, so that no candidate of the offerer overtakes it;
  // the answer waits until the offer is applied.
  void exchange(Peer& offerer, Peer& answerer, Mailbox& to_answerer, Mailbox& to_offerer, SessionDescription offer,
                std::function<void(SessionDescription&)> alter_offer) {
    auto sent = offer;
    if (alter_offer) alter_offer(sent);
    auto offer_applied = std::make_shared<std::promise<void>>();
    to_answerer.post([this, &offerer, &answerer, &to_offerer, sent, applied = offer_applied->get_future().share()] {
      if (auto r = answerer.pc->set_remote_description(sent); !r)
        return note(answerer, "set_remote_description: " + r.error().message);
      auto answer = answerer.pc->create_answer();
      if (!answer) return note(answerer, "create_answer: " + answer.error().message);
      to_offerer.post([this, &offerer, answer = *answer, applied] {
        applied.wait();
        if (auto r = offerer.pc->set_remote_description(answer); !r)
          note(offerer, "set_remote_description: " + r.error().message);
      });
      if (auto r = answerer.pc->set_local_description(*answer); !r)
        note(answerer, "set_local_description: " + r.error().message);
    });
    if (auto r = offerer.pc->set_local_description(offer); !r)
      note(offerer, "set_local_description: " + r.error().message);
    offer_applied->set_value();
  }

  void note(Peer& p, std::string text) {
    record([&] { p.signalling_errors.push_back(std::move(text)); });
  }

  void attach(Peer& self, std::shared_ptr<PeerConnection> pc, std::unique_ptr<Mailbox>& out, Peer& other) {
    self.pc = std::move(pc);
    out = std::make_unique<Mailbox>();
    Mailbox* mailbox = out.get();
    self.pc->on_local_candidate([this, &self, &other, mailbox](const Candidate& c) {
      record([&] { self.candidates.push_back(c); });
      mailbox->post([this, &other, init = c.to_init()] {
        if (auto r = other.pc->add_ice_candidate(init); !r) note(other, "add_ice_candidate: " + r.error().message);
      });
    });
    self.pc->on_connection_state([this, &self](PeerConnectionState s) { record([&] { self.states.push_back(s); }); });
    self.pc->on_ice_connection_state(
        [this, &self](IceConnectionState s) { record([&] { self.ice_states.push_back(s); }); });
    self.pc->on_gathering_state([this, &self](IceGatheringState s) {
      record([&] { self.gathering_complete = s == IceGatheringState::complete; });
    });
    self.pc->on_candidate_error([this, &self](const CandidateError& e) { record([&] { self.errors.push_back(e); }); });
    self.pc->on_data_channel([this, &self](std::shared_ptr<DataChannel> c) {
      record([&] { self.remote_channels.push_back(std::move(c)); });
    });
  }

  testsupport::Ablage recorded_;
  std::unique_ptr<Mailbox> ab_;
  std::unique_ptr<Mailbox> ba_;
};

}  // namespace rtc::test
