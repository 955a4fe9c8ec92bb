/*
 * Converts between SDP text and a Description. parse takes the text line by line and offers each
 * attribute to read_transport_attribute first; only what that declines reaches the session-level
 * or media-level handling. Transport values are gathered separately for the session and for each
 * section and merged into one set at the end, because the Description holds a single transport.
 * write goes the other way and repeats that one set in each section whose port is not 0. A
 * malformed field that parse reads ends it with an error, so the caller never gets a half-filled
 * Description.
 */
#include "impl/sdp.hpp"

#include "impl/text.hpp"

#include <limits>

namespace rtc::impl::sdp {

namespace {

constexpr std::size_t kMaxDescription = 256 * 1024;
constexpr std::size_t kMaxMediaSections = 64;
// Counted over the whole description, since candidates from every level land in one list.
constexpr std::size_t kMaxCandidates = 256;

Error sdp_error(std::string what) { return Error{"invalid SDP: " + std::move(what)}; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Hex pairs joined by ':', upper-cased; empty when malformed.
std::string normalise_fingerprint(std::string_view value) {
  // n pairs take 3n - 1 characters, so size + 1 must divide by 3: 32 pairs are 95 characters, and
  // 96 does. The upper bound allows 64 pairs, 191 characters.
  if (value.size() < 2 || value.size() > 3 * 64 - 1 || (value.size() + 1) % 3 != 0) return {};
  std::string out(value);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Indexes 2, 5, 8 and so on hold the separators: "ab:0c" becomes "AB:0C", while "ab-0c" is
    // refused.
    if (i % 3 == 2) {
      if (out[i] != ':') return {};
    } else {
      if (!is_hex(out[i])) return {};
      if (out[i] >= 'a' && out[i] <= 'f') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
  }
  return out;
}

// Transport attributes that may stand at session level or in a media section.
struct TransportAttributes {
  // Optional, so that the merge in parse can tell an attribute that was absent from one that was
  // given.
  std::optional<std::string> ufrag;
  std::optional<std::string> pwd;
  std::optional<Fingerprint> fingerprint;
  std::optional<Setup> setup;
};

// Handles a transport or candidate attribute; false when the attribute is not one of them.
Result<bool> read_transport_attribute(std::string_view name, std::string_view value, TransportAttributes& t,
                                      Description& d) {
  if (name == "ice-ufrag") {
    // Refusing an empty value lets an empty string in the Description stand for "not given".
    if (value.empty() || value.size() > 256) return sdp_error("ice-ufrag");
    t.ufrag = std::string(value);
  } else if (name == "ice-pwd") {
    if (value.empty() || value.size() > 256) return sdp_error("ice-pwd");
    t.pwd = std::string(value);
  } else if (name == "fingerprint") {
    const auto tokens = split_blanks(value);
    if (tokens.size() != 2 || tokens[0].size() > 16) return sdp_error("fingerprint");
    Fingerprint f;
    for (char c : tokens[0]) f.algorithm += ascii_lower(c);
    f.value = normalise_fingerprint(tokens[1]);
    if (f.value.empty()) return sdp_error("fingerprint value");
    // The first fingerprint of a level stays; later ones must still be well formed, as the checks
    // above have run by now. For ufrag, pwd and setup the last line of a level wins instead.
    if (!t.fingerprint) t.fingerprint = std::move(f);
  } else if (name == "setup") {
    if (value == "actpass")
      t.setup = Setup::actpass;
    else if (value == "active")
      t.setup = Setup::active;
    else if (value == "passive")
      t.setup = Setup::passive;
    else
      return sdp_error("setup");
  } else if (name == "candidate") {
    if (d.candidates.size() >= kMaxCandidates) return sdp_error("too many candidates");
    // The caller cut the name off at the colon, so it is put back here; write then needs to add
    // only "a=". Candidates go straight into the Description, without a record of their section.
    d.candidates.push_back("candidate:" + std::string(value));
  } else if (name == "end-of-candidates") {
    d.end_of_candidates = true;
  } else {
    // Not an error: the caller goes on to try the name as a session or media attribute.
    return false;
  }
  return true;
}

Result<MediaSection> read_media_line(std::string_view value) {
  const auto tokens = split_blanks(value);
  // Kind, port, protocol and at least one format.
  if (tokens.size() < 4) return sdp_error("m= line");
  MediaSection m;
  if (tokens[0].size() > 32) return sdp_error("media kind");
  m.kind = tokens[0];
  // Drops an optional port count: "5000/2" gives 5000. Without a slash, find returns npos and the
  // whole token is kept.
  auto port_text = tokens[1].substr(0, tokens[1].find('/'));
  auto port = parse_number<std::uint16_t>(port_text, 65535);
  if (!port) return sdp_error("media port");
  m.port = *port;
  if (tokens[2].size() > 64) return sdp_error("media protocol");
  m.protocol = tokens[2];
  for (std::size_t i = 3; i < tokens.size(); ++i) {
    if (tokens[i].size() > 64) return sdp_error("media format");
    m.formats.emplace_back(tokens[i]);
  }
  return m;
}

}  // namespace

std::string_view to_string(Setup setup) {
  switch (setup) {
    case Setup::active: return "active";
    case Setup::passive: return "passive";
    case Setup::actpass: break;
  }
  return "actpass";
}

Result<Description> parse(std::string_view text) {
  if (text.size() > kMaxDescription) return sdp_error("larger than 256 KiB");
  Description d;
  TransportAttributes session;
  // Grows in step with d.media, one entry for each m= line, so back() of both is the same section.
  std::vector<TransportAttributes> sections;
  bool version_seen = false;

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may lack its line end; pos then moves past the text and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() < 2 || line[1] != '=') return sdp_error("line without type");
    const char type = line[0];
    const std::string_view value = line.substr(2);

    // The first line that is not empty must be v=0; later v= lines are skipped like other unused
    // types.
    if (!version_seen) {
      if (type != 'v' || value != "0") return sdp_error("does not start with v=0");
      version_seen = true;
      continue;
    }
    if (type == 'o') {
      const auto tokens = split_blanks(value);
      if (tokens.size() != 6) return sdp_error("o= line");
      if (tokens[1].size() > 32) return sdp_error("session id");
      d.session_id = tokens[1];
      auto version = parse_number<std::uint64_t>(tokens[2], std::numeric_limits<std::uint64_t>::max());
      if (!version) return sdp_error("session version");
      d.session_version = *version;
      continue;
    }
    if (type == 'm') {
      if (d.media.size() >= kMaxMediaSections) return sdp_error("too many media sections");
      auto m = read_media_line(value);
      if (!m) return m.error();
      d.media.push_back(std::move(*m));
      sections.emplace_back();
      continue;
    }
    if (type != 'a') continue;  // c=, s=, t=, b= ... carry nothing this layer uses

    const auto colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    // Only the first colon separates, so values may contain more. A flag such as rtcp-mux has none
    // and gets an empty value.
    const std::string_view attr = colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    // Taken anew for each line, because the emplace_back at an m= line may move the elements of
    // sections.
    TransportAttributes& t = d.media.empty() ? session : sections.back();
    auto handled = read_transport_attribute(name, attr, t, d);
    if (!handled) return handled.error();
    if (*handled) continue;

    if (d.media.empty()) {
      if (name == "group") {
        auto tokens = split_blanks(attr);
        if (!tokens.empty() && tokens[0] == "BUNDLE") {
          // A later BUNDLE group replaces an earlier one; "BUNDLE 0 1" leaves the mids "0" and
          // "1".
          d.bundle.clear();
          for (std::size_t i = 1; i < tokens.size(); ++i) d.bundle.emplace_back(tokens[i]);
        }
      } else if (name == "ice-lite") {
        d.ice_lite = true;
      }
      continue;
    }
    MediaSection& m = d.media.back();
    if (name == "mid") {
      if (attr.empty() || attr.size() > 32) return sdp_error("mid");
      m.mid = attr;
    } else if (name == "sctp-port") {
      auto port = parse_number<std::uint16_t>(attr, 65535);
      if (!port) return sdp_error("sctp-port");
      m.sctp_port = *port;
    } else if (name == "max-message-size") {
      auto size = parse_number<std::uint64_t>(attr, std::numeric_limits<std::uint64_t>::max());
      if (!size) return sdp_error("max-message-size");
      m.max_message_size = *size;
    } else if (name == "rtcp-mux") {
      m.rtcp_mux = true;
    } else if (name != "ice-options") {
      if (m.attributes.size() >= 1024) return sdp_error("too many attributes");
      m.attributes.emplace_back(value);
    }
  }
  if (!version_seen) return sdp_error("empty");

  // The bundle shares one transport: each attribute comes from the first media section that has
  // it, else from session level.
  TransportAttributes chosen;
  for (const auto& t : sections) {
    // Copying an empty optional leaves the slot open for the next section. The four are chosen
    // independently: ufrag may come from section 0 and setup from section 1.
    if (!chosen.ufrag) chosen.ufrag = t.ufrag;
    if (!chosen.pwd) chosen.pwd = t.pwd;
    if (!chosen.fingerprint) chosen.fingerprint = t.fingerprint;
    if (!chosen.setup) chosen.setup = t.setup;
  }
  if (!chosen.ufrag) chosen.ufrag = session.ufrag;
  if (!chosen.pwd) chosen.pwd = session.pwd;
  if (!chosen.fingerprint) chosen.fingerprint = session.fingerprint;
  if (!chosen.setup) chosen.setup = session.setup;
  // Missing credentials do not fail the parse; they come out empty, and write omits them.
  d.ice_ufrag = chosen.ufrag.value_or("");
  d.ice_pwd = chosen.pwd.value_or("");
  d.fingerprint = chosen.fingerprint;
  d.setup = chosen.setup;
  return d;
}

std::string write(const Description& d) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  line("v=0");
  // Six fields, the number parse demands of an o= line.
  line("o=- " + d.session_id + ' ' + std::to_string(d.session_version) + " IN IP4 127.0.0.1");
  line("s=-");
  line("t=0 0");
  if (!d.bundle.empty()) {
    std::string group = "a=group:BUNDLE";
    for (const auto& mid : d.bundle) group += ' ' + mid;
    line(group);
  }
  if (d.ice_lite) line("a=ice-lite");
  auto transport = [&] {
    if (!d.ice_ufrag.empty()) line("a=ice-ufrag:" + d.ice_ufrag);
    if (!d.ice_pwd.empty()) line("a=ice-pwd:" + d.ice_pwd);
    line("a=ice-options:trickle");
    if (d.fingerprint) line("a=fingerprint:" + d.fingerprint->algorithm + ' ' + d.fingerprint->value);
    if (d.setup) line("a=setup:" + std::string(to_string(*d.setup)));
  };
  bool candidates_written = false;
  auto candidates = [&] {
    // Set even when there is nothing to list, so that later sections do not try again.
    candidates_written = true;
    for (const auto& c : d.candidates) line("a=" + c);
    if (d.end_of_candidates) line("a=end-of-candidates");
  };
  // Without an accepted section the transport has nowhere else to go than session level.
  bool any_accepted = false;
  for (const auto& m : d.media) any_accepted = any_accepted || m.port != 0;
  if (!any_accepted) {
    transport();
    candidates();
  }
  for (const auto& m : d.media) {
    std::string media = "m=" + m.kind + ' ' + std::to_string(m.port) + ' ' + m.protocol;
    for (const auto& f : m.formats) media += ' ' + f;
    line(media);
    line("c=IN IP4 0.0.0.0");
    if (!m.mid.empty()) line("a=mid:" + m.mid);
    // With ports 0, 9, 9 the second and third sections carry the transport attributes, and only
    // the second the candidates.
    if (m.port != 0) transport();
    if (m.rtcp_mux) line("a=rtcp-mux");
    for (const auto& a : m.attributes) line("a=" + a);
    if (m.sctp_port) line("a=sctp-port:" + std::to_string(*m.sctp_port));
    if (m.max_message_size) line("a=max-message-size:" + std::to_string(*m.max_message_size));
    if (m.port != 0 && !candidates_written) candidates();
  }
  return out;
}

}  // namespace rtc::impl::sdp
