#pragma once
// The application as a scripted viewer (TELVARIN_START=1) that rings the host 111222333 with the
// fixed password: its settings naming the test's relay, and its environment, home and runtime
// folder in a test folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace test {

// The secret the application uses in a scripted start.
inline constexpr std::string_view ersatzgeheimnis = "probenzug-ersatzwerte";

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
