#include "impl/dtls_transport.hpp"

#include <openssl/err.h>
#include <openssl/srtp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <utility>

#include "impl/certificate_access.hpp"

namespace rtc::impl {

namespace {

// Handshake datagrams stay below this size. Application records are as large as the datagrams
// SCTP hands down (its packet size follows the selected path), never fragmented by DTLS.
constexpr long kLinkMtu = 1200;
constexpr unsigned kFirstRetransmitUs = 400'000;
constexpr unsigned kMaxRetransmitUs = 4'000'000;
constexpr char kCiphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA";
constexpr char kSrtpProfiles[] = "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80";

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

unsigned retransmit_timeout(SSL*, unsigned previous_us) {
  return previous_us == 0 ? kFirstRetransmitUs : std::min(previous_us * 2, kMaxRetransmitUs);
}

}  // namespace

// The datagram BIO: each write is one datagram down, each read takes one whole datagram, first
// from the queue of early ones, then the one being received. A memory BIO would merge them into
// a byte stream.
struct DtlsTransport::BioGlue {
  static DtlsTransport* self(BIO* b) { return static_cast<DtlsTransport*>(BIO_get_data(b)); }

  static int write(BIO* b, const char* data, int len) {
    if (len <= 0) return 0;
    // A datagram the path refuses is lost like any other; the DTLS timers resend handshake data.
    self(b)->lower_.send({reinterpret_cast<const std::uint8_t*>(data), static_cast<size_t>(len)});
    return len;
  }

  static int read(BIO* b, char* out, int len) {
    auto& queue = self(b)->incoming_;
    auto& current = self(b)->current_;
    BIO_clear_retry_flags(b);
    std::vector<std::uint8_t> early;
    std::span<const std::uint8_t> datagram;
    if (!queue.empty()) {
      early = std::move(queue.front());
      queue.pop_front();
      datagram = early;
    } else if (!current.empty()) {
      datagram = std::exchange(current, {});
    } else {
      BIO_set_retry_read(b);
      return -1;
    }
    size_t n = std::min(datagram.size(), static_cast<size_t>(std::max(len, 0)));
    std::memcpy(out, datagram.data(), n);
    return static_cast<int>(n);
  }

  static long ctrl(BIO*, int cmd, long, void*) {
    switch (cmd) {
      case BIO_CTRL_FLUSH: return 1;
      case BIO_CTRL_DGRAM_QUERY_MTU: return kLinkMtu;
      default: return 0;  // no pending bytes, no MTU overhead, no peer address
    }
  }

  static int create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
  }
};

Result<std::unique_ptr<DtlsTransport>> DtlsTransport::create(boost::asio::any_io_executor executor,
                                                             DatagramTransport& lower, const Certificate& certificate,
                                                             DtlsRole role, std::string remote_fingerprint) {
  std::unique_ptr<DtlsTransport> t(new DtlsTransport(std::move(executor), lower, role, std::move(remote_fingerprint)));
  if (auto r = t->init(certificate); !r) return r.error();
  return t;
}

DtlsTransport::DtlsTransport(boost::asio::any_io_executor executor, DatagramTransport& lower, DtlsRole role,
                             std::string remote_fingerprint)
    : executor_(std::move(executor)),
      lower_(lower),
      role_(role),
      remote_fingerprint_(upper(std::move(remote_fingerprint))),
      timer_(executor_) {}

DtlsTransport::~DtlsTransport() { lower_.on_receive(nullptr); }

Result<void> DtlsTransport::init(const Certificate& certificate) {
  ERR_clear_error();
  static const int bio_type = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK;
  bio_method_.reset(BIO_meth_new(bio_type, "rtc datagram"));
  if (!bio_method_ || BIO_meth_set_write(bio_method_.get(), &BioGlue::write) != 1 ||
      BIO_meth_set_read(bio_method_.get(), &BioGlue::read) != 1 ||
      BIO_meth_set_ctrl(bio_method_.get(), &BioGlue::ctrl) != 1 ||
      BIO_meth_set_create(bio_method_.get(), &BioGlue::create) != 1)
    return openssl_error("DTLS datagram BIO");

  ctx_.reset(SSL_CTX_new(DTLS_method()));
  if (!ctx_) return openssl_error("DTLS context");
  SSL_CTX* ctx = ctx_.get();
  bool ok = SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION) == 1 && SSL_CTX_set_cipher_list(ctx, kCiphers) == 1 &&
            SSL_CTX_use_certificate(ctx, CertificateAccess::x509(certificate)) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, CertificateAccess::key(certificate)) == 1 &&
            SSL_CTX_check_private_key(ctx) == 1 &&
            SSL_CTX_set_tlsext_use_srtp(ctx, kSrtpProfiles) == 0;  // 0 is success here
  if (!ok) return openssl_error("DTLS context");
  SSL_CTX_set_options(ctx, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_read_ahead(ctx, 1);
  // Both sides must show a certificate; the fingerprint decides, not a chain or its dates.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &DtlsTransport::verify_certificate, this);

  ssl_.reset(SSL_new(ctx));
  if (!ssl_) return openssl_error("DTLS session");
  BIO* bio = BIO_new(bio_method_.get());
  if (!bio) return openssl_error("DTLS datagram BIO");
  BIO_set_data(bio, this);
  SSL_set_bio(ssl_.get(), bio, bio);  // the session owns the BIO from here
  DTLS_set_link_mtu(ssl_.get(), kLinkMtu);
  DTLS_set_timer_cb(ssl_.get(), &retransmit_timeout);
  if (role_ == DtlsRole::client)
    SSL_set_connect_state(ssl_.get());
  else
    SSL_set_accept_state(ssl_.get());

  lower_.on_receive([this](std::span<const std::uint8_t> d) { receive_from_lower(d); });
  return {};
}

int DtlsTransport::verify_certificate(X509_STORE_CTX* store, void* arg) {
  auto* self = static_cast<DtlsTransport*>(arg);
  X509* cert = X509_STORE_CTX_get0_cert(store);
  if (cert && sha256_fingerprint(cert) == self->remote_fingerprint_) return 1;
  self->fingerprint_mismatch_ = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

void DtlsTransport::start() {
  if (state_ != State::New) return;
  state_ = State::Connecting;
  advance_handshake();
}

void DtlsTransport::receive_from_lower(std::span<const std::uint8_t> datagram) {
  if (state_ == State::Failed || state_ == State::Closed) return;
  if (state_ == State::New) {
    incoming_.emplace_back(datagram.begin(), datagram.end());
    return;
  }
  // Read in place: OpenSSL takes the datagram through the BIO before either call returns.
  current_ = datagram;
  if (state_ == State::Connecting)
    advance_handshake();
  else
    read_records();
  if (!current_.empty() && (state_ == State::Connecting || state_ == State::Connected))
    incoming_.emplace_back(current_.begin(), current_.end());
  current_ = {};
}

void DtlsTransport::advance_handshake() {
  ERR_clear_error();
  int r = SSL_do_handshake(ssl_.get());
  if (r == 1) {
    timer_.cancel();
    // The verify callback has seen the leaf already; this also covers any path that skipped it.
    X509* peer = SSL_get0_peer_certificate(ssl_.get());
    if (!peer || sha256_fingerprint(peer) != remote_fingerprint_)
      return fail(Error{"DTLS handshake failed: remote certificate does not match the expected fingerprint"});
    if (auto keys = export_keying_material(); !keys) return fail(keys.error());
    set_state(State::Connected, nullptr);
    if (state_ == State::Connected) read_records();  // records that came with the last flight
    return;
  }
  int err = SSL_get_error(ssl_.get(), r);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    arm_timer();
    return;
  }
  if (fingerprint_mismatch_) {
    ERR_clear_error();
    return fail(Error{"DTLS handshake failed: remote certificate does not match the expected fingerprint"});
  }
  fail(openssl_error("DTLS handshake failed"));
}

void DtlsTransport::read_records() {
  std::array<std::uint8_t, 16384 + 256> buf;  // one record at most
  ERR_clear_error();                          // a successful read leaves none behind, and every failure ends the loop
  while (state_ == State::Connected) {
    int n = SSL_read(ssl_.get(), buf.data(), static_cast<int>(buf.size()));
    if (n > 0) {
      deliver({buf.data(), static_cast<size_t>(n)});
      continue;
    }
    int err = SSL_get_error(ssl_.get(), n);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return;
    if (err == SSL_ERROR_ZERO_RETURN) {  // close_notify
      timer_.cancel();
      set_state(State::Closed, nullptr);
      return;
    }
    return fail(openssl_error("DTLS receive failed"));
  }
}

void DtlsTransport::arm_timer() {
  timeval tv{};
  if (DTLSv1_get_timeout(ssl_.get(), &tv) != 1) return;
  timer_.expires_after(std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec));
  timer_.async_wait(liveness_.guard([this](const boost::system::error_code& ec) {
    if (!ec) on_timer();
  }));
}

void DtlsTransport::on_timer() {
  if (state_ != State::Connecting) return;
  ERR_clear_error();
  if (DTLSv1_handle_timeout(ssl_.get()) < 0) return fail(openssl_error("DTLS handshake timed out"));
  arm_timer();
}

bool DtlsTransport::send(std::span<const std::uint8_t> datagram) {
  // OpenSSL would end the whole session with a fatal alert for a record above its limit.
  if (state_ != State::Connected || datagram.empty() || datagram.size() > SSL3_RT_MAX_PLAIN_LENGTH) return false;
  // The error queue is not asked after a write, only emptied when one failed.
  int n = SSL_write(ssl_.get(), datagram.data(), static_cast<int>(datagram.size()));
  if (n <= 0) {
    ERR_clear_error();
    return false;
  }
  return true;
}

void DtlsTransport::close() {
  if (state_ == State::Connected) {
    ERR_clear_error();
    SSL_shutdown(ssl_.get());  // writes close_notify through the BIO at once
    ERR_clear_error();
  }
  timer_.cancel();
  if (state_ != State::Failed) state_ = State::Closed;
  incoming_.clear();
}

void DtlsTransport::fail(Error error) {
  timer_.cancel();
  set_state(State::Failed, &error);
}

void DtlsTransport::set_state(State s, const Error* error) {
  state_ = s;
  if (state_handler_) state_handler_(s, error);
}

Result<void> DtlsTransport::export_keying_material() {
  keying_ = {};
  SRTP_PROTECTION_PROFILE* negotiated = SSL_get_selected_srtp_profile(ssl_.get());
  if (!negotiated) return {};
  SrtpProfile profile;
  switch (negotiated->id) {
    case SRTP_AES128_CM_SHA1_80: profile = SrtpProfile::aes128_cm_sha1_80; break;
    case SRTP_AEAD_AES_128_GCM: profile = SrtpProfile::aead_aes_128_gcm; break;
    default: return Error{"DTLS negotiated an SRTP profile we did not offer"};
  }
  SrtpKeyingMaterial k{profile, std::vector<std::uint8_t>(srtp_keying_material_size(profile))};
  if (SSL_export_keying_material(ssl_.get(), k.material.data(), k.material.size(), kSrtpExporterLabel.data(),
                                 kSrtpExporterLabel.size(), nullptr, 0, 0) != 1)
    return openssl_error("DTLS-SRTP key export");
  keying_ = std::move(k);
  return {};
}

}  // namespace rtc::impl
