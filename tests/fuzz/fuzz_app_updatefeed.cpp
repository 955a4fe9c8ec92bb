// The update feed reader and the HTTP response reader of the self-update engine. A feed that reads
// has a release statement, and what the publisher writes for it reads back as the same entry.
#include "kern/httpsabrufer.hpp"
#include "kern/updatefeed.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  using namespace telvarin::kern;
  const QByteArray text(reinterpret_cast<const char*>(daten), static_cast<qsizetype>(laenge));
  if (const auto eintrag = Updatefeed::lesen(text)) {
    if (!Updatefeed::aussage(*eintrag)) std::abort();
    const auto zurueck = Updatefeed::lesen(Updatefeed::schreiben(*eintrag));
    if (!zurueck || !(*zurueck == *eintrag)) std::abort();
  }
  // The first byte picks the body limit, so that the size checks are reached too.
  const std::uint64_t hoechstens = laenge > 0 ? std::uint64_t{daten[0]} * 16 : 0;
  (void)Httpantwort::lesen(text, hoechstens);
  return 0;
}
