#pragma once
// The one failure type of the core: a German message built from a context phrase, and the cause
// that led to it if there is one. Shown as text, a failure shows its message only.

#include <boost/system/result.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace quandel {

struct Fehler {
  std::string meldung;
  std::optional<std::string> ursache;
};

template <class T = void>
using Ergebnis = boost::system::result<T, Fehler>;

[[noreturn]] inline void throw_exception_from_error(const Fehler& f, const boost::source_location&) {
  throw std::runtime_error(f.meldung);
}

}  // namespace quandel
