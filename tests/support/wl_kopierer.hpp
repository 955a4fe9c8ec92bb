#pragma once
// A Wayland client that copies a text and holds it for as long as the object lives (wl-copy
// --foreground). At its end the clipboard is cleared first (wl-copy --clear): wl-copy then leaves on
// its own and removes its buffer folder in /tmp, which it leaves behind when it is killed.

#include "prozess.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

class WlKopierer {
 public:
  static constexpr const char* kProgramm = "/usr/bin/wl-copy";

  WlKopierer(std::map<std::string, std::string> umgebung, const std::string& text)
      : umgebung_(std::move(umgebung)),
        kopierer_(std::make_unique<test::Prozess>(std::vector<std::string>{kProgramm, "--foreground"}, umgebung_, false,
                                                  true)) {
    kopierer_->eingeben(text);
    kopierer_->eingabe_schliessen();
  }
  ~WlKopierer() {
    test::Prozess leeren({kProgramm, "--clear"}, umgebung_);
    leeren.warten(std::chrono::seconds(5));
    kopierer_->warten(std::chrono::seconds(2));
  }
  WlKopierer(const WlKopierer&) = delete;
  WlKopierer& operator=(const WlKopierer&) = delete;

 private:
  std::map<std::string, std::string> umgebung_;
  std::unique_ptr<test::Prozess> kopierer_;
};

}  // namespace testsupport
