// Whoever serves the update feed tries to install an older signed build, or another platform's,
// through the real update path: feed and package from a local HTTPS server, the engine with the
// publisher's (test) key, the program file replaced in place as the program does it, and the
// boxes the user answers. The program file stays as it was, nothing is left beside it, and the
// box says why.

#include "einstellungen/updatedialog.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/httpsabrufer.hpp"
#include "kern/updaterrand.hpp"

#include "handwecker.hpp"
#include "qt_anwendung.hpp"
#include "qt_ausgabe.hpp"
#include "tlsdiener.hpp"
#include "updatepakete.hpp"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace telvarin::ansichten {
namespace {

using namespace std::chrono_literals;
using kern::Updatefeed::eigenePlattform;

const QByteArray installiertesProgramm = "installiertes programm 1.4.2";
// Both signed by the publisher, and of the same length.
const QByteArray altbau = "programm 1.3.0 (alt, signiert)";
const QByteArray neubau = "programm 2.0.0 (neu, signiert)";

QByteArray httpKoerper(const QByteArray& koerper) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(koerper.size()) + "\r\n\r\n" + koerper;
}

// The publisher's feed for a package that lies on the same server at /paket.
QByteArray dienerfeed(const QByteArray& paket, const char* version, const QString& plattform = eigenePlattform()) {
  return kern::signierterFeed(paket, QString::fromLatin1(version), QUrl("https://localhost:11111/paket"), plattform)
      .replace(":11111/", ":%PORT/");
}

// The program's own installation on a file of the test; the relaunch is only counted.
class Programmdatei final : public kern::Installation {
 public:
  explicit Programmdatei(QString pfad) : echt_(std::move(pfad)) {}
  kern::Ergebnis<> einsetzen(const QByteArray& paket, const kern::Updateeintrag& e) override {
    return echt_.einsetzen(paket, e);
  }
  void neustarten() override { ++neustarts; }
  int neustarts = 0;

 private:
  kern::DateiInstallation echt_;
};

QMessageBox* offeneBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
  }
  return nullptr;
}

class Updateangriff : public ::testing::Test {
 protected:
  void SetUp() override {
    qtAnwendung();
    ASSERT_TRUE(ordner.isValid());
    ASSERT_TRUE(QDir(ordner.path()).mkdir("programm"));
    programmAnlegen();
    fenster = std::make_unique<QWidget>();
    fenster->show();
  }
  void programmAnlegen() {
    QFile f(programmpfad());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(installiertesProgramm);
  }
  QString programmpfad() const { return ordner.filePath("programm/telvarin"); }
  QByteArray programm() const {
    QFile f(programmpfad());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(fehlt)");
  }
  QStringList programmordner() const {
    return QDir(ordner.filePath("programm")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  void bauen(const kern::Tlsdiener& diener, const char* kanal) {
    auto ablage = std::make_shared<QSettings>(ordner.filePath("e.ini"), QSettings::IniFormat);
    ablage->setValue("update.kanal", kanal);
    kern::Selbstaktualisierer::Teile t;
    t.feed = QUrl(QStringLiteral("https://localhost:%1/feed").arg(diener.port()));
    t.abrufer = std::make_shared<kern::HttpsAbrufer>(kern::HttpsAbrufer::Optionen{diener.pemDatei(ordner), 5s});
    installation = std::make_shared<Programmdatei>(programmpfad());
    t.installation = installation;
    t.wecker = std::make_shared<Handwecker>();
    t.laufend = {1, 4, 2};
    t.signaturpruefer = kern::probepruefer();
    t.dialog = std::make_shared<Updatedialoge>([this] { return fenster.get(); });
    t.ablage = ablage;
    auto r = std::make_unique<kern::UpdaterRand>(std::move(t));
    rand = r.get();
    modell = std::make_unique<kern::Aktualisierungsmodell>(std::move(r), ablage);
    modell->torOeffnen();
  }
  bool wiederBereit() {
    return laufenBis([&] { return rand->steuerung().kannPruefen(); }, 15s);
  }

  QTemporaryDir ordner;
  std::unique_ptr<QWidget> fenster;  // made once the application is
  std::shared_ptr<Programmdatei> installation;
  kern::UpdaterRand* rand = nullptr;
  std::unique_ptr<kern::Aktualisierungsmodell> modell;
};

// A check by hand: the user is asked before the download and agrees; every box says what it says.
TEST_F(Updateangriff, EinAlterOderFremderBauAlsNeuerAusgegebenWirdAbgelehntUndNichtsErsetzt) {
  const QString signaturSatz =
      QStringLiteral("Die Signatur passt nicht zur angebotenen Fassung — es wurde nichts installiert.");
  const QByteArray alterFeed = dienerfeed(altbau, "1.3.0");
  const QByteArray fremderFeed = dienerfeed(neubau, "2.0", "linux-fremd");
  const struct {
    const char* name;
    std::vector<QByteArray> antworten;  // what the server hands out, one per request
    QStringList boxen;                  // a question's text, or what the other boxes explain
    QByteArray programmDanach;
    QList<QByteArray> anfragen;
  } faelle[] = {
      {"older build labelled newer",
       {httpKoerper(kern::umgeschrieben(alterFeed, "version", "9.9.9")), httpKoerper(altbau)},
       {signaturSatz},
       installiertesProgramm,
       {"GET /feed HTTP/1.1"}},
      {"older build with its own statement",
       {httpKoerper(alterFeed), httpKoerper(altbau)},
       {"Installiert ist 1.4 (2) — eine neuere Fassung gibt es nicht."},
       installiertesProgramm,
       {"GET /feed HTTP/1.1"}},
      {"another platform's build",
       {httpKoerper(fremderFeed), httpKoerper(neubau)},
       {"Die angebotene Fassung ist für ein anderes System gebaut — es wurde nichts installiert."},
       installiertesProgramm,
       {"GET /feed HTTP/1.1"}},
      {"another platform's build labelled ours",
       {httpKoerper(kern::umgeschrieben(fremderFeed, "plattform", eigenePlattform().toLatin1())), httpKoerper(neubau)},
       {signaturSatz},
       installiertesProgramm,
       {"GET /feed HTTP/1.1"}},
      {"older build's bytes under the newer statement",
       {httpKoerper(dienerfeed(neubau, "2.0")), httpKoerper(altbau)},
       {"Version 2.0 steht bereit.", "Das geladene Paket ist nicht das signierte — es wurde nichts installiert."},
       installiertesProgramm,
       {"GET /feed HTTP/1.1", "GET /paket HTTP/1.1"}},
      {"the newer build",
       {httpKoerper(dienerfeed(neubau, "2.0")), httpKoerper(neubau)},
       {"Version 2.0 steht bereit."},
       neubau,
       {"GET /feed HTTP/1.1", "GET /paket HTTP/1.1"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    programmAnlegen();
    kern::Tlsdiener diener(f.antworten);
    bauen(diener, "fragen");
    modell->jetztPruefen();
    QStringList gesehen;
    // Until the program relaunches or a box other than the question came.
    while (installation->neustarts == 0 && (gesehen.isEmpty() || gesehen.last().startsWith(u"Version "))) {
      ASSERT_TRUE(laufenBis([&] { return offeneBox() || installation->neustarts > 0; }, 15s))
          << gesehen.join(" | ").toStdString();
      QMessageBox* box = offeneBox();
      if (!box) break;
      if (box->icon() == QMessageBox::Question) {
        gesehen << box->text();
        for (auto* k : box->findChildren<QPushButton*>()) {
          if (k->text() == QString::fromUtf8(Updatedialoge::installierenText)) k->click();
        }
      } else {
        gesehen << box->informativeText();
        box->accept();
      }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(gesehen, f.boxen);
    EXPECT_TRUE(wiederBereit());
    EXPECT_EQ(programm(), f.programmDanach);
    EXPECT_EQ(programmordner(), QStringList{"telvarin"}) << "nothing left beside the program";
    EXPECT_EQ(installation->neustarts, f.programmDanach == neubau ? 1 : 0);
    EXPECT_EQ(diener.anfragen, f.anfragen);
  }
}

// Unasked, on the channel that downloads and installs by itself, nothing is shown: the rewritten
// feed is refused and logged, the publisher's newer release goes in for the next start.
TEST_F(Updateangriff, DerStilleKanalErsetztDasProgrammNurDurchDenNeuerenBau) {
  {
    kern::Tlsdiener diener(
        {httpKoerper(kern::umgeschrieben(dienerfeed(altbau, "1.3.0"), "version", "9.9.9")), httpKoerper(altbau)});
    bauen(diener, "still");
    rand->imHintergrundPruefen();
    ASSERT_TRUE(laufenBis([&] { return rand->naht().letzterAbbruch.has_value(); }, 15s));
    EXPECT_EQ(rand->naht().letzterAbbruch, "signatur_passt_nicht");
    EXPECT_TRUE(wiederBereit());
    EXPECT_EQ(diener.anfragen, QList<QByteArray>{"GET /feed HTTP/1.1"});
    EXPECT_EQ(modell->gefundeneVersion(), std::nullopt);
    EXPECT_EQ(programm(), installiertesProgramm);
  }
  {
    kern::Tlsdiener diener({httpKoerper(dienerfeed(neubau, "2.0")), httpKoerper(neubau)});
    bauen(diener, "still");
    rand->imHintergrundPruefen();
    ASSERT_TRUE(laufenBis([&] { return modell->meldungen().contains("APP update fund weg grund=installation"); }, 15s));
    EXPECT_TRUE(wiederBereit());
    EXPECT_EQ(diener.anfragen, QList<QByteArray>({"GET /feed HTTP/1.1", "GET /paket HTTP/1.1"}));
    EXPECT_EQ(programm(), neubau);
    EXPECT_EQ(installation->neustarts, 0);
  }
  EXPECT_EQ(offeneBox(), nullptr);
  EXPECT_EQ(programmordner(), QStringList{"telvarin"});
}

}  // namespace
}  // namespace telvarin::ansichten
