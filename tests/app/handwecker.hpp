#pragma once
// A Wecker whose time moves only when the test says so. Due calls run in order of their time
// (then of their making); queued Qt calls they cause run after each one.

#include "kern/wecker.hpp"
#include "qt_anwendung.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <utility>

class Handwecker final : public telvarin::kern::Wecker {
 public:
  Marke nach(std::chrono::milliseconds pause, std::function<void()> aufruf) override {
    const Marke m = naechste_++;
    offen_.emplace(std::pair{jetzt_ + pause, m}, std::move(aufruf));
    return m;
  }
  void abbrechen(Marke marke) override {
    std::erase_if(offen_, [marke](const auto& e) { return e.first.second == marke; });
  }
  void vorruecken(std::chrono::milliseconds dauer) {
    qtAnwendung();
    const auto ziel = jetzt_ + dauer;
    QCoreApplication::processEvents();
    while (!offen_.empty() && offen_.begin()->first.first <= ziel) {
      auto it = offen_.begin();
      jetzt_ = it->first.first;
      auto f = std::move(it->second);
      offen_.erase(it);
      f();
      QCoreApplication::processEvents();
    }
    jetzt_ = ziel;
  }
  // Moves the time on in steps until the condition holds; false when it still does not after
  // `hoechstens`.
  bool vorrueckenBis(const std::function<bool()>& bedingung, std::chrono::milliseconds hoechstens,
                     std::chrono::milliseconds schritt = std::chrono::milliseconds(100)) {
    for (std::chrono::milliseconds t{0}; t < hoechstens && !bedingung(); t += schritt) vorruecken(schritt);
    return bedingung();
  }
  std::chrono::milliseconds jetzt() const { return jetzt_; }
  std::size_t offen() const { return offen_.size(); }

 private:
  std::map<std::pair<std::chrono::milliseconds, Marke>, std::function<void()>> offen_;
  std::chrono::milliseconds jetzt_{0};
  Marke naechste_ = 1;
};
