// The update feed reader and the HTTP response reader of the self-update engine.
#include "kern/httpsabrufer.hpp"
#include "kern/updatefeed.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  const QByteArray text(reinterpret_cast<const char*>(daten), static_cast<qsizetype>(laenge));
  (void)telvarin::kern::Updatefeed::lesen(text);
  // The first byte picks the body limit, so that the size checks are reached too.
  const std::uint64_t hoechstens = laenge > 0 ? std::uint64_t{daten[0]} * 16 : 0;
  (void)telvarin::kern::Httpantwort::lesen(text, hoechstens);
  return 0;
}
