#include "impl/srtp_session.hpp"

#include <srtp2/srtp.h>

#include <algorithm>
#include <climits>
#include <future>
#include <string>

namespace rtc::impl {

namespace {

// Replay window in packets, raised from libsrtp's default of 128 to 4096 so that packets repaired
// by NACK that arrive late, after more than 128 newer ones, are not discarded as replays. It acts
// on both ends: the receiver's replay check, and the sender's check of repeated packets, which
// allow_repeat_tx relaxes only inside the window.
constexpr unsigned long kReplayWindow = 4096;

// libsrtp is initialised once per process and stays so. Debian's libsrtp2 self-tests its ciphers
// through NSS in srtp_init, loading and unloading NSS's libraries for each: about 100 ms, which
// the first picture waited for when the keys came (and every later session of a process paid again
// when the last one shut the library down). The future's last holder, a static, waits for the
// thread at exit.
const std::shared_future<srtp_err_status_t>& library() {
  static const std::shared_future<srtp_err_status_t> init =
      std::async(std::launch::async, [] { return srtp_init(); }).share();
  return init;
}

struct KeyLengths {
  std::size_t key, salt;
};

KeyLengths lengths(SrtpProfile profile) {
  return profile == SrtpProfile::aead_aes_128_gcm ? KeyLengths{SRTP_AES_128_KEY_LEN, SRTP_AEAD_SALT_LEN}
                                                  : KeyLengths{SRTP_AES_128_KEY_LEN, SRTP_SALT_LEN};
}

Error srtp_error(const char* operation, srtp_err_status_t status) {
  const char* what = "libsrtp error";
  switch (status) {
    case srtp_err_status_auth_fail: what = "authentication failed"; break;
    case srtp_err_status_replay_fail: what = "replayed packet"; break;
    case srtp_err_status_replay_old: what = "packet older than the replay window"; break;
    case srtp_err_status_bad_param: what = "bad parameter"; break;
    case srtp_err_status_no_ctx: what = "no context for the SSRC"; break;
    case srtp_err_status_parse_err: what = "malformed packet"; break;
    default: break;
  }
  return Error{std::string("SRTP ") + operation + ": " + what + " (" + std::to_string(status) + ")"};
}

// Grows the packet by room, runs the libsrtp call on it and trims it to the length it reports.
template <class Call>
Result<void> in_place(std::vector<std::uint8_t>& packet, std::size_t room, const char* operation, Call call) {
  if (packet.size() > static_cast<std::size_t>(INT32_MAX) - room) return Error{"SRTP: packet too large"};
  const std::size_t original = packet.size();
  int length = static_cast<int>(original);
  packet.resize(original + room);
  const auto status = call(packet.data(), &length);
  if (status != srtp_err_status_ok) {
    packet.resize(original);
    return srtp_error(operation, status);
  }
  packet.resize(static_cast<std::size_t>(length));
  return {};
}

}  // namespace

std::size_t srtp_keying_material_size(SrtpProfile profile) {
  const auto l = lengths(profile);
  return 2 * (l.key + l.salt);
}

void SrtpSession::preload() { (void)library(); }

bool SrtpSession::preloaded(std::chrono::milliseconds wait) {
  return library().wait_for(wait) == std::future_status::ready;
}

void SrtpSession::free_context(srtp_ctx_t_* context) { srtp_dealloc(context); }

Result<SrtpSession> SrtpSession::create(SrtpProfile profile, std::span<const std::uint8_t> material, DtlsRole role) {
  if (material.size() != srtp_keying_material_size(profile))
    return Error{"SRTP: keying material of " + std::to_string(material.size()) + " bytes, expected " +
                 std::to_string(srtp_keying_material_size(profile))};
  if (const auto status = library().get(); status != srtp_err_status_ok) return srtp_error("init", status);

  // RFC 5764 4.2: client write key, server write key, client write salt, server write salt.
  const std::size_t key_len = lengths(profile).key, salt_len = lengths(profile).salt;
  auto master_key = [&](bool client) {
    std::vector<std::uint8_t> k(material.begin() + (client ? 0 : key_len),
                                material.begin() + (client ? 0 : key_len) + key_len);
    const auto salt = material.subspan(2 * key_len + (client ? 0 : salt_len), salt_len);
    k.insert(k.end(), salt.begin(), salt.end());
    return k;
  };
  auto make = [&](bool outbound) -> Result<Context> {
    auto key = master_key(outbound == (role == DtlsRole::client));
    srtp_policy_t policy{};
    if (profile == SrtpProfile::aead_aes_128_gcm) {
      srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
      srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    } else {
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    }
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = key.data();
    policy.window_size = kReplayWindow;
    // NACK repeats the original packet with its sequence number; the sender must let it out.
    policy.allow_repeat_tx = outbound ? 1 : 0;
    policy.next = nullptr;
    srtp_t context = nullptr;
    const auto status = srtp_create(&context, &policy);
    std::fill(key.begin(), key.end(), 0);
    if (status != srtp_err_status_ok) return srtp_error("create", status);
    return Context(context);
  };
  auto outbound = make(true);
  if (!outbound) return outbound.error();
  auto inbound = make(false);
  if (!inbound) return inbound.error();
  return SrtpSession(std::move(*outbound), std::move(*inbound));
}

Result<void> SrtpSession::protect_rtp(std::vector<std::uint8_t>& packet) {
  return in_place(packet, SRTP_MAX_TRAILER_LEN, "protect",
                  [&](std::uint8_t* data, int* length) { return srtp_protect(outbound_.get(), data, length); });
}

Result<void> SrtpSession::unprotect_rtp(std::vector<std::uint8_t>& packet) {
  return in_place(packet, 0, "unprotect",
                  [&](std::uint8_t* data, int* length) { return srtp_unprotect(inbound_.get(), data, length); });
}

Result<void> SrtpSession::protect_rtcp(std::vector<std::uint8_t>& packet) {
  return in_place(packet, SRTP_MAX_TRAILER_LEN + 4, "protect RTCP",
                  [&](std::uint8_t* data, int* length) { return srtp_protect_rtcp(outbound_.get(), data, length); });
}

Result<void> SrtpSession::unprotect_rtcp(std::vector<std::uint8_t>& packet) {
  return in_place(packet, 0, "unprotect RTCP",
                  [&](std::uint8_t* data, int* length) { return srtp_unprotect_rtcp(inbound_.get(), data, length); });
}

}  // namespace rtc::impl
