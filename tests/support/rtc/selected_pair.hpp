#pragma once
// The selected candidate pair in a statistics report, with its local and remote candidate, looked up
// as a reader of the report does.

#include <string>
#include <variant>

#include "rtc/stats.hpp"

namespace rtc::test {

template <class T>
const T* stats_entry(const StatsReport& r, const std::string& id) {
  const auto it = r.entries.find(id);
  return it == r.entries.end() ? nullptr : std::get_if<T>(&it->second);
}

// Members stay null while no pair is selected (or the report lacks an entry).
struct SelectedPair {
  const CandidatePairStats* pair = nullptr;
  const LocalCandidateStats* local = nullptr;
  const RemoteCandidateStats* remote = nullptr;
};

// Points into r: keep the report while the result is used.
inline SelectedPair selected_pair(const StatsReport& r) {
  SelectedPair p;
  const auto* t = r.transport();
  if (!t) return p;
  p.pair = stats_entry<CandidatePairStats>(r, t->selected_candidate_pair_id);
  if (!p.pair) return p;
  p.local = stats_entry<LocalCandidateStats>(r, "RTCLocalIceCandidate_" + p.pair->local_candidate_id);
  p.remote = stats_entry<RemoteCandidateStats>(r, "RTCRemoteIceCandidate_" + p.pair->remote_candidate_id);
  return p;
}

// A temporary report would leave the pointers dangling.
SelectedPair selected_pair(StatsReport&&) = delete;

}  // namespace rtc::test
