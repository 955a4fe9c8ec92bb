/*
 * Reads an environment variable as trimmed text; an unset, an empty and a blank variable all come
 * back as nullopt.
 */
#include "kern/belegschalter.hpp"

#include <cstdlib>

namespace telvarin::kern::Belegschalter {

std::optional<QString> wert(const char* name) {
  const char* roh = std::getenv(name);
  if (roh == nullptr) return std::nullopt;
  QString text = QString::fromLocal8Bit(roh).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace telvarin::kern::Belegschalter
