// Writes the update feed for a package to standard output, its release statement signed with the
// publisher's Ed25519 key; or prints that key's public half, the bytes the core builds in.

#include "kern/updatesignierer.hpp"

#include <QFile>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Returns the exit status for wrong usage, so main can leave with return aufruf(); 2 stays
// distinct from the 1 that scheitern gives for a failed run.
int aufruf() {
  std::fputs(
      "Aufruf: updatesignierer --schluessel PEM --paket DATEI --version X.Y.Z --adresse https://… [--plattform NAME]\n"
      "        updatesignierer --schluessel PEM --oeffentlich\n"
      "PEM: ein privater Ed25519-Schlüssel ohne Passphrase (openssl genpkey -algorithm ed25519).\n"
      "Ohne --plattform gilt die dieses Programms.\n",
      stderr);
  return 2;
}

std::optional<QByteArray> einlesen(const QString& pfad) {
  QFile f(pfad);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

int scheitern(const QString& was) {
  std::fprintf(stderr, "updatesignierer: %s\n", was.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telvarin::kern;
  std::optional<QString> schluessel, paket;
  // The platform starts as this program's own, so --plattform only replaces a value that is
  // already there.
  Updatesignierer::Angaben angaben{{}, Updatefeed::eigenePlattform(), {}};
  bool oeffentlich = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--oeffentlich") {
      oeffentlich = true;
      continue;
    }
    // Every option past this point takes a value, so one that stands last is answered with the
    // usage text.
    if (i + 1 == argc) return aufruf();
    const QString wert = QString::fromLocal8Bit(argv[++i]);
    if (a == "--schluessel") {
      schluessel = wert;
    } else if (a == "--paket") {
      paket = wert;
    } else if (a == "--version") {
      angaben.version = wert;
    } else if (a == "--plattform") {
      angaben.plattform = wert;
    } else if (a == "--adresse") {
      // StrictMode leaves a malformed address as an invalid QUrl instead of repairing it.
      angaben.adresse = QUrl(wert, QUrl::StrictMode);
    } else {
      return aufruf();
    }
  }
  // The key is needed in both modes, the package only for a feed; with --oeffentlich a given
  // package is never opened.
  if (!schluessel || (!oeffentlich && !paket)) return aufruf();
  const auto pem = einlesen(*schluessel);
  if (!pem) return scheitern(QStringLiteral("Schlüsseldatei nicht lesbar: ") + *schluessel);

  if (oeffentlich) {
    const auto k = Updatesignierer::oeffentlich(*pem);
    if (!k) return scheitern(k.error().text);
    std::string zeile;
    for (std::size_t i = 0; i < k->size(); ++i) {
      // The longest piece, such as ", 0x0a" for the byte 10, takes six characters and the
      // terminating zero, so eight hold it.
      char teil[8];
      std::snprintf(teil, sizeof teil, "%s0x%02x", i == 0 ? "" : ", ", (*k)[i]);
      zeile += teil;
    }
    std::printf("%s\n", zeile.c_str());
    return 0;
  }
  const auto inhalt = einlesen(*paket);
  if (!inhalt) return scheitern(QStringLiteral("Paket nicht lesbar: ") + *paket);
  const auto feed = Updatesignierer::feed(*pem, *inhalt, angaben);
  if (!feed) return scheitern(feed.error().text);
  std::fwrite(feed->constData(), 1, static_cast<std::size_t>(feed->size()), stdout);
  // Output to a file or pipe is buffered, so a full disk may show only at the flush; the exit
  // status then tells the caller that the feed is incomplete.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
