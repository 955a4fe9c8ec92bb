// rtc_peer [bind address]: answers one offer read from standard input and echoes every data
// channel message back. Frames (tests/support/rtc/frames.hpp) in: "offer" (SDP), "candidate"
// ("<mid> <candidate line>"); out: "answer", "candidate", "state" (connection state name).

#include "rtc/frames.hpp"
#include "rtc/peer_connection.hpp"

#include <cstdio>
#include <mutex>
#include <vector>

int main(int argc, char** argv) {
  // Frames keep the pipe for themselves; anything else printed (GLib logs) goes to stderr.
  const int frames = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  rtc::Configuration config;
  config.bind_address = argc > 1 ? argv[1] : "127.0.0.1:0";
  auto created = rtc::PeerConnection::create(config);
  if (!created) {
    std::fprintf(stderr, "rtc_peer: %s\n", created.error().message.c_str());
    return 1;
  }
  auto pc = *created;
  std::mutex out;
  auto send = [&out, frames](std::string_view kind, std::string_view payload) {
    std::lock_guard lock(out);
    rtc::test::write_frame(frames, kind, payload);
  };
  std::vector<std::shared_ptr<rtc::DataChannel>> channels;
  pc->on_local_candidate(
      [&](const rtc::Candidate& c) { send("candidate", c.sdp_mid.value_or("0") + ' ' + c.attribute()); });
  pc->on_connection_state([&](rtc::PeerConnectionState s) { send("state", rtc::to_string(s)); });
  pc->on_data_channel([&](std::shared_ptr<rtc::DataChannel> channel) {
    rtc::DataChannel* echo = channel.get();
    channel->on_message([echo](bool text, std::span<const std::uint8_t> bytes) {
      if (text)
        (void)echo->send_text({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      else
        (void)echo->send_binary(bytes);
    });
    channels.push_back(std::move(channel));
  });

  rtc::test::FrameReader in(STDIN_FILENO);
  while (auto frame = in.next()) {
    if (frame->kind == "offer") {
      if (auto r = pc->set_remote_description({rtc::SdpType::offer, frame->payload}); !r) {
        std::fprintf(stderr, "rtc_peer: %s\n", r.error().message.c_str());
        continue;
      }
      auto answer = pc->create_answer();
      if (!answer) continue;
      send("answer", answer->sdp);
      (void)pc->set_local_description(*answer);
    } else if (frame->kind == "candidate") {
      const auto space = frame->payload.find(' ');
      if (space == std::string::npos) continue;
      (void)pc->add_ice_candidate({frame->payload.substr(space + 1), frame->payload.substr(0, space), {}, {}, {}});
    }
  }
  pc->close();
  return 0;
}
