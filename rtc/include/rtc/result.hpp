#pragma once
// The one result type of the rtc library: a value, or an error that says what failed.

#include <boost/system/result.hpp>

#include <stdexcept>
#include <string>

namespace rtc {

struct Error {
  std::string message;
};

template <class T = void>
using Result = boost::system::result<T, Error>;

// Lets Result<T>::value() report an error as an exception; the library itself tests results instead.
[[noreturn]] inline void throw_exception_from_error(const Error& e, const boost::source_location&) {
  throw std::runtime_error(e.message);
}

}  // namespace rtc
