// A session reads the seal of whatever arrives under its peer's number: reading its members and
// checking it never reads past the input, nothing made up passes, and whatever message the peer
// seals reads back genuine once, after the relay has read and written it again.
#include "quandel/signalisierung/signal.hpp"
#include "signalisierung/siegel.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  using namespace quandel;
  auto s = signal::lesen(std::string_view(reinterpret_cast<const char*>(daten), laenge));
  if (!s) return 0;
  static const siegel::Schluessel schluessel{0x5a};
  if (siegel::Pruefer(schluessel).pruefen(*s) == siegel::Urteil::echt) std::abort();

  const auto* an = signal::empfaenger(*s);
  if (an == nullptr) return 0;
  auto versiegelt = siegel::Siegler(schluessel, *an).versiegeln(*s);
  auto bei_der_vermittlung = signal::lesen(signal::schreiben(versiegelt));
  if (!bei_der_vermittlung) std::abort();
  auto angekommen = signal::lesen(signal::schreiben(*bei_der_vermittlung));
  if (!angekommen) std::abort();
  siegel::Pruefer pruefer(schluessel);
  if (pruefer.pruefen(*angekommen) != siegel::Urteil::echt) std::abort();
  if (pruefer.pruefen(*angekommen) != siegel::Urteil::wiederholt) std::abort();
  return 0;
}
