#pragma once
// SCTP's packet checksum (CRC32c, RFC 9260 appendix A) with the CPU's crc32 instruction where it
// has one, else usrsctp's table-driven code.

#include <cstdint>
#include <span>

namespace rtc::impl {

// The checksum of the packet with its checksum field (bytes 8 to 11) taken as zero, written into
// that field as SCTP puts it on the wire. Packets shorter than the 12-byte common header stay as
// they are.
void seal_sctp_checksum(std::span<std::uint8_t> packet);

}  // namespace rtc::impl
