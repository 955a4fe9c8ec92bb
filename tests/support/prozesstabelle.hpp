#pragma once
// What /proc says of this machine's processes, for desktop fixtures that end what a desktop leaves
// behind (a child that never ran its program, the services its bus started).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct Prozessstand {
  pid_t pid = 0;
  std::string name;  // comm: a forked child not yet replaced by its program keeps its parent's
  char zustand = '?';
  pid_t eltern = 0;
};

// One process's line in /proc/PID/stat; none when it is gone.
std::optional<Prozessstand> prozessstand(pid_t pid);
// The processes whose parent is eltern.
std::vector<Prozessstand> kinder(pid_t eltern);
// The processes whose environment names this runtime folder (a desktop's own and what its bus
// started), but not this process.
std::set<pid_t> prozesse_mit(const std::filesystem::path& laufzeit);

}  // namespace testsupport
