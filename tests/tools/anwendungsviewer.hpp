#pragma once
// The application as a scripted viewer (TELVARIN_START=1) that rings a host session 111222333 with
// the fixed password: the host on an X display, the application's settings naming the test's relay,
// its environment, home and runtime folder in a test folder.
#include "dateihilfen.hpp"
#include "vermittlung_prozess.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// The secret the application uses in a scripted start.
inline constexpr std::string_view ersatzgeheimnis = "probenzug-ersatzwerte";

// Readies a test folder made with home/.config/Telvarin, home/.config/telvarin and run: the runtime
// folder private, the access file of the fixed kind with that secret as zugang.json, for the host,
// and a copy where the application's core looks for it. False when the file could not be written.
inline bool anwendung_vorbereiten(const TempOrdner& ordner) {
  chmod((ordner / "run").c_str(), 0700);
  const auto zugang = ordner / "zugang.json";
  std::error_code f;
  return zugang_schreiben(zugang, ersatzgeheimnis) &&
         std::filesystem::copy_file(zugang, ordner / "home/.config/telvarin/zugang.json", f);
}

// The host session 111222333 on an X display, waiting for a caller with the fixed password of the
// access file.
inline Prozess fester_host(const Vermittlung& v, const std::string& display, const std::filesystem::path& zugang,
                           const std::vector<std::string>& zusatz = {}, const std::string& spur = "info") {
  std::vector<std::string> argv{"--eigene-id", "111222333",    "--url", v.url(),          "--host",       "--wartet",
                                "--zeilen",    "--zugangsart", "2",     "--zugang-datei", zugang.string()};
  argv.insert(argv.end(), zusatz.begin(), zusatz.end());
  return sitzung(argv, {{"DISPLAY", display}, {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"TELVARIN_TRACE", spur}}, true);
}

// Writes the application's settings below ordner/home (which has .config/Telvarin): this relay, no
// STUN or TURN server, no updates.
inline void anwendung_einrichten(const std::filesystem::path& ordner, const std::string& vermittlung) {
  std::ofstream(ordner / "home/.config/Telvarin/org.telvarin.Telvarin.ini")
      << "[General]\nnetz.vermittlung=" << vermittlung << "\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n";
}

// The application's environment as that viewer, with home and runtime folder (mode 0700) below ordner.
inline std::map<std::string, std::string> anwendung_als_viewer(const std::filesystem::path& ordner,
                                                               const std::string& vermittlung) {
  return {{"HOME", (ordner / "home").string()},
          {"XDG_RUNTIME_DIR", (ordner / "run").string()},
          {"TELVARIN_ROLLE", "viewer"},
          {"TELVARIN_ZIEL", "111222333"},
          {"TELVARIN_EIGENE_ID", "444555666"},
          {"TELVARIN_ZUGANG", "fest"},
          {"TELVARIN_START", "1"},
          {"TELVARIN_VERMITTLUNG", vermittlung},
          {"TELVARIN_OHNE_SCHLUESSELBUND", "1"},
          {"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
          {"TELVARIN_TRACE", "info"}};
}

}  // namespace test
