/*
 * Answers questions about running processes by reading the text files under /proc afresh on every
 * call, so nothing is cached or shared. One walk over the numbered folders serves both searches,
 * by parent and by environment. A process may end between being listed and being read; its file
 * then yields nothing and it drops out of the result.
 */
#include "prozesstabelle.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The numbered entries of /proc.
template <class F>
void jeder_prozess(F&& f) {
  // With the error code, a /proc that cannot be opened gives an empty walk instead of an
  // exception.
  std::error_code fehler;
  for (const auto& e : fs::directory_iterator("/proc", fehler)) {
    const auto name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    f(static_cast<pid_t>(std::stol(name)), e.path());
  }
}

}  // namespace

std::optional<Prozessstand> prozessstand(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string zeile;
  if (!std::getline(stat, zeile)) return std::nullopt;
  // pid (comm) state ppid ...: comm may hold spaces and parentheses, the last ')' ends it.
  const auto auf = zeile.find('('), zu = zeile.rfind(')');
  // At least the state and one more character must follow the last parenthesis. For "7 (a) b) S 1"
  // the name is "a) b" and the rest starts at "S".
  if (auf == std::string::npos || zu == std::string::npos || zu < auf || zu + 4 > zeile.size()) return std::nullopt;
  Prozessstand s;
  s.pid = pid;
  s.name = zeile.substr(auf + 1, zu - auf - 1);
  std::istringstream rest(zeile.substr(zu + 2));
  rest >> s.zustand >> s.eltern;
  // Fields 5 to 13 (process group to major faults of the children) come before utime and stime.
  std::string feld;
  for (int i = 5; i <= 13; ++i) rest >> feld;
  unsigned long long utime = 0, stime = 0;
  // Both are clock ticks: 250 together at 100 per second make 2.5. A line that is too short leaves
  // the time at 0.
  if (rest >> utime >> stime)
    s.cpu_sekunden = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return s;
}

double cpu_sekunden(pid_t pid) {
  const auto s = prozessstand(pid);
  return s ? s->cpu_sekunden : 0;
}

std::size_t status_kb(pid_t pid, const std::string& feld) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  // The colon keeps Cpus_allowed from matching Cpus_allowed_list; stoul skips the blanks before
  // the number and stops at the unit.
  for (std::string z; std::getline(f, z);)
    if (z.rfind(feld + ":", 0) == 0) return std::stoul(z.substr(feld.size() + 1));
  return 0;
}

std::vector<Prozessstand> kinder(pid_t eltern) {
  std::vector<Prozessstand> liste;
  jeder_prozess([&](pid_t pid, const fs::path&) {
    if (auto s = prozessstand(pid); s && s->eltern == eltern) liste.push_back(std::move(*s));
  });
  return liste;
}

std::set<pid_t> prozesse_mit(const fs::path& laufzeit) {
  const std::string merkmal = "XDG_RUNTIME_DIR=" + laufzeit.string();
  std::set<pid_t> gefunden;
  jeder_prozess([&](pid_t pid, const fs::path& pfad) {
    if (pid == getpid()) return;
    std::ifstream ein(pfad / "environ", std::ios::binary);
    std::string eintrag;
    // Entries end in zero bytes and are compared whole, so a folder /tmp/a does not match /tmp/ab.
    while (std::getline(ein, eintrag, '\0'))
      if (eintrag == merkmal) {
        gefunden.insert(pid);
        return;
      }
  });
  return gefunden;
}

}  // namespace testsupport
