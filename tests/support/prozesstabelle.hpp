#pragma once
// What /proc says of this machine's processes: for desktop fixtures that end what a desktop leaves
// behind (a child that never ran its program, the services its bus started), and for tests and
// benches that weigh what the processes they watch cost (CPU time, memory).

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
  double cpu_sekunden = 0;  // user and system time so far
};

// One process's line in /proc/PID/stat; none when it is gone.
std::optional<Prozessstand> prozessstand(pid_t pid);
// The processes whose parent is eltern.
std::vector<Prozessstand> kinder(pid_t eltern);
// The processes whose environment names this runtime folder (a desktop's own and what its bus
// started), but not this process.
std::set<pid_t> prozesse_mit(const std::filesystem::path& laufzeit);
// The CPU time (user and system) a process has used so far; 0 when it is gone.
double cpu_sekunden(pid_t pid);
// A line of /proc/PID/status in kB, such as VmRSS (the resident size); 0 when it is gone.
std::size_t status_kb(pid_t pid, const std::string& feld);

}  // namespace testsupport
