/*
 * Turns the relay's command line into one Einstellungen value, starting from the defaults in the
 * structs and overwriting them option by option. Anything it does not understand, a missing value
 * or a number that does not parse ends in an empty result, which main answers with the usage text.
 * Once all options are read, it settles what depends on several of them: the certificate pair, the
 * number of connections, and the values that the listener's options and the relay's limits must
 * share.
 */
#include "einstellungen.hpp"

#include <sys/resource.h>

#include <algorithm>

#include <string_view>
#include <type_traits>

namespace vermittlung {

namespace {

// Descriptors kept free beyond the connections: the listener, standard streams, an accept that
// is then refused at once, the resolver and the signal pipe.
constexpr std::size_t reserve_deskriptoren = 32;

// The connection limit used when none is set, taken from the soft limit on open descriptors. Above
// 64 the reserve is subtracted, so 1024 gives 992; at 64 or below half is used, so 40 gives 20,
// since subtracting 32 would leave next to nothing or wrap around below zero. If the limit is
// infinite or cannot be read, 10000 stands in.
std::size_t verbindungen_nach_deskriptoren() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 10000;
  const auto grenze = static_cast<std::size_t>(r.rlim_cur);
  return grenze > 2 * reserve_deskriptoren ? grenze - reserve_deskriptoren : grenze / 2;
}

}  // namespace

// Named as it is installed: the build tree's short name serves only development and tests.
const char* const aufruf =
    "Aufruf: telvarin-vermittlung [--adresse 127.0.0.1] [--port 0] [--zertifikat PEM --schluessel PEM]\n"
    "                             [--max-nachricht BYTES] [--max-schlange N] [--max-puffer BYTES]\n"
    "                             [--max-puffer-gesamt BYTES] [--max-verbindungen N] [--max-je-adresse N]\n"
    "                             [--max-absender BYTES] [--absender-rate BYTES_PRO_S] [--drossel-ms MS]\n"
    "                             [--anmelde-ms MS] [--leerlauf-s SEKUNDEN] [--ruhe-s SEKUNDEN]\n"
    "                             [--schluesselordner ORDNER] [--bindungen-je-schluessel N]\n"
    "                             [--bindungen-je-netz N] [--bindungen-je-netz56 N] [--bindungen-je-netz48 N]\n"
    "                             [--bindungen-gesamt N] [--bindung-verfall-tage TAGE]\n"
    "                             [--bindung-anspruch-s SEKUNDEN]\n"
    "                             [--netz-v4 PRAEFIXLAENGE] [--netz-v6 PRAEFIXLAENGE]\n"
    "                             [--auskuenfte-je-netz N_PRO_S] [--nachweise-je-netz N_PRO_S]\n"
    "                             [--nachweise-je-verbindung N_PRO_S] [--nachweise-gesamt N_PRO_S]\n"
    "       telvarin-vermittlung --help\n";

std::optional<Einstellungen> einstellungen_lesen(int argc, char** argv) {
  Einstellungen e;
  // Set before the options are read, so that --max-je-adresse replaces it.
  e.optionen.max_je_adresse = standard_je_adresse;
  std::optional<std::string> zertifikat, schluessel;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the next argument and moves i onto it, so the loop does not read the value as an
    // option; none at the end of the line.
    auto wert = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> w;
    // Stores the value in whatever type the target field has. stoull throws on text without a
    // leading number and on overflow; both become false, which fails the option's condition, and
    // since no later branch has the same name, the chain runs to its final else.
    auto zahl = [&](auto& ziel) {
      if (!(w = wert())) return false;
      try {
        ziel = static_cast<std::remove_reference_t<decltype(ziel)>>(std::stoull(*w));
        return true;
      } catch (...) {
        return false;
      }
    };
    // Holds numbers that do not go straight into a field: those that become a duration or a
    // double, or fill two fields.
    std::size_t n = 0;
    // The name is compared first in each branch, so only the matching option consumes a value.
    if (a == "--adresse" && (w = wert())) {
      e.adresse = *w;
    } else if (a == "--port" && zahl(e.port)) {
    } else if (a == "--zertifikat" && (w = wert())) {
      zertifikat = *w;
    } else if (a == "--schluessel" && (w = wert())) {
      schluessel = *w;
    } else if (a == "--max-nachricht" && zahl(e.optionen.max_nachricht)) {
    } else if (a == "--max-schlange" && zahl(e.grenzen.max_schlange)) {
    } else if (a == "--max-puffer" && zahl(e.grenzen.max_puffer)) {
    } else if (a == "--max-puffer-gesamt" && zahl(e.grenzen.max_puffer_gesamt)) {
    } else if (a == "--max-verbindungen" && zahl(e.optionen.max_verbindungen)) {
    } else if (a == "--max-je-adresse" && zahl(e.optionen.max_je_adresse)) {
    } else if (a == "--max-absender" && zahl(e.grenzen.max_absender)) {
    } else if (a == "--absender-rate" && zahl(e.grenzen.absender_rate)) {
    } else if (a == "--drossel-ms" && zahl(n)) {
      e.grenzen.drossel_frist = std::chrono::milliseconds(n);
    } else if (a == "--anmelde-ms" && zahl(n)) {
      e.grenzen.anmelde_frist = std::chrono::milliseconds(n);
    } else if (a == "--leerlauf-s" && zahl(n)) {
      e.grenzen.leerlauf = std::chrono::seconds(n);
    } else if (a == "--schluesselordner" && (w = wert())) {
      e.schluesselordner = *w;
    } else if (a == "--bindungen-je-schluessel" && zahl(e.grenzen.bindungen.je_schluessel)) {
    } else if (a == "--bindungen-je-netz" && zahl(e.grenzen.bindungen.je_netz)) {
    } else if (a == "--bindungen-je-netz56" && zahl(e.grenzen.bindungen.je_netz56)) {
    } else if (a == "--bindungen-je-netz48" && zahl(e.grenzen.bindungen.je_netz48)) {
    } else if (a == "--bindungen-gesamt" && zahl(e.grenzen.bindungen.gesamt)) {
    } else if (a == "--bindung-verfall-tage" && zahl(n)) {
      // Days are stored as hours, so 30 becomes 720.
      e.grenzen.bindungen.verfall = std::chrono::hours(24 * n);
    } else if (a == "--bindung-anspruch-s" && zahl(n)) {
      e.grenzen.bindungen.anspruch = std::chrono::seconds(n);
    } else if (a == "--netz-v4" && zahl(e.grenzen.netz.v4) && e.grenzen.netz.v4 <= 32) {
    } else if (a == "--netz-v6" && zahl(e.grenzen.netz.v6) && e.grenzen.netz.v6 <= 128) {
    } else if (a == "--auskuenfte-je-netz" && zahl(n)) {
      // One number sets both the burst and the refill: 20 allows 20 answers at once and then 20 a
      // second, in place of the separate defaults.
      e.grenzen.auskunft.je_netz = e.grenzen.auskunft.je_netz_rate = static_cast<double>(n);
    } else if (a == "--nachweise-je-netz" && zahl(n)) {
      e.grenzen.nachweise.je_netz = e.grenzen.nachweise.je_netz_rate = static_cast<double>(n);
    } else if (a == "--nachweise-je-verbindung" && zahl(n)) {
      e.grenzen.nachweise.je_verbindung = e.grenzen.nachweise.je_verbindung_rate = static_cast<double>(n);
    } else if (a == "--nachweise-gesamt" && zahl(n)) {
      e.grenzen.nachweise_gesamt = static_cast<double>(n);
    } else if (a == "--ruhe-s" && zahl(n)) {
      e.optionen.ruhe_frist = std::chrono::seconds(n);
    } else {
      // Also reached when a prefix length is above 32 or 128: it has been stored by then, but e is
      // dropped as a whole.
      return std::nullopt;
    }
  }
  // A certificate without its key, or the reverse, is refused; the dereference of schluessel
  // further down relies on this.
  if (zertifikat.has_value() != schluessel.has_value()) return std::nullopt;
  // Zero stands for a limit derived from the process, also when given explicitly as
  // --max-verbindungen 0.
  if (e.optionen.max_verbindungen == 0) e.optionen.max_verbindungen = verbindungen_nach_deskriptoren();
  // A client that sends its request slowly holds a slot no longer than one that does not register.
  e.optionen.handshake_frist = std::min(e.optionen.handshake_frist, e.grenzen.anmelde_frist);
  // Copied only after the loop, because options may come in any order; listener and relay then
  // work with the same message size and, below, the same network prefixes.
  e.grenzen.max_nachricht = e.optionen.max_nachricht;
  e.optionen.netz = e.grenzen.netz;
  if (zertifikat) e.tls = quandel::ws::TlsDateien{*zertifikat, *schluessel};
  return e;
}

}  // namespace vermittlung
