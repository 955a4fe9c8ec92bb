#pragma once
// The decoders' content hash, switched on for a test's scope and back as it was after.

#include "vt_decoder.h"

#include <cstdint>

namespace testsupport {

class BildhashAn {
 public:
  BildhashAn() { vt_decoder_set_hashing(1); }
  ~BildhashAn() { vt_decoder_set_hashing(vorher_); }
  BildhashAn(const BildhashAn&) = delete;
  BildhashAn& operator=(const BildhashAn&) = delete;

 private:
  std::int32_t vorher_ = vt_decoder_hashing();
};

}  // namespace testsupport
