// A check the user starts always answers: against a local HTTPS server the engine reports nothing
// newer, a failure with its reason, or a newer release that it downloads and relaunches only once
// the user agrees, and that it passes by on automatic checks once skipped. The boxes turn the
// user's click into that answer.

#include "einstellungen/updatedialog.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/httpsabrufer.hpp"
#include "kern/updaterrand.hpp"

#include "handwecker.hpp"
#include "qt_anwendung.hpp"
#include "tlsdiener.hpp"
#include "updatepakete.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

using namespace std::chrono_literals;

// Drives the update engine through whole checks without a visible window, then the real boxes
// without an engine. The fixture wires the engine to a Tlsdiener and to doubles that record what
// reaches them; a test starts a check, turns the event loop until a report arrives, and answers
// through the stored callback. The server has to exist before the engine is built, because its
// port and certificate go into the engine's parts. The last test calls Updatedialoge directly and
// checks that each click comes back as the matching answer.
const QByteArray programmpaket = "neues-programm";

// Notes each call as one line of text and holds the callback back instead of answering, so a test
// can look at the engine while the question is still open.
class Handdialog final : public Updatedialog {
 public:
  QStringList berichte;
  std::function<void(Wahl)> antwort;
  void nichtsGefunden(const QString& laufend) override { berichte << QStringLiteral("nichts ") + laufend; }
  void fehlgeschlagen(const QString& grund) override { berichte << QStringLiteral("fehler ") + grund; }
  void gefunden(const Updateeintrag& e, const QString& laufend, std::function<void(Wahl)> a) override {
    berichte << QStringLiteral("gefunden ") + e.version + u' ' + laufend;
    antwort = std::move(a);
  }
};

// Touches no file: it keeps the packages it is handed and counts relaunches, so a test can tell
// installing from restarting.
class Bucheinsatz final : public Installation {
 public:
  QList<QByteArray> eingesetzt;
  int neustarts = 0;
  Ergebnis<> einsetzen(const QByteArray& p, const Updateeintrag&) override {
    eingesetzt << p;
    return {};
  }
  void neustarten() override { ++neustarts; }
};

// The length is counted while "%PORT" is still in the body. It stays right because the server puts
// in exactly five digits, e.g. 8080 as "08080". It also marks the end of the body when the
// connection closes without close_notify.
QByteArray antwort(const QByteArray& koerper) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(koerper.size()) + "\r\n\r\n" + koerper;
}

class UpdateVonHand : public ::testing::Test {
 protected:
  // The engine against the server's feed at /feed, trusting its certificate; the package at /paket.
  // vertrauen none: the system's roots.
  void bauen(int port, const std::optional<QString>& vertrauen) {
    qtAnwendung();
    ablage = std::make_shared<QSettings>(ordner.filePath("e.ini"), QSettings::IniFormat);
    Selbstaktualisierer::Teile t;
    t.feed = QUrl(QStringLiteral("https://localhost:%1/feed").arg(port));
    t.abrufer = std::make_shared<HttpsAbrufer>(HttpsAbrufer::Optionen{vertrauen, 5s});
    t.installation = einsatz;
    t.wecker = std::make_shared<Handwecker>();
    // Shown as "1.4 (2)" in the reports; a feed with 1.4.2 is therefore nothing new, one with 2.0
    // is.
    t.laufend = {1, 4, 2};
    t.signaturpruefer = probepruefer();
    t.dialog = dialog;
    t.ablage = ablage;
    auto r = std::make_unique<UpdaterRand>(std::move(t));
    // Taken before the move, as r is empty afterwards.
    rand = r.get();
    modell = std::make_unique<Aktualisierungsmodell>(std::move(r), ablage);
    modell->torOeffnen();
  }
  // The package lies on the same server (whose port the server puts in; the address is unsigned).
  static QByteArray feed(const char* version) {
    // The feed is built with a numeric port, since "%PORT" would not parse as one in a QUrl; the
    // placeholder is swapped in afterwards.
    return signierterFeed(programmpaket, QString::fromLatin1(version), QUrl("https://localhost:11111/paket"))
        .replace(":11111/", ":%PORT/");
  }
  // Counts all reports since the list was last cleared, not just new ones: a second check in the
  // same test waits for 2.
  bool beantwortet(int anzahl) {
    return laufenBis([&] { return dialog->berichte.size() >= anzahl; }, 10s);
  }
  bool wieder_bereit() {
    return laufenBis([&] { return rand->steuerung().kannPruefen(); }, 10s);
  }

  QTemporaryDir ordner;
  std::shared_ptr<QSettings> ablage;
  std::shared_ptr<Handdialog> dialog = std::make_shared<Handdialog>();
  std::shared_ptr<Bucheinsatz> einsatz = std::make_shared<Bucheinsatz>();
  // Not owned: modell holds the object, and each bauen() replaces both.
  UpdaterRand* rand = nullptr;
  // Declared last, so the engine is destroyed before the doubles, the settings and the folder it
  // uses.
  std::unique_ptr<Aktualisierungsmodell> modell;
};

TEST_F(UpdateVonHand, NichtsNeueresWirdGesagt) {
  Tlsdiener server({antwort(feed("1.4.2"))});
  bauen(server.port(), server.pemDatei(ordner));
  modell->jetztPruefen();
  ASSERT_TRUE(beantwortet(1));
  EXPECT_EQ(dialog->berichte, QStringList{"nichts 1.4 (2)"});
  EXPECT_TRUE(wieder_bereit());
}

TEST_F(UpdateVonHand, EinFehlschlagWirdMitGrundGesagt) {
  int port = 0;
  {
    // Lives just long enough to be given a free port; the end of the block closes its socket.
    Tlsdiener weg({});
    port = weg.port();
  }  // nothing listens there any more
  bauen(port, std::nullopt);
  modell->jetztPruefen();
  ASSERT_TRUE(beantwortet(1));
  EXPECT_EQ(dialog->berichte, QStringList{"fehler feed verbindung"});
  EXPECT_TRUE(wieder_bereit());

  // A server that is reached but not trusted.
  Tlsdiener fremd({antwort("x")});
  // The earlier report would otherwise satisfy beantwortet(1) at once.
  dialog->berichte.clear();
  // The certificate signs itself and is made afresh for each server, so the system's roots cannot
  // vouch for it.
  bauen(fremd.port(), std::nullopt);
  modell->jetztPruefen();
  ASSERT_TRUE(beantwortet(1));
  EXPECT_EQ(dialog->berichte, QStringList{"fehler feed tls_handshake"});
}

TEST_F(UpdateVonHand, EineGefundeneFassungWartetAufDenNutzerInstalliertUndStartetNeu) {
  // A server that ends without close_notify.
  Tlsdiener echt({antwort(feed("2.0")), antwort(programmpaket)}, false);
  bauen(echt.port(), echt.pemDatei(ordner));
  modell->jetztPruefen();
  ASSERT_TRUE(beantwortet(1));
  EXPECT_EQ(dialog->berichte, QStringList{"gefunden 2.0 1.4 (2)"});
  EXPECT_EQ(modell->gefundeneVersion(), QStringLiteral("2.0"));
  // Gives a download that did not wait for the answer time to show up; checked at once, the list
  // would be empty either way.
  laufenFuer(200ms);
  EXPECT_TRUE(einsatz->eingesetzt.isEmpty()) << "nothing is downloaded before the user agrees";
  EXPECT_FALSE(rand->steuerung().kannPruefen());
  ASSERT_TRUE(dialog->antwort);
  dialog->antwort(Updatedialog::Wahl::installieren);
  ASSERT_TRUE(laufenBis([&] { return einsatz->neustarts == 1; }, 10s));
  EXPECT_EQ(einsatz->eingesetzt, QList<QByteArray>{programmpaket});
  EXPECT_EQ(echt.anfragen, QList<QByteArray>({"GET /feed HTTP/1.1", "GET /paket HTTP/1.1"}));
}

TEST_F(UpdateVonHand, SpaeterLaesstSieAngebotenUeberspringenGehtBeiAutomatischenPruefungenVorbei) {
  // One feed for each of the three checks and no package, since neither answer leads to a
  // download.
  Tlsdiener echt({antwort(feed("2.0")), antwort(feed("2.0")), antwort(feed("2.0"))});
  bauen(echt.port(), echt.pemDatei(ordner));
  modell->jetztPruefen();
  ASSERT_TRUE(beantwortet(1));
  dialog->antwort(Updatedialog::Wahl::spaeter);
  EXPECT_TRUE(wieder_bereit());
  EXPECT_EQ(modell->gefundeneVersion(), QStringLiteral("2.0"));
  EXPECT_TRUE(einsatz->eingesetzt.isEmpty());

  modell->jetztPruefen();
  // Also makes sure that antwort now holds the second check's callback, not the one already used.
  ASSERT_TRUE(beantwortet(2));
  dialog->antwort(Updatedialog::Wahl::ueberspringen);
  EXPECT_TRUE(wieder_bereit());
  EXPECT_EQ(ablage->value("update.uebersprungen").toString(), QStringLiteral("2.0"));
  EXPECT_EQ(modell->gefundeneVersion(), std::nullopt);
  EXPECT_TRUE(modell->meldungen().contains("APP update fund weg grund=uebersprungen"));

  // An automatic check finds the skipped release and says nothing of it.
  rand->imHintergrundPruefen();
  EXPECT_TRUE(laufenBis([&] { return echt.anfragen.size() == 3; }, 10s));
  // The server notes a request before it responds, so the check is still running at that point.
  // Only once the engine is ready again do the expectations of silence below mean anything.
  EXPECT_TRUE(wieder_bereit());
  EXPECT_EQ(modell->gefundeneVersion(), std::nullopt);
  EXPECT_EQ(dialog->berichte.size(), 2);
  EXPECT_TRUE(einsatz->eingesetzt.isEmpty());
}

}  // namespace
}  // namespace telvarin::kern

namespace telvarin::ansichten {
namespace {

// Finds the first visible box, so it relies on no more than one being open; a closed one not yet
// deleted is passed over.
QMessageBox* box() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
  }
  return nullptr;
}

QPushButton* knopf(QMessageBox& b, const char* text) {
  for (auto* k : b.findChildren<QPushButton*>()) {
    if (k->text() == QString::fromUtf8(text)) return k;
  }
  return nullptr;
}

TEST(Updatedialoge, JederAusgangWirdGezeigtUndDerKlickWirdZurAntwort) {
  qtAnwendung();
  QWidget fenster;
  fenster.show();
  Updatedialoge d([&] { return &fenster; });

  d.nichtsGefunden(QStringLiteral("1.4 (2)"));
  ASSERT_TRUE(box());
  EXPECT_EQ(box()->text(), QStringLiteral("Telvarin ist auf dem neuesten Stand."));
  EXPECT_TRUE(box()->informativeText().contains(u"1.4 (2)"));
  box()->accept();
  // No event loop runs in this test, so pending deletions are carried out by hand before the next
  // box opens.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  d.fehlgeschlagen(QStringLiteral("feed verbindung"));
  ASSERT_TRUE(box());
  EXPECT_EQ(box()->informativeText(), QStringLiteral("Der Update-Server ist gerade nicht erreichbar."));
  box()->accept();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  using Wahl = kern::Updatedialog::Wahl;
  const struct {
    const char* knopf;  // nullptr: closed with Escape
    Wahl wahl;
  } faelle[] = {{Updatedialoge::installierenText, Wahl::installieren},
                {Updatedialoge::spaeterText, Wahl::spaeter},
                {Updatedialoge::ueberspringenText, Wahl::ueberspringen},
                {nullptr, Wahl::spaeter}};
  for (const auto& f : faelle) {
    // A list rather than one value, so that a click answering twice would show.
    std::vector<Wahl> antworten;
    kern::Updateeintrag e;
    e.version = QStringLiteral("2.0");
    // Comes to 12.4 in units of a million bytes and about 11.8 in units of 1024 × 1024; both round
    // to 12.
    e.laenge = 12'400'000;
    d.gefunden(e, QStringLiteral("1.4 (2)"), [&](Wahl w) { antworten.push_back(w); });
    ASSERT_TRUE(box());
    EXPECT_EQ(box()->text(), QStringLiteral("Version 2.0 steht bereit."));
    EXPECT_TRUE(box()->informativeText().contains(u"12 MB"));
    if (f.knopf) {
      ASSERT_TRUE(knopf(*box(), f.knopf));
      knopf(*box(), f.knopf)->click();
    } else {
      // No button is clicked here, so the answer has to come from the closing itself.
      box()->reject();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(antworten, std::vector<Wahl>{f.wahl});
    EXPECT_FALSE(box());
  }
}

}  // namespace
}  // namespace telvarin::ansichten
