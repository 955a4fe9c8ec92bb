#pragma once
// Variables of this process's environment set for the life of an object and restored after (to
// the old value, or unset): a test that runs in-process code under another environment leaves the
// next test of the same binary the environment it found.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

class UmgebungAufZeit {
 public:
  explicit UmgebungAufZeit(const std::map<std::string, std::string>& werte) {
    for (const auto& [k, v] : werte) {
      const char* alt = std::getenv(k.c_str());
      vorher_[k] = alt ? std::optional<std::string>(alt) : std::nullopt;
      setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~UmgebungAufZeit() {
    for (const auto& [k, v] : vorher_) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
  }
  UmgebungAufZeit(const UmgebungAufZeit&) = delete;
  UmgebungAufZeit& operator=(const UmgebungAufZeit&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> vorher_;
};

}  // namespace testsupport
