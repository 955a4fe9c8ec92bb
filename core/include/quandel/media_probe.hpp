#pragma once
// One session on either side: its configuration and the run loop that carries it from the
// signalling connection through ringing to the peer connection.

#include "quandel/daten.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/zugang/zugang.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quandel::media_probe {

enum class FrameSource : std::uint8_t { Synthetic, Screen };

// Everything a session is started with; plain data, owned by the run loop for the session's life.
struct MediaProbeConfig {
  std::string eigene_id;
  std::string ziel_id;
  std::string signaling_url;
  std::vector<std::string> stun;
  std::vector<std::string> turn;
  std::string turn_benutzer;
  std::string turn_passwort;
  zugang::Geheimnis geheimnis;
  std::optional<zugang::Zugang> angebot;
  std::optional<std::filesystem::path> zugang_datei;
  std::optional<std::filesystem::path> zertifikat;
  std::optional<std::filesystem::path> bekannte;
  daten::datei::EmpfangsOrdner empfang;
  std::optional<std::uint64_t> sendelimit_b = 2'097'152;
  std::optional<std::string> udp_adresse;
  std::optional<std::chrono::seconds> zwischenstand = std::chrono::seconds(5);
  ereignis::EreignissePtr ereignisse;
  std::optional<std::uint32_t> startwert_kbps;
  std::uint64_t bild_budget = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t verlust_promille = 0;
  bool nur_relay = false;
  bool sender = false;
  bool wartet_auf_klingeln = false;
  bool klingelt = false;
  FrameSource quelle = FrameSource::Synthetic;
  bool anzeige = true;
  bool eingabe = true;
  bool eingabe_selbsttest = false;
  bool tippziel = false;
  bool freigabe_anstossen = false;
  bool regler = true;
  bool daten = true;
  bool quittungsbeleg = false;
  std::optional<std::filesystem::path> start_datei;
  std::uint8_t sendeweg = 0;
  std::uint8_t zwischenablage = 2;
  // How long the signalling server may stay silent before the connection counts as dead
  // (a ping goes out after half of it); from QUANDEL_SIGNAL_RUHE_S.
  std::chrono::milliseconds signal_ruhe = std::chrono::seconds(20);
};

// The whole life of one session. Success or a failure with a German message; stops at its next
// suspension point when its runtime is shut down. Must run on a strand (or a single thread).
boost::asio::awaitable<Ergebnis<>> run_media_probe(MediaProbeConfig config);

}  // namespace quandel::media_probe
