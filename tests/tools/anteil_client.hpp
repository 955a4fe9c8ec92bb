#pragma once
// A relay client on a socket bound to a source address of the test's (127.0.0.0/8 on loopback,
// IPv6 in network namespaces): the attackers of the relay's share tests speak WebSocket on it.
#include "quandel/signalisierung/signal.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace test {

// A relay client on a socket bound to a source address of the test's: the WebSocket handshake,
// masked text frames out, text frames in (control frames skipped).
class AnteilClient {
 public:
  AnteilClient(const std::string& quelle, const std::string& ziel, int port) {
    const bool v6 = ziel.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage q{}, z{};
    socklen_t laenge = 0;
    if (v6) {
      auto* q6 = reinterpret_cast<sockaddr_in6*>(&q);
      auto* z6 = reinterpret_cast<sockaddr_in6*>(&z);
      q6->sin6_family = z6->sin6_family = AF_INET6;
      z6->sin6_port = htons(static_cast<std::uint16_t>(port));
      if (inet_pton(AF_INET6, quelle.c_str(), &q6->sin6_addr) != 1 ||
          inet_pton(AF_INET6, ziel.c_str(), &z6->sin6_addr) != 1)
        return;
      laenge = sizeof(sockaddr_in6);
    } else {
      auto* q4 = reinterpret_cast<sockaddr_in*>(&q);
      auto* z4 = reinterpret_cast<sockaddr_in*>(&z);
      q4->sin_family = z4->sin_family = AF_INET;
      z4->sin_port = htons(static_cast<std::uint16_t>(port));
      if (inet_pton(AF_INET, quelle.c_str(), &q4->sin_addr) != 1 ||
          inet_pton(AF_INET, ziel.c_str(), &z4->sin_addr) != 1)
        return;
      laenge = sizeof(sockaddr_in);
    }
    // Each frame leaves at once, as the relay's clients send theirs.
    const int ein = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &ein, sizeof ein);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&q), laenge) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&z), laenge) != 0)
      return;
    const std::string anfrage =
        "GET /ws HTTP/1.1\r\nHost: relay\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!schreiben(anfrage)) return;
    std::string antwort;
    while (antwort.find("\r\n\r\n") == std::string::npos) {
      const auto b = byte(std::chrono::seconds(5));
      if (!b) return;
      antwort += static_cast<char>(*b);
    }
    offen_ = antwort.starts_with("HTTP/1.1 101");
  }
  ~AnteilClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  AnteilClient(const AnteilClient&) = delete;
  AnteilClient& operator=(const AnteilClient&) = delete;

  bool offen() const { return offen_; }

  // One text frame, masked with a zero key (the payload stays as it is); false when the socket
  // took it not (at once when ohne_warten).
  bool senden(const std::string& text, bool ohne_warten = false) {
    std::string rahmen{static_cast<char>(0x81)};
    if (text.size() < 126) {
      rahmen += static_cast<char>(0x80 | text.size());
    } else {
      rahmen += static_cast<char>(0x80 | 126);
      rahmen += static_cast<char>((text.size() >> 8) & 0xFF);
      rahmen += static_cast<char>(text.size() & 0xFF);
    }
    rahmen += std::string(4, '\0');
    return schreiben(rahmen + text, ohne_warten);
  }
  bool senden(const quandel::signal::Signal& s) { return senden(quandel::signal::schreiben(s)); }

  // The next text message within frist; none when none came or the connection ended.
  std::optional<std::string> lesen(std::chrono::milliseconds frist) {
    for (;;) {
      const auto kopf = byte(frist), laenge = kopf ? byte(frist) : std::nullopt;
      if (!laenge) return std::nullopt;
      std::size_t n = *laenge & 0x7F;
      const int zusatz = n == 126 ? 2 : n == 127 ? 8 : 0;
      if (zusatz) n = 0;
      for (int i = 0; i < zusatz; ++i) {
        const auto b = byte(frist);
        if (!b) return std::nullopt;
        n = (n << 8) | *b;
      }
      std::string nutzlast;
      for (std::size_t i = 0; i < n; ++i) {
        const auto b = byte(frist);
        if (!b) return std::nullopt;
        nutzlast += static_cast<char>(*b);
      }
      const int art = *kopf & 0x0F;
      if (art == 0x8) return std::nullopt;
      if (art == 0x1) return nutzlast;
    }
  }
  std::optional<quandel::signal::Signal> lesen_signal(std::chrono::milliseconds frist = std::chrono::seconds(5)) {
    const auto t = lesen(frist);
    if (!t) return std::nullopt;
    auto s = quandel::signal::lesen(*t);
    return s ? std::optional(*s) : std::nullopt;
  }

  // Registers without a key, then sends to itself: true once its own message came back.
  bool anmelden(const std::string& id) {
    return offen_ && senden(quandel::signal::Signal{quandel::signal::Signal::Register{id}}) && echo(id);
  }
  // Its own message goes to itself and comes back: the relay holds its registration.
  bool echo(const std::string& id) {
    if (!senden(quandel::signal::Signal{quandel::signal::Signal::Ice{id, id, basis::json::Value("echo")}}))
      return false;
    for (auto s = lesen_signal(); s; s = lesen_signal())
      if (std::holds_alternative<quandel::signal::Signal::Ice>(s->wert)) return true;
    return false;
  }

 private:
  // ohne_warten: gives up only while nothing of the frame is out; a frame begun is finished.
  bool schreiben(const std::string& daten, bool ohne_warten = false) {
    std::size_t weg = 0;
    while (weg < daten.size()) {
      const int art = MSG_NOSIGNAL | (ohne_warten && weg == 0 ? MSG_DONTWAIT : 0);
      const auto n = ::send(fd_, daten.data() + weg, daten.size() - weg, art);
      if (n <= 0) return false;
      weg += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::optional<unsigned> byte(std::chrono::milliseconds frist) {
    if (puffer_pos_ == puffer_.size()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(frist.count())) <= 0) return std::nullopt;
      std::array<char, 4096> b{};
      const auto n = ::recv(fd_, b.data(), b.size(), 0);
      if (n <= 0) return std::nullopt;
      puffer_.assign(b.data(), static_cast<std::size_t>(n));
      puffer_pos_ = 0;
    }
    return static_cast<unsigned char>(puffer_[puffer_pos_++]);
  }

  int fd_ = -1;
  bool offen_ = false;
  std::string puffer_;
  std::size_t puffer_pos_ = 0;
};

}  // namespace test
