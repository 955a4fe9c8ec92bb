/*
 * Turns the application's connect record into a session configuration, or into a refusal that
 * verbinden reports as an event. Text fields are copied before anything is judged, then ids and
 * credentials are checked, and the remaining settings follow. The small parsers keep no state and
 * answer bad input with an empty or missing value, so the caller decides between default and
 * refusal. Environment switches are read anew for each session.
 */
#include "sitzung_konfig.hpp"

#include "basis/normierung.hpp"
#include "quandel/zugang/zugang.hpp"

#include <cstdlib>
#include <limits>

namespace quandel::ffi {
namespace {

std::optional<std::filesystem::path> pfad_oder_nichts(const std::string& s) {
  // Keeps "not given" apart from a path, since an empty string would otherwise become an empty
  // path.
  if (s.empty()) return std::nullopt;
  return std::filesystem::path(s);
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

std::string text_oder_leer(const char* s) {
  if (s == nullptr) return {};
  const std::string_view text(s);
  // Invalid text is treated as missing, so a malformed eigene_id ends in the id_fehlt refusal.
  return basis::normierung::ist_gueltiges_utf8(text) ? std::string(text) : std::string();
}

std::vector<std::string> liste_teilen(std::string_view text) {
  std::vector<std::string> liste;
  for (;;) {
    // Without a further comma this is npos, and substr then takes the whole rest, so the last
    // piece needs no separate step. "a, ,b" gives a and b.
    const auto komma = text.find(',');
    if (const auto stueck = basis::normierung::trimme_leerraum(text.substr(0, komma)); !stueck.empty())
      liste.emplace_back(stueck);
    if (komma == std::string_view::npos) return liste;
    text.remove_prefix(komma + 1);
  }
}

std::optional<std::uint64_t> sekunden_lesen(std::string_view text) {
  text = basis::normierung::trimme_leerraum(text);
  // One sign only: "+5" reads as 5, while "+" and "++5" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t wert = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto ziffer = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap. At 1844674407370955161 a following 5
    // still fits, giving the 64-bit maximum; a 6 is refused.
    if (wert > (std::numeric_limits<std::uint64_t>::max() - ziffer) / 10) return std::nullopt;
    wert = wert * 10 + ziffer;
  }
  return wert;
}

std::optional<std::chrono::seconds> zwischenstand_aus(const char* wert) {
  constexpr auto standard = std::chrono::seconds(5);
  if (wert == nullptr) return standard;
  const auto s = sekunden_lesen(wert);
  if (!s) return standard;
  // An empty result means off, not unreadable: "0" gives none, "abc" gives 5 s, "30" gives 30 s.
  if (*s == 0) return std::nullopt;
  // std::chrono::seconds holds 63 bits; larger periods are as good as never.
  return std::chrono::seconds(
      static_cast<std::int64_t>(std::min<std::uint64_t>(*s, std::numeric_limits<std::int64_t>::max())));
}

std::variant<media_probe::MediaProbeConfig, Ablehnung> konfig_bauen(const QuandelKonfig& k,
                                                                    ereignis::EreignissePtr senke) {
  media_probe::MediaProbeConfig c;
  // An application reads the acknowledgements of its own session from its own events.
  c.quittungsbeleg = true;
  c.eigene_id = text_oder_leer(k.eigene_id);
  c.ziel_id = text_oder_leer(k.ziel_id);
  c.signaling_url = text_oder_leer(k.signaling_url);
  const auto stun = text_oder_leer(k.stun);
  const auto turn = text_oder_leer(k.turn);
  c.turn_benutzer = text_oder_leer(k.turn_benutzer);
  c.turn_passwort = text_oder_leer(k.turn_passwort);
  const auto geheimnis = text_oder_leer(k.geheimnis);
  const auto zugang_datei = text_oder_leer(k.zugang_datei);
  const auto zertifikat = text_oder_leer(k.zertifikat);
  const auto bekannte = text_oder_leer(k.bekannte);
  const auto empfangsordner = text_oder_leer(k.empfangsordner);

  if (c.eigene_id.empty()) return Ablehnung{"id_fehlt", "eigene_id ist Pflicht"};
  if (c.ziel_id.empty() && !k.wartet_auf_klingeln)
    return Ablehnung{"id_fehlt", "ziel_id ist Pflicht (außer beim wartenden Freigebenden)"};

  const auto pfad =
      zugang::zugang_datei_pfad(zugang_datei.empty() ? std::nullopt : std::optional<std::string_view>(zugang_datei));
  c.zugang_datei = pfad;

  // What the secret means is decided here alone: the calling or ringing side's typed code or fixed
  // password; else, for the admitting side, its session password (zugangsart 0) or a one-time code
  // to take over with the access it offers.
  const bool eigener_nachweis = !k.wartet_auf_klingeln && (k.rolle == 1 || k.klingelt);
  if (eigener_nachweis) {
    // Only zugangsart 1 selects "code"; every other value is taken as a fixed password.
    auto nachweis = zugang::client_zugang(k.zugangsart == 1 ? "code" : "fest", geheimnis);
    if (!nachweis) return Ablehnung{"zugang_unvollstaendig", nachweis.error().meldung};
    c.geheimnis = std::move(*nachweis);
  } else if (!geheimnis.empty() && k.zugangsart == 0) {
    c.geheimnis = zugang::Sitzungspasswort{bytes(geheimnis)};
  } else {
    // Also reached with zugangsart 0 and no secret, which offers Unbeaufsichtigt. A secret given
    // with a zugangsart other than 0, 1 or 2 is not used.
    c.angebot = k.zugangsart == 1   ? zugang::Zugang::Begleitet
                : k.zugangsart == 2 ? zugang::Zugang::Beides
                                    : zugang::Zugang::Unbeaufsichtigt;
    if (!geheimnis.empty() && (k.zugangsart == 1 || k.zugangsart == 2)) c.geheimnis = zugang::UebernahmeCode{geheimnis};
  }

  c.stun = liste_teilen(stun);
  c.turn = liste_teilen(turn);
  c.zwischenstand = zwischenstand_aus(std::getenv("QUANDEL_ZWISCHENSTAND_S"));
  if (!empfangsordner.empty()) c.empfang.ordner = empfangsordner;
  if (const char* udp = std::getenv("QUANDEL_UDP_ADDR"); udp != nullptr && *udp != '\0') c.udp_adresse = udp;
  if (const char* ruhe = std::getenv("QUANDEL_SIGNAL_RUHE_S")) {
    // An unreadable value leaves the configuration's default in place; larger ones are capped at a
    // day, so 100000 becomes 86400.
    if (const auto s = sekunden_lesen(ruhe)) c.signal_ruhe = std::chrono::seconds(std::min<std::uint64_t>(*s, 86400));
  }
  c.zertifikat = pfad_oder_nichts(zertifikat);
  c.bekannte = pfad_oder_nichts(bekannte);
  c.ereignisse = std::move(senke);
  c.nur_relay = k.nur_relay;
  c.wartet_auf_klingeln = k.wartet_auf_klingeln;
  c.klingelt = k.klingelt;
  c.sender = k.rolle == 1;
  // The role settles source and display together: the sender takes the screen and shows nothing,
  // the other side shows the picture and has a synthetic source.
  c.quelle = c.sender ? media_probe::FrameSource::Screen : media_probe::FrameSource::Synthetic;
  c.anzeige = !c.sender;
  // Every value other than 0 and 1 becomes 2, so 7 and -1 do too.
  c.zwischenablage = k.modus == 0 ? 0 : k.modus == 1 ? 1 : 2;
  return c;
}

}  // namespace quandel::ffi
