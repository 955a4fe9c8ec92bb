#pragma once
// SRTP and SRTCP for one DTLS-SRTP association (RFC 5764), with libsrtp2 behind the interface:
// an outbound context keyed with our write key and an inbound one keyed with the peer's.

#include <rtc/result.hpp>

#include "basis/griff.hpp"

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
  // keying_material: exactly srtp_keying_material_size(profile) bytes from the DTLS exporter.
  // role: our DTLS role, which decides whose half of the material is our write key.
  static Result<SrtpSession> create(SrtpProfile profile, std::span<const std::uint8_t> keying_material, DtlsRole role);

  // Encrypt or decrypt in place; the packet grows or shrinks by the authentication trailer.
  Result<void> protect_rtp(std::vector<std::uint8_t>& packet);
  Result<void> unprotect_rtp(std::vector<std::uint8_t>& packet);
  Result<void> protect_rtcp(std::vector<std::uint8_t>& packet);
  Result<void> unprotect_rtcp(std::vector<std::uint8_t>& packet);

 private:
  // Keeps libsrtp initialised while any session exists (srtp_init/srtp_shutdown are global).
  class Library {
   public:
    static Result<Library> acquire();
    Library(Library&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    Library& operator=(Library&&) = delete;
    ~Library();

   private:
    Library() = default;
    bool held_ = true;
  };
  // srtp_dealloc, defined where libsrtp's header is included.
  static void free_context(srtp_ctx_t_* context);
  using Context = basis::Griff<srtp_ctx_t_, free_context>;

  SrtpSession(Library library, Context outbound, Context inbound)
      : library_(std::move(library)), outbound_(std::move(outbound)), inbound_(std::move(inbound)) {}

  Library library_;  // declared first: destroyed after the contexts
  Context outbound_;
  Context inbound_;
};

}  // namespace rtc::impl
