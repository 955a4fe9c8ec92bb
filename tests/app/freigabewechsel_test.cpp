// The host's access kind changed in the settings form while no main window is shown: the real
// core's wait starts again with the new kind, against a signalling server that takes the
// connection and never answers, so that each wait stays in its first step.
#include "einstellungen/netzeinstellungen.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/quandelkernecht.hpp"

#include "handwecker.hpp"
#include "pruefteile.hpp"
#include "qt_anwendung.hpp"

#include <quandel.h>

#include <QComboBox>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

using namespace telvarin::kern;

namespace {

// How often the model's log holds text, after pumping events for up to five seconds until it
// holds it at least n times.
long warteAufZeile(const Sitzungsmodell& modell, const QString& text, long n = 1) {
  const auto zaehlen = [&] {
    const auto& p = modell.protokollbuch().protokoll();
    return std::count_if(p.begin(), p.end(), [&](const auto& z) { return z.text.contains(text); });
  };
  laufenBis([&] { return zaehlen() >= n; }, std::chrono::seconds(5));
  return zaehlen();
}

TEST(Freigabewechsel, DieEinstellungenStartenDasWartenDesKernsMitDerNeuenArtNeu) {
  qtAnwendung();
  QTemporaryDir ordner;
  const QByteArray datei = ordner.filePath(QStringLiteral("zugang.json")).toUtf8();
  ASSERT_EQ(quandel_zugangsdatei_schreiben(datei.constData(), "ein festes Passwort"), 0);
  ::setenv("QUANDEL_ZUGANG_DATEI", datei.constData(), 1);

  const int lauscher = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lauscher, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lauscher, 8), 0);
  socklen_t len = sizeof a;
  getsockname(lauscher, reinterpret_cast<sockaddr*>(&a), &len);

  auto t = pruefteile(ordner, std::make_shared<Handwecker>());
  t.kern = std::make_unique<QuandelKernEcht>();
  t.netz.vermittlung = QStringLiteral("ws://127.0.0.1:%1/ws").arg(ntohs(a.sin_port));
  auto ablage = t.ablage;
  Sitzungsmodell modell(std::move(t));
  modell.rolleWaehlen(Sitzungsrolle::host);
  modell.wartenBeginnen();
  ASSERT_EQ(warteAufZeile(modell, QStringLiteral("ZUGANG bereit modus=begleitet annahmen=1")), 1);
  ASSERT_EQ(warteAufZeile(modell, QStringLiteral("ZUGANG einmalcode=")), 1);
  const QString alterCode = modell.zugangsteil().sitzungspasswort();
  ASSERT_EQ(alterCode.size(), 8);

  Aktualisierungsmodell aktualisierung(std::make_unique<StummerRand>(), ablage);
  telvarin::ansichten::NetzEinstellungenAnsicht form(modell, aktualisierung);
  struct Fall {
    Zugangsart art;
    QString modus;
    bool mitCode;
  };
  for (const auto& f : {Fall{Zugangsart::festesPasswort, QStringLiteral("unbeaufsichtigt"), false},
                        Fall{Zugangsart::beides, QStringLiteral("beides"), true}}) {
    SCOPED_TRACE(f.modus.toStdString());
    auto* wahl = form.findChild<QComboBox*>(QStringLiteral("zugangsartFreigabe"));
    ASSERT_NE(wahl, nullptr);
    const int i = wahl->findData(rohwert(f.art));
    wahl->setCurrentIndex(i);
    emit wahl->activated(i);
    // The model's kind and the core's wait agree; a new kind comes with a new session password,
    // made by the core: whoever was told the old one is not let in by it.
    EXPECT_EQ(modell.zugangsteil().freigabeart(), f.art);
    EXPECT_EQ(warteAufZeile(modell, QStringLiteral("ZUGANG bereit modus=") + f.modus + QStringLiteral(" annahmen=1")),
              1);
    EXPECT_TRUE(modell.werte().lauf().kernLaeuft);
    if (f.mitCode) {
      EXPECT_EQ(warteAufZeile(modell, QStringLiteral("ZUGANG einmalcode="), 2), 2);
      EXPECT_EQ(modell.zugangsteil().sitzungspasswort().size(), 8);
      EXPECT_NE(modell.zugangsteil().sitzungspasswort(), alterCode);
      EXPECT_EQ(warteAufZeile(modell, QStringLiteral("uebernommen=nein"), 2), 2);
    } else {
      EXPECT_TRUE(modell.sitzungspasswortWennGueltig().isEmpty());
    }
  }
  modell.trennen();
  ::close(lauscher);
  ::unsetenv("QUANDEL_ZUGANG_DATEI");
}

}  // namespace
