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
  if (auf == std::string::npos || zu == std::string::npos || zu < auf || zu + 4 > zeile.size()) return std::nullopt;
  Prozessstand s;
  s.pid = pid;
  s.name = zeile.substr(auf + 1, zu - auf - 1);
  std::istringstream rest(zeile.substr(zu + 2));
  rest >> s.zustand >> s.eltern;
  return s;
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
    while (std::getline(ein, eintrag, '\0'))
      if (eintrag == merkmal) {
        gefunden.insert(pid);
        return;
      }
  });
  return gefunden;
}

}  // namespace testsupport
