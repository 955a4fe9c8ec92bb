#pragma once
// What the session tests' sides are known by: the numbers the host and the viewer register under at
// the relay, and the fixed password of the tests that write the host's access file themselves.

#include <string>
#include <string_view>

namespace testsupport {

inline const std::string host_id = "111222333";
inline const std::string viewer_id = "444555666";
inline constexpr std::string_view festes_passwort = "ein-festes-passwort";

}  // namespace testsupport
