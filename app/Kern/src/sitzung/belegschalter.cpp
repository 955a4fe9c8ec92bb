/*
 * Reads the program's switches from environment variables, afresh on each call. The on/off
 * switches built on genauEins accept the bare text "1" and nothing else, while word switches pass
 * through wert and wort, which trim and lowercase. An unset variable or an unknown word yields no
 * value, or false for nurRelay.
 */
#include "kern/belegschalter.hpp"

#include <array>
#include <cstdlib>

namespace telvarin::kern::Belegschalter {

namespace {

std::optional<QString> roh(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  return QString::fromLocal8Bit(text);
}

// Compares the raw text, so " 1" or "true" leaves the switch off.
bool genauEins(const char* name) {
  const auto text = roh(name);
  return text && *text == u"1";
}

std::optional<QString> wort(const char* name) {
  auto text = wert(name);
  if (text) *text = text->toLower();
  return text;
}

}  // namespace

std::optional<QString> wert(const char* name) {
  auto text = roh(name);
  if (!text) return std::nullopt;
  *text = text->trimmed();
  // A variable set to blanks counts as unset.
  if (text->isEmpty()) return std::nullopt;
  return text;
}

bool ohneSchluesselbund() { return genauEins("TELVARIN_OHNE_SCHLUESSELBUND"); }

std::optional<Probefall> probefall() {
  const auto text = roh("TELVARIN_PROBE");
  return text ? probefallAus(*text) : std::nullopt;
}

// Untrimmed, so the caller can tell a variable set to nothing from an unset one.
std::optional<QString> vermittlung() { return roh("TELVARIN_VERMITTLUNG"); }

bool startet() { return genauEins("TELVARIN_START"); }

std::optional<Sitzungsrolle> rolle() {
  const auto text = wort("TELVARIN_ROLLE");
  if (!text) return std::nullopt;
  return ausWort<Sitzungsrolle>(*text);
}

bool platzhalterGeheimnis() { return genauEins("TELVARIN_PLATZHALTER"); }

std::optional<bool> zwischenablage() {
  const auto text = wort("TELVARIN_ZWISCHENABLAGE");
  // An empty optional equals neither word, so an unset variable falls through to nullopt.
  if (text == u"an") return true;
  if (text == u"aus") return false;
  return std::nullopt;
}

std::optional<Zugangsart> zugangsart() {
  const auto text = wort("TELVARIN_ZUGANG");
  if (!text) return std::nullopt;
  for (Zugangsart art : anruferfaelle) {
    // The qualification is needed because the local wort, which reads a variable, hides the one
    // that names an enum value.
    if (kern::wort(art) == *text) return art;
  }
  return std::nullopt;
}

bool nurRelay() {
  static constexpr std::array<const char16_t*, 6> woerter{u"1", u"ja", u"true", u"an", u"yes", u"on"};
  const auto text = wort("TELVARIN_NUR_RELAY");
  if (!text) return false;
  for (const char16_t* w : woerter) {
    if (*text == QStringView(w)) return true;
  }
  return false;
}

}  // namespace telvarin::kern::Belegschalter
