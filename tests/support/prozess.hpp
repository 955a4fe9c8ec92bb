#pragma once
// A child process for tests: started with posix_spawn (safe in a threaded test binary), its
// standard output read line by line with time limits, killed when the object goes. A thread of its
// own drains the output all the time: a child whose pipe filled up while the test looked elsewhere
// (at a screen, for 20 s) would block in its next write, with all it was doing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace test {

class Prozess {
 public:
  using Uhr = std::chrono::steady_clock;

  // mit_stderr: standard error goes into the same line stream as standard output; mit_eingabe:
  // standard input is a pipe the test writes with eingeben.
  explicit Prozess(std::vector<std::string> argv, std::map<std::string, std::string> umgebung = {},
                   bool mit_stderr = false, bool mit_eingabe = false) {
    int rohr[2];
    if (pipe2(rohr, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int ein[2] = {-1, -1};
    if (mit_eingabe && pipe2(ein, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env_texte;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view eintrag(*e);
      if (!umgebung.count(std::string(eintrag.substr(0, eintrag.find('='))))) env_texte.emplace_back(eintrag);
    }
    for (const auto& [k, v] : umgebung) env_texte.push_back(k + "=" + v);
    std::vector<char*> env_zeiger, arg_zeiger;
    for (auto& s : env_texte) env_zeiger.push_back(s.data());
    env_zeiger.push_back(nullptr);
    for (auto& s : argv) arg_zeiger.push_back(s.data());
    arg_zeiger.push_back(nullptr);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_adddup2(&aktionen, rohr[1], STDOUT_FILENO);
    if (mit_stderr) posix_spawn_file_actions_adddup2(&aktionen, rohr[1], STDERR_FILENO);
    if (mit_eingabe) posix_spawn_file_actions_adddup2(&aktionen, ein[0], STDIN_FILENO);
    const int rc = posix_spawn(&pid_, arg_zeiger[0], &aktionen, nullptr, arg_zeiger.data(), env_zeiger.data());
    posix_spawn_file_actions_destroy(&aktionen);
    close(rohr[1]);
    lesen_ = rohr[0];
    if (mit_eingabe) close(ein[0]);
    schreiben_ = ein[1];
    if (rc != 0 || pipe2(halt_, O_CLOEXEC) != 0) {
      if (rc == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      close(lesen_);
      if (schreiben_ >= 0) close(schreiben_);
      throw std::runtime_error(rc != 0 ? std::string("posix_spawn: ") + std::strerror(rc) : std::string("pipe"));
    }
    leser_ = std::thread([this] { leeren(); });
  }
  ~Prozess() {
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // A grandchild may still hold the pipe open: the reader is told to stop, not left to wait for
    // the end of the output.
    (void)!write(halt_[1], "x", 1);
    leser_.join();
    close(halt_[0]);
    close(halt_[1]);
    close(lesen_);
    if (schreiben_ >= 0) close(schreiben_);
  }
  Prozess(const Prozess&) = delete;
  Prozess& operator=(const Prozess&) = delete;

  pid_t pid() const { return pid_; }
  // Ends the process's standard input (it reads end of file).
  void eingabe_schliessen() {
    if (schreiben_ >= 0) close(schreiben_);
    schreiben_ = -1;
  }
  // Writes to the process's standard input (only with mit_eingabe); false when that failed. A
  // process that ended makes that false, not a SIGPIPE that ends the test without a word and
  // leaves its other processes holding ctest's output until its time-out.
  bool eingeben(std::string_view text) {
    static const bool ohne_sigpipe = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ohne_sigpipe;
    while (!text.empty()) {
      const auto n = write(schreiben_, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void signal(int sig) { kill(pid_, sig); }

  // The next line of standard output, or none when the limit passed or the output ended.
  std::optional<std::string> zeile(std::chrono::milliseconds frist) {
    const auto ende = Uhr::now() + frist;
    std::unique_lock lock(sperre_);
    for (;;) {
      if (const auto nl = puffer_.find('\n', gelesen_); nl != std::string::npos) {
        auto z = puffer_.substr(gelesen_, nl - gelesen_);
        gelesen_ = nl + 1;
        // Shortened once the read part is the larger half: per line, a burst of lines (a viewer's
        // 200,000 acknowledged commands) kept this process moving memory for tens of seconds and
        // its lines reached the test that late.
        if (gelesen_ * 2 >= puffer_.size()) puffer_.erase(0, std::exchange(gelesen_, 0));
        verlauf_.push_back(z);
        return z;
      }
      if (ausgabe_zu_) return std::nullopt;
      if (gekommen_.wait_until(lock, ende) == std::cv_status::timeout &&
          puffer_.find('\n', gelesen_) == std::string::npos)
        return std::nullopt;
    }
  }

  // Reads lines until one contains teil; returns it, or none at the limit or the end of output.
  std::optional<std::string> warte_auf(std::string_view teil, std::chrono::milliseconds frist) {
    const auto ende = Uhr::now() + frist;
    for (;;) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now());
      if (rest.count() <= 0) return std::nullopt;
      auto z = zeile(rest);
      if (!z) return std::nullopt;
      if (z->find(teil) != std::string::npos) return z;
    }
  }

  // Reads every line that comes within dauer, and those already waiting after it (all land in
  // verlauf); stops early at the end of the output.
  void lesen_fuer(std::chrono::milliseconds dauer) {
    const auto ende = Uhr::now() + dauer;
    while (zeile(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now()),
                          std::chrono::milliseconds::zero()))) {
    }
  }

  // Exit status once the process ended within the limit (-signal when killed by a signal).
  std::optional<int> warten(std::chrono::milliseconds frist) {
    const auto ende = Uhr::now() + frist;
    while (Uhr::now() < ende) {
      int status = 0;
      rusage verbrauch{};
      if (wait4(pid_, &status, WNOHANG, &verbrauch) == pid_) {
        pid_ = -1;
        spitze_kib_ = verbrauch.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
      usleep(10'000);
    }
    return std::nullopt;
  }

  // The peak resident memory in KiB of this process alone (with the children it waited for), once
  // warten saw it end; otherwise none. Unlike RUSAGE_CHILDREN it leaves out every other process
  // the test binary waited for before.
  std::optional<long> spitze_kib() const { return spitze_kib_; }

  // Every line read so far.
  const std::vector<std::string>& verlauf() const { return verlauf_; }

  // The last `letzte` lines (all with 0), one per line, for a failure message; what comes within
  // nachlesen is read first, so that the lines a failing side is still writing are in it.
  std::string verlauf_text(std::size_t letzte = 0,
                           std::chrono::milliseconds nachlesen = std::chrono::milliseconds(200)) {
    lesen_fuer(nachlesen);
    const auto ab = letzte == 0 || verlauf_.size() <= letzte ? 0 : verlauf_.size() - letzte;
    std::string text;
    for (auto i = ab; i < verlauf_.size(); ++i) text += verlauf_[i] + "\n";
    return text;
  }

 private:
  // The reader thread: whatever comes goes into the buffer, until the output ends or halt_ says so.
  void leeren() {
    char block[4096];
    for (;;) {
      pollfd p[2] = {{lesen_, POLLIN, 0}, {halt_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) break;
      if (p[1].revents != 0) break;
      if (p[0].revents == 0) continue;
      const auto n = read(lesen_, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(sperre_);
      if (n <= 0) break;
      puffer_.append(block, static_cast<std::size_t>(n));
      gekommen_.notify_all();
    }
    std::lock_guard lock(sperre_);
    ausgabe_zu_ = true;
    gekommen_.notify_all();
  }

  pid_t pid_ = -1;
  std::optional<long> spitze_kib_;
  int lesen_ = -1;
  int schreiben_ = -1;
  int halt_[2] = {-1, -1};
  std::mutex sperre_;  // guards puffer_ and ausgabe_zu_
  std::condition_variable gekommen_;
  std::string puffer_;
  std::size_t gelesen_ = 0;  // how much of puffer_ was handed out as lines
  bool ausgabe_zu_ = false;
  std::vector<std::string> verlauf_;
  std::thread leser_;
};

}  // namespace test
