// This device's number and its key: the certificate lives beside the number in the settings folder
// (one an earlier version kept in ~/.config/telvarin is taken over), a certificate gone under a
// number in use is a new key, and the refusal says until when the relay keeps the number.
#include "kern/nummernbindung.hpp"

#include "qt_anwendung.hpp"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using telvarin::kern::Nummernbindung;
using telvarin::kern::Sitzungsrolle;

namespace {

class NummernbindungTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtAnwendung();
    ASSERT_TRUE(heim.isValid());
  }
  QString neu() const { return heim.filePath(QStringLiteral(".config/Telvarin")); }
  QString alt() const { return heim.filePath(QStringLiteral(".config/telvarin")); }
  static void schreiben(const QString& pfad, const QByteArray& inhalt) {
    QFile f(pfad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
  }
  static QByteArray lesen(const QString& pfad) {
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir heim;
  QSettings ablage{heim.filePath(QStringLiteral(".config/Telvarin/einstellungen.ini")), QSettings::IniFormat};
};

TEST_F(NummernbindungTest, ZertifikatDerAltenAblageWirdUebernommen) {
  ASSERT_TRUE(QDir().mkpath(alt()));
  schreiben(alt() + QStringLiteral("/zertifikat.pem"), "ALT-ZERTIFIKAT");
  schreiben(alt() + QStringLiteral("/bekannte.json"), "{}");
  Nummernbindung b(ablage, neu(), alt(), true);
  EXPECT_EQ(b.zertifikat(), neu() + QStringLiteral("/zertifikat.pem"));
  EXPECT_EQ(lesen(b.zertifikat()), QByteArray("ALT-ZERTIFIKAT"));
  EXPECT_EQ(lesen(b.bekannte()), QByteArray("{}"));
  // Readable by its owner only (this process's user, which Qt names twice).
  EXPECT_EQ(QFile::permissions(b.zertifikat()),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_TRUE(QFile::exists(alt() + QStringLiteral("/zertifikat.pem"))) << "an earlier version still finds it";
  EXPECT_FALSE(b.schluesselNeu());

  // One in the settings folder wins over the old one.
  schreiben(alt() + QStringLiteral("/zertifikat.pem"), "ANDERES");
  Nummernbindung wieder(ablage, neu(), alt(), true);
  EXPECT_EQ(lesen(wieder.zertifikat()), QByteArray("ALT-ZERTIFIKAT"));
}

// Whether a missing certificate makes a new key, and what the refusal then says.
TEST_F(NummernbindungTest, FehlendesZertifikatUnterBenutzterNummerIstNeuerSchluessel) {
  {
    // A device that drew its first number has no old key.
    Nummernbindung frisch(ablage, neu(), alt(), false);
    EXPECT_FALSE(frisch.schluesselNeu());
    EXPECT_TRUE(
        frisch.ablehnungstext(Sitzungsrolle::host, std::nullopt).startsWith(QStringLiteral("Die Vermittlung hält")));
    // The number worked under this key on 1 March 2027.
    frisch.bestaetigt(QDateTime(QDate(2027, 3, 1), QTime(22, 0), Qt::UTC));
  }
  // Its certificate is gone at the next start.
  Nummernbindung b(ablage, neu(), alt(), true);
  ASSERT_TRUE(b.schluesselNeu());
  ASSERT_EQ(b.altBindungBis(), QDate(2027, 5, 31));
  EXPECT_EQ(b.ablehnungstitel(), QStringLiteral("Der Schlüssel dieses Rechners ist neu"));
  EXPECT_EQ(
      b.ablehnungstext(Sitzungsrolle::host, std::nullopt),
      QStringLiteral("Sein Zertifikat fehlte und wurde neu erzeugt; die Vermittlung hält die Nummer für den alten "
                     "Schlüssel fest, bis zum 31. Mai 2027. Bis dahin kann niemand diesen Rechner unter ihr "
                     "anrufen. „Neue Nummer“ gibt ihm sofort eine andere — wer ihn anruft, braucht dann die "
                     "neue."));
  EXPECT_TRUE(b.ablehnungstext(Sitzungsrolle::viewer, std::nullopt)
                  .contains(QStringLiteral("Bis dahin kann dieser Rechner mit ihr niemanden anrufen.")));
  // The relay told when it lets the number go (in whole days): that day in place of the estimate.
  for (const auto& [frei, gesagt] :
       {std::pair{QDateTime(QDate(2027, 5, 20), QTime(14, 5, 1)), "bis zum 20. Mai 2027."},
        {QDateTime(QDate(2027, 12, 31), QTime(23, 59, 30)), "bis zum 31. Dezember 2027."}}) {
    const QString text = b.ablehnungstext(Sitzungsrolle::host, frei);
    EXPECT_TRUE(text.contains(QStringLiteral("fest, ") + QString::fromUtf8(gesagt) + QStringLiteral(" Bis dahin")))
        << text.toStdString();
  }

  // The core made the new certificate; a restart still knows the key is new (the relay still refuses).
  ASSERT_TRUE(QDir().mkpath(neu()));
  schreiben(b.zertifikat(), "NEU");
  Nummernbindung danach(ablage, neu(), alt(), true);
  EXPECT_TRUE(danach.schluesselNeu());

  // A new number: nothing is held for it.
  danach.neueNummer();
  EXPECT_FALSE(danach.schluesselNeu());
  EXPECT_FALSE(danach.altBindungBis());
}

TEST_F(NummernbindungTest, OhneBekannteLetzteAnmeldungNenntDerTextDieFrist) {
  Nummernbindung b(ablage, neu(), alt(), true);
  ASSERT_TRUE(b.schluesselNeu());
  EXPECT_FALSE(b.altBindungBis());
  EXPECT_TRUE(b.ablehnungstext(Sitzungsrolle::viewer, std::nullopt)
                  .contains(QStringLiteral("fest, bis 90 Tage nach seiner letzten Anmeldung. Bis dahin")));
}

}  // namespace
