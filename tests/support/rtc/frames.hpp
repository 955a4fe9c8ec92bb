/*
 * Turns a byte stream into separate messages and back. The writer puts the payload's size in
 * front, so the payload may hold newlines and zero bytes; the reader takes the header up to its
 * newline, then counts off the payload.
 */
#pragma once
// Messages between a test and a peer process over pipes: "<kind> <length>\n" and then exactly
// length bytes. Enough for descriptions, candidates and states.

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rtc::test {

struct Frame {
  std::string kind;
  std::string payload;
};

inline bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A pipe may take only part of the bytes, so the loop goes on with the remainder.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The kind must hold no space or newline, since the reader splits the header there.
inline bool write_frame(int fd, std::string_view kind, std::string_view payload) {
  std::string out(kind);
  out += ' ' + std::to_string(payload.size()) + '\n';
  out += payload;
  return write_all(fd, out);
}

// Blocking reader; nullopt at end of input or on a malformed header.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}

  std::optional<Frame> next() {
    std::string header;
    for (char c; (c = get()) != '\n';) {
      // A zero byte can also be data; only together with eof_ does it mean the end.
      if (c == '\0' && eof_) return std::nullopt;
      if (header.size() > 64) return std::nullopt;
      header += c;
    }
    const auto space = header.find(' ');
    if (space == std::string::npos) return std::nullopt;
    Frame f{header.substr(0, space), {}};
    std::size_t length = 0;
    for (char c : header.substr(space + 1)) {
      // Checked before each further digit, so length stays below about ten million and cannot
      // overflow.
      if (c < '0' || c > '9' || length > (1u << 20)) return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    while (f.payload.size() < length) {
      const char c = get();
      if (eof_) return std::nullopt;
      f.payload += c;
    }
    return f;
  }

 private:
  char get() {
    // The buffer may already hold the start of the next frame, so one reader must be kept per
    // descriptor.
    if (pos_ == end_) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n <= 0) {
        eof_ = true;
        return '\0';
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    return buffer_[pos_++];
  }

  int fd_;
  char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace rtc::test
