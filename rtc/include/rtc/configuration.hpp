#pragma once
// What a peer connection is built from: ICE servers, the transport policy, an optional DTLS
// certificate and the local UDP address that ICE binds to.

#include <optional>
#include <string>
#include <vector>

namespace rtc {

// One STUN or TURN server. URLs: "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]"
// (default port 3478). A TURN server needs both username and credential; host names are resolved
// when the peer connection is built.
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

// all: host, server-reflexive, peer-reflexive and relay candidates; relay: relay candidates only.
enum class TransportPolicy { all, relay };

// A certificate with its private key, both PEM. Without one each peer connection makes its own
// ECDSA P-256 certificate.
struct CertificatePem {
  std::string certificate;
  std::string private_key;
};

struct Configuration {
  std::vector<IceServer> ice_servers;
  TransportPolicy transport_policy = TransportPolicy::all;
  std::optional<CertificatePem> certificate;
  // "ip:port" or "[ipv6]:port". An unspecified address gathers on every interface except loopback;
  // a concrete one (127.0.0.1 in tests) uses only that address. Port 0: chosen by the system.
  std::string bind_address = "0.0.0.0:0";
};

}  // namespace rtc
