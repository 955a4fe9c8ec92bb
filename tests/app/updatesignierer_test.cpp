// The publisher's side: the feed it writes names the package's length and hash, its signature
// fits exactly that statement, and what cannot be stated or signed is refused, by the library and
// by the command-line program alike.

#include "kern/updatesignierer.hpp"

#include "qt_ausgabe.hpp"
#include "updatepakete.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

const QByteArray signierpaket = "ein paket\n";
const QUrl signieradresse("https://pakete.example/T-2.0");

TEST(Updatesignierer, DerFeedNenntDasPaketUndSeineSignaturPasstNurZuIhm) {
  const auto e = Updatefeed::lesen(signierterFeed(signierpaket, "2.0", signieradresse, "linux-x86_64"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->version, "2.0");
  EXPECT_EQ(e->plattform, "linux-x86_64");
  EXPECT_EQ(e->adresse, signieradresse);
  EXPECT_EQ(e->laenge, static_cast<std::uint64_t>(signierpaket.size()));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(e->sha256.data()), 32),
            QCryptographicHash::hash(signierpaket, QCryptographicHash::Sha256));
  const auto pruefer = probepruefer();
  EXPECT_EQ(pruefer(Updatefeed::aussage(*e).value(), e->signatur), 0);
  // Any other field in the statement, and the signature no longer fits.
  auto anders = *e;
  anders.teile = {2, 0, 1};
  EXPECT_EQ(pruefer(Updatefeed::aussage(anders).value(), e->signatur), -1);
  anders = *e;
  anders.plattform = "linux-arm64";
  EXPECT_EQ(pruefer(Updatefeed::aussage(anders).value(), e->signatur), -1);
}

TEST(Updatesignierer, WasSichNichtAussagenOderSignierenLaesstWirdAbgelehnt) {
  const QByteArray ecSchluessel =
      "-----BEGIN PRIVATE KEY-----\n"
      "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgDbFWMFFQiM/HAOLN\n"
      "4mMMXC25EstOybURi+efvZoireChRANCAATFvE5E8VxMTrEAU7GYLoFsa/tsL+6r\n"
      "wGD6Gw2ZJJEcyscBkYkO8/4Ge8XnUoz9N6llo+Q7+cXVL5iLu+/tLawT\n"
      "-----END PRIVATE KEY-----\n";
  const Updatesignierer::Angaben richtig{"2.0", "linux-x86_64", signieradresse};
  const struct {
    const char* name;
    QByteArray schluessel;
    QByteArray paket;
    Updatesignierer::Angaben angaben;
    const char* fehler;
  } faelle[] = {
      {"no key", "kein schluessel", signierpaket, richtig, "schluessel_unlesbar"},
      {"P-256 key", ecSchluessel, signierpaket, richtig, "schluessel_art"},
      {"empty package", probeschluessel, "", richtig, "feed_laenge"},
      {"version", probeschluessel, signierpaket, {"2.0-beta", "linux-x86_64", signieradresse}, "feed_version"},
      {"platform", probeschluessel, signierpaket, {"2.0", "Linux x86", signieradresse}, "feed_plattform"},
      {"http", probeschluessel, signierpaket, {"2.0", "linux-x86_64", QUrl("http://pakete.example/p")}, "feed_adresse"},
  };
  for (const auto& f : faelle) {
    const auto feed = Updatesignierer::feed(f.schluessel, f.paket, f.angaben);
    ASSERT_FALSE(feed) << f.name;
    EXPECT_EQ(feed.error().text, QString::fromLatin1(f.fehler)) << f.name;
  }
  EXPECT_EQ(Updatesignierer::oeffentlich(ecSchluessel).error().text, "schluessel_art");
}

#ifdef UPDATESIGNIERER_PROGRAMM
// As the publisher runs it: the feed on standard output, signed with the key from the file.
TEST(Updatesignierer, DasProgrammSchreibtDenFeedUndNenntDenOeffentlichenSchluessel) {
  QTemporaryDir ordner;
  auto ablegen = [&](const char* name, const QByteArray& inhalt) {
    QFile f(ordner.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
    return f.fileName();
  };
  const QString schluessel = ablegen("schluessel.pem", probeschluessel);
  const QString paket = ablegen("paket", signierpaket);
  auto lauf = [](const QStringList& argumente) {
    QProcess p;
    p.start(QStringLiteral(UPDATESIGNIERER_PROGRAMM), argumente);
    EXPECT_TRUE(p.waitForFinished(30000));
    return std::pair(p.exitCode(), p.readAllStandardOutput());
  };

  const auto [code, feed] =
      lauf({"--schluessel", schluessel, "--paket", paket, "--version", "2.0", "--adresse", signieradresse.toString()});
  ASSERT_EQ(code, 0);
  const auto e = Updatefeed::lesen(feed);
  ASSERT_TRUE(e) << feed.toStdString();
  EXPECT_EQ(e->plattform, Updatefeed::eigenePlattform());  // the program's own unless named
  EXPECT_EQ(probepruefer()(Updatefeed::aussage(*e).value(), e->signatur), 0);

  // RFC 8032's first test key.
  const auto [c2, oeffentlich] = lauf({"--schluessel", schluessel, "--oeffentlich"});
  EXPECT_EQ(c2, 0);
  EXPECT_TRUE(oeffentlich.startsWith("0xd7, 0x5a, 0x98, 0x01,")) << oeffentlich.toStdString();
  EXPECT_TRUE(oeffentlich.endsWith("0x07, 0x51, 0x1a\n")) << oeffentlich.toStdString();

  EXPECT_EQ(
      lauf({"--schluessel", schluessel, "--paket", paket, "--version", "2.0", "--adresse", "http://x.example/p"}).first,
      1);
  EXPECT_EQ(lauf({"--paket", paket}).first, 2);
}
#endif

}  // namespace
}  // namespace telvarin::kern
