#pragma once
// SRTP and SRTCP for one DTLS-SRTP association (RFC 5764), with libsrtp2 behind the interface:
// an outbound context keyed with our write key and an inbound one keyed with the peer's.

#include <rtc/result.hpp>

#include "basis/griff.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

struct srtp_ctx_t_;

namespace rtc::impl {

enum class SrtpProfile { aes128_cm_sha1_80, aead_aes_128_gcm };
enum class DtlsRole { client, server };

// Label of the DTLS exporter that yields the keying material (RFC 5764 4.2).
inline constexpr std::string_view kSrtpExporterLabel = "EXTRACTOR-dtls_srtp";

// Bytes of keying material a profile needs: client key, server key, client salt, server salt.
std::size_t srtp_keying_material_size(SrtpProfile profile);

class SrtpSession {
 public:
  // Starts libsrtp's one-time initialisation on a thread of its own, so that a connection being
  // made does not wait for it when its keys come; create() waits for it. Called by every peer
  // connection as it is made.
  static void preload();
  // Whether it is done, waiting for it up to `wait` (and starting it first if need be).
  static bool preloaded(std::chrono::milliseconds wait);

  // keying_material: exactly srtp_keying_material_size(profile) bytes from the DTLS exporter.
  // role: our DTLS role, which decides whose half of the material is our write key.
  static Result<SrtpSession> create(SrtpProfile profile, std::span<const std::uint8_t> keying_material, DtlsRole role);

  // Encrypt or decrypt in place; the packet grows or shrinks by the authentication trailer.
  Result<void> protect_rtp(std::vector<std::uint8_t>& packet);
  Result<void> unprotect_rtp(std::vector<std::uint8_t>& packet);
  Result<void> protect_rtcp(std::vector<std::uint8_t>& packet);
  Result<void> unprotect_rtcp(std::vector<std::uint8_t>& packet);

 private:
  // srtp_dealloc, defined where libsrtp's header is included.
  static void free_context(srtp_ctx_t_* context);
  using Context = basis::Griff<srtp_ctx_t_, free_context>;

  SrtpSession(Context outbound, Context inbound) : outbound_(std::move(outbound)), inbound_(std::move(inbound)) {}

  Context outbound_;
  Context inbound_;
};

}  // namespace rtc::impl
