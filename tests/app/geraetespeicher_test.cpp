/*
 * Runs the device store against real files in a temporary directory of each test's own and
 * compares its list, its message lines and the exact bytes on disk. The fixture writes and reads
 * the JSON past the store, while a fake account source gives a fixed answer and notes what it was
 * asked, which shows whether a first fill was tried. Loading and first fill are expected to be
 * over once a store is constructed, so a test places its file first and builds a second store to
 * play a restart.
 */
#include "kern/geraetespeicher.hpp"

#include "qt_ausgabe.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace telvarin::kern {
namespace {

using namespace std::chrono;

// A whole second in March 2026, UTC, at noon unless told otherwise: um(4, 5) is
// 2026-03-04T05:00:00Z.
sys_seconds um(int tag, int stunde = 12) { return sys_days(year(2026) / March / tag) + hours(stunde); }

// Gives the same answer whatever service is asked for. Tests hold it by shared_ptr, so they can
// still look into it after a store has taken its own share.
class Konten : public Kontenquelle {
 public:
  explicit Konten(Antwort a) : antwort_(std::move(a)) {}
  Antwort konten(const QString& dienst) override {
    gefragt.append(dienst);
    return antwort_;
  }
  // The service names in the order they were asked; empty means no store turned to the source.
  QStringList gefragt;

 private:
  Antwort antwort_;
};

// GoogleTest builds a new fixture object for each test, so no file left by one test can steer the
// loading in another.
class Geraetedatei : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ordner_.isValid()); }

  // Two directory levels that QTemporaryDir does not make: unless a test creates them first,
  // saving has to.
  QString pfad() const { return ordner_.filePath("sub/dir/geraete.json"); }

  // A failed ASSERT leaves only this helper, not the calling test. The file is closed when f goes
  // out of scope, so the content is on disk before a store is built.
  void schreiben(const QByteArray& inhalt) {
    ASSERT_TRUE(QDir().mkpath(ordner_.filePath("sub/dir")));
    QFile f(pfad());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
  }

  // A missing file and an empty one look the same here; tests that care about the difference ask
  // QFile::exists.
  QByteArray lesen() const {
    QFile f(pfad());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Permission bits including the set-id and sticky ones. A path that cannot be examined gives 0,
  // which fails a comparison with 0600 or 0700.
  static unsigned modus(const QString& p) {
    struct stat st {};
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // Each call makes a new store on the same path, so a second call shows what the next start would
  // load. Without an argument the store has no source to fill itself from.
  Geraetespeicher speicher(std::shared_ptr<Kontenquelle> quelle = nullptr) {
    return Geraetespeicher(pfad(), std::move(quelle), QStringLiteral("org.telvarin.Telvarin.zugang"));
  }

  QTemporaryDir ordner_;
};

TEST_F(Geraetedatei, SichertSortierteSchluesselEingeruecktNurFuerDenBesitzer) {
  auto s = speicher();
  EXPECT_EQ(s.meldungen(), QStringList{"APP geraetespeicher startbefuellung=nein grund=keine_quelle"});
  // The number loses its spaces, and 05:06:07.900 is stored as 05:06:07: fractions are cut, not
  // rounded up.
  s.verbindungGeglueckt(QStringLiteral("123 456 789"), Sitzungsrolle::host, Zugangsart::beides,
                        system_clock::time_point(um(4, 5) + minutes(6) + seconds(7) + milliseconds(900)));
  s.verbindungGeglueckt(QStringLiteral("555000111"), Sitzungsrolle::viewer, Zugangsart::einmalcode,
                        system_clock::time_point(um(1)));
  s.umbenennen(QStringLiteral("555000111"), QStringLiteral("  Büro \n"));
  // Compared byte for byte, so indentation, key order and the missing final newline are all fixed.
  // The entry of 4 March stands before that of 1 March, an empty name is still written, and no
  // "typ" member appears for a device without a label.
  EXPECT_EQ(lesen(), QByteArray(R"({
  "geraete": [
    {
      "name": "",
      "rolle": "host",
      "zielId": "123456789",
      "zugangsart": "beides",
      "zuletztVerbunden": "2026-03-04T05:06:07Z"
    },
    {
      "name": "Büro",
      "rolle": "viewer",
      "zielId": "555000111",
      "zugangsart": "einmalcode",
      "zuletztVerbunden": "2026-03-01T12:00:00Z"
    }
  ],
  "version": 1
})"));
  // Both directories were created by the save, so the outer one must be closed to others as well,
  // not just the one holding the file.
  EXPECT_EQ(modus(pfad()), 0600u);
  EXPECT_EQ(modus(ordner_.filePath("sub/dir")), 0700u);
  EXPECT_EQ(modus(ordner_.filePath("sub")), 0700u);
  // Hidden files are listed too: a helper file left over from writing would show up here.
  EXPECT_EQ(QDir(ordner_.filePath("sub/dir")).entryList(QDir::Files | QDir::Hidden), QStringList{"geraete.json"});
  // The same bytes come back as the same list.
  auto wieder = speicher();
  EXPECT_EQ(wieder.geraete(), s.geraete());
  EXPECT_TRUE(wieder.meldungen().isEmpty());
  // Loading and encoding again must not alter a byte, or a mere restart could change the file.
  EXPECT_EQ(Geraetespeicher::kodieren(wieder.geraete()), lesen());
}

TEST_F(Geraetedatei, EinVorhandenerOrdnerWirdNurFuerDenBesitzer) {
  ASSERT_TRUE(QDir().mkpath(ordner_.filePath("sub/dir")));
  // Set explicitly because the mode mkpath leaves depends on the process's umask; the save must
  // then narrow 0755 to 0700.
  ASSERT_EQ(::chmod(QFile::encodeName(ordner_.filePath("sub/dir")).constData(), 0755), 0);
  auto s = speicher();
  s.verbindungGeglueckt("111222333", Sitzungsrolle::viewer, Zugangsart::festesPasswort, system_clock::now());
  EXPECT_EQ(modus(ordner_.filePath("sub/dir")), 0700u);
}

TEST_F(Geraetedatei, LesenIstNachsichtigBeiWahlweisenFeldern) {
  // The wrong type for the name gives an empty name, an unknown or null role becomes viewer, a
  // missing access kind becomes the fixed password, and labels are trimmed, a blank one counting
  // as none. An entry whose number is blank is dropped without spoiling the rest, so three entries
  // give two.
  schreiben(R"({"version": 1, "geraete": [
      {"zielId": "111 222 333", "name": 7, "rolle": "kaiser", "typ": "  laptop\n", "extra": [1],
       "zuletztVerbunden": "2026-03-04T05:06:07.5Z"},
      {"zielId": "444555666", "rolle": null, "zugangsart": "einmalcode", "typ": " ",
       "zuletztVerbunden": "2026-03-02T10:00:00Z"},
      {"zielId": "  "}
    ], "mehr": true})");
  auto s = speicher();
  ASSERT_EQ(s.geraete().size(), 2u);
  // Second in the file but first in the list: an entry with a date goes before one without.
  EXPECT_EQ(s.geraete()[0],
            (Geraeteeintrag{"444555666", "", Sitzungsrolle::viewer, Zugangsart::einmalcode, um(2, 10), std::nullopt}));
  // Its date carries half a second, a form the store does not accept, so the entry counts as
  // undated instead of being refused.
  EXPECT_EQ(s.geraete()[1], (Geraeteeintrag{"111222333", "", Sitzungsrolle::viewer, Zugangsart::festesPasswort,
                                            std::nullopt, QStringLiteral("laptop")}));
  EXPECT_TRUE(s.meldungen().isEmpty());
  // Saving writes back the known members only, the label between role and number.
  s.verbindungGeglueckt("444555666", Sitzungsrolle::host, Zugangsart::einmalcode, system_clock::time_point(um(5)));
  // The expected piece runs on to the bracket that closes the list, so it also proves that the
  // undated entry comes last and is written without a date member.
  EXPECT_TRUE(lesen().contains(R"(
    {
      "name": "",
      "rolle": "viewer",
      "typ": "laptop",
      "zielId": "111222333",
      "zugangsart": "fest"
    }
  ],)"))
      << lesen().toStdString();
}

TEST_F(Geraetedatei, EineNeuereFassungWirdNieUeberschrieben) {
  const QByteArray neuer = R"({"version": 2, "geraete": [{"id": "anders"}]})";
  schreiben(neuer);
  // The source has an account to offer, so an untouched question list proves that the newer file
  // alone held back the first fill.
  auto quelle = std::make_shared<Konten>(Kontenquelle::Antwort{{"123456789"}, 0});
  auto s = speicher(quelle);
  EXPECT_TRUE(s.zuNeu());
  EXPECT_TRUE(s.geraete().empty());
  EXPECT_EQ(s.meldungen(), QStringList{"APP geraetespeicher version=2 zu neu"});
  EXPECT_TRUE(quelle->gefragt.isEmpty());
  // The session can still use the new entry in memory, but the bytes of the newer version must
  // survive.
  s.verbindungGeglueckt("123456789", Sitzungsrolle::viewer, Zugangsart::einmalcode, system_clock::now());
  EXPECT_EQ(s.geraete().size(), 1u);
  EXPECT_EQ(lesen(), neuer);
}

TEST_F(Geraetedatei, EineUnlesbareDateiBleibtUndWirdNichtGefuellt) {
  // These break the frame of the file, not an optional member: version and list must be there in
  // the right type, and each entry needs its number as a string. One entry without it makes the
  // whole file unreadable, whereas a blank number only costs that entry.
  const struct {
    const char* inhalt;
  } faelle[] = {
      {"kein json"},
      {R"({"version": 1, "geraete": [{"name": "ohne Nummer"}]})"},
      {R"({"version": 1})"},
      {R"({"geraete": []})"},
      {R"({"version": "1", "geraete": []})"},
      {R"({"version": 1, "geraete": [{"zielId": 5}]})"},
      {R"([1])"},
  };
  for (const auto& f : faelle) {
    // Opening for writing truncates, so each case fully replaces the one before.
    schreiben(f.inhalt);
    auto quelle = std::make_shared<Konten>(Kontenquelle::Antwort{{"123456789"}, 0});
    auto s = speicher(quelle);
    EXPECT_EQ(s.meldungen(), QStringList{"APP geraetespeicher unlesbar grund=json"}) << f.inhalt;
    EXPECT_TRUE(s.geraete().empty());
    EXPECT_TRUE(quelle->gefragt.isEmpty());
    // A change after a failed load must not be saved, or it would wipe content someone may still
    // rescue by hand.
    s.verbindungGeglueckt("123456789", Sitzungsrolle::viewer, Zugangsart::einmalcode, system_clock::now());
    EXPECT_EQ(lesen(), QByteArray(f.inhalt)) << f.inhalt;
  }
}

TEST_F(Geraetedatei, AlteUndNullfassungenWerdenGelesenUndDoppelteZusammengefuehrt) {
  // Both spellings mean 123456789. The first entry is dated and beats the undated second, so the
  // role stays viewer although the second says host.
  schreiben(R"({"version": 0, "geraete": [
      {"zielId": "123456789", "name": "Mac", "zuletztVerbunden": "2026-03-03T12:00:00Z", "zugangsart": "beides"},
      {"zielId": "123 456 789", "rolle": "host"}]})");
  auto s = speicher();
  ASSERT_EQ(s.geraete().size(), 1u);
  EXPECT_EQ(s.geraete()[0],
            (Geraeteeintrag{"123456789", "Mac", Sitzungsrolle::viewer, Zugangsart::beides, um(3), std::nullopt}));
}

TEST(Geraetespeicher, ZusammenfuehrenBehaeltDenNeuerenEintragAnDerErstenStelle) {
  // Access kind and label are the same throughout, so a case differs only in number, name, date
  // and role.
  const auto e = [](const char* id, const char* name, std::optional<sys_seconds> datum, Sitzungsrolle r) {
    return Geraeteeintrag{id, name, r, Zugangsart::festesPasswort, datum, std::nullopt};
  };
  using enum Sitzungsrolle;
  // A dated entry beats an undated one even when it comes later, and a winner with a name of its
  // own keeps it: "neu" is not replaced by "alt". In the last case a space and a zero-width space
  // around "1" do not make a different number, and entries whose number is empty after cleaning
  // disappear.
  const struct {
    std::vector<Geraeteeintrag> ein;
    std::vector<Geraeteeintrag> aus;
  } faelle[] = {
      // Two undated entries: the later wins and takes the earlier name when its own is empty.
      {{e("1", "alt", {}, viewer), e("2", "", {}, viewer), e("1", "", {}, host)},
       {e("1", "alt", {}, host), e("2", "", {}, viewer)}},
      {{e("1", "alt", {}, viewer), e("1", "neu", {}, host)}, {e("1", "neu", {}, host)}},
      // An older later entry loses but lends its name to a nameless winner.
      {{e("1", "", um(5), viewer), e("1", "Name", um(4), host)}, {e("1", "Name", um(5), viewer)}},
      {{e("1", "", {}, viewer), e("1", "x", um(4), host)}, {e("1", "x", um(4), host)}},
      {{e(" 1\u200b", "", {}, viewer), e("", "leer", {}, viewer), e("\n", "leer", {}, viewer)},
       {e("1", "", {}, viewer)}},
  };
  for (const auto& f : faelle) EXPECT_EQ(Geraetespeicher::zusammenfuehren(f.ein), f.aus);
}

TEST_F(Geraetedatei, ReihenfolgeJuengsterZuerstDannFinderOrdnungDerNamen) {
  auto s = speicher();
  // Three devices share this time, so only their names can decide the order among them.
  const auto t = system_clock::time_point(um(4));
  s.verbindungGeglueckt("100000003", Sitzungsrolle::viewer, Zugangsart::festesPasswort, t);
  s.verbindungGeglueckt("100000001", Sitzungsrolle::viewer, Zugangsart::festesPasswort, t);
  s.verbindungGeglueckt("100000002", Sitzungsrolle::viewer, Zugangsart::festesPasswort, t);
  s.verbindungGeglueckt("100000009", Sitzungsrolle::viewer, Zugangsart::festesPasswort, t + hours(1));
  s.umbenennen("100000003", "Mac 10");
  s.umbenennen("100000001", "mac 9");
  QStringList ids;
  for (const auto& e : s.geraete()) ids << e.zielId;
  // The latest connection leads. Among the equal times the nameless device comes first, then "mac
  // 9" before "Mac 10": case is ignored and digits compare as numbers, where plain text order
  // would put "Mac 10" first.
  EXPECT_EQ(ids, (QStringList{"100000009", "100000002", "100000001", "100000003"}));
}

TEST_F(Geraetedatei, UnveraenderteListenWerdenNichtGeschrieben) {
  auto s = speicher();
  s.verbindungGeglueckt("123456789", Sitzungsrolle::viewer, Zugangsart::festesPasswort, system_clock::now());
  s.umbenennen("123456789", "Mac");
  // With the file gone, any save would bring it back, which makes an unwanted write visible.
  ASSERT_TRUE(QFile::remove(pfad()));
  s.umbenennen("123 456 789", "  Mac ");
  s.umbenennen("999999999", "Fremd");
  s.entfernen("999999999");
  EXPECT_FALSE(QFile::exists(pfad()));
  EXPECT_EQ(s.eintrag(" 123456789 ")->name, "Mac");
  s.entfernen("123 456 789");
  EXPECT_TRUE(s.geraete().empty());
  // Removing the last entry does count as a change; it writes an empty list instead of leaving no
  // file.
  EXPECT_EQ(lesen(), QByteArray("{\n  \"geraete\": [],\n  \"version\": 1\n}"));
}

TEST_F(Geraetedatei, BeobachterHoerenNurVonAenderungen) {
  auto s = speicher();
  std::vector<Geraetespeicher::Feld> gehoert;
  s.beobachten([&](Geraetespeicher::Feld f) { gehoert.push_back(f); });
  s.verbindungGeglueckt("123456789", Sitzungsrolle::viewer, Zugangsart::festesPasswort, system_clock::now());
  s.umbenennen("123456789", " ");
  s.entfernen("1");
  // Only the connection is heard: a blank name equals the empty one already there, and device 1
  // does not exist.
  EXPECT_EQ(gehoert, std::vector{Geraetespeicher::Feld::geraete});
}

TEST_F(Geraetedatei, ErstbefuellungUebernimmtDieGespeichertenKontenEinmal) {
  // The last two are one number in two spellings, so three accounts give the two entries that the
  // message counts.
  auto quelle = std::make_shared<Konten>(Kontenquelle::Antwort{{"987654321", "123 456 789", "123456789"}, 0});
  auto s = speicher(quelle);
  EXPECT_EQ(quelle->gefragt, QStringList{"org.telvarin.Telvarin.zugang"});
  EXPECT_EQ(s.meldungen(), QStringList{"APP geraetespeicher startbefuellung=ja anzahl=2"});
  ASSERT_EQ(s.geraete().size(), 2u);
  EXPECT_EQ(s.geraete()[0].zielId, "123456789");
  EXPECT_TRUE(QFile::exists(pfad()));
  // The file exists now: the next start does not ask again.
  auto wieder = speicher(quelle);
  EXPECT_EQ(quelle->gefragt.size(), 1);
  EXPECT_EQ(wieder.geraete(), s.geraete());
}

TEST_F(Geraetedatei, ErstbefuellungOhneFundSchreibtNichts) {
  // The number beside the empty account list selects the reason in the message. No case may leave
  // a file behind, since the next store would load it instead of trying the first fill.
  auto leer = std::make_shared<Konten>(Kontenquelle::Antwort{{}, -25300});
  EXPECT_EQ(speicher(leer).meldungen(), QStringList{"APP geraetespeicher startbefuellung=nein grund=keine_eintraege"});
  EXPECT_EQ(speicher(nullptr).meldungen(), QStringList{"APP geraetespeicher startbefuellung=nein grund=keine_quelle"});
  auto ohneSecretService = std::make_shared<Konten>(Kontenquelle::Antwort{{}, -25291});
  EXPECT_EQ(speicher(ohneSecretService).meldungen(),
            QStringList{"APP geraetespeicher startbefuellung=nein grund=kein_secret_service"});
  auto quelle = std::make_shared<Konten>(Kontenquelle::Antwort{{"123456789"}, 0});
  // Built directly because the fixture's helper always passes a service name; without one the
  // source must not be asked, though it has an account.
  Geraetespeicher ohneDienst(pfad(), quelle, QString());
  EXPECT_EQ(ohneDienst.meldungen(), QStringList{"APP geraetespeicher startbefuellung=nein grund=leerer_dienst"});
  EXPECT_TRUE(quelle->gefragt.isEmpty());
  EXPECT_FALSE(QFile::exists(pfad()));
}

// Sets an environment variable for the length of a scope and puts the earlier state back, so tests
// later in the same process are not affected.
class Umgebung {
 public:
  Umgebung(const char* name, const char* wert) : name_(name) {
    // Copied before the change below, because setenv and unsetenv may invalidate the pointer
    // getenv returned. No value means the variable was not set, which is different from set but
    // empty.
    if (const char* alt = std::getenv(name)) alt_ = alt;
    if (wert) {
      ::setenv(name, wert, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Umgebung() {
    if (alt_) {
      ::setenv(name_, alt_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> alt_;
};

TEST_F(Geraetedatei, DieUmgebungWaehltDieDatei) {
  auto quelle = std::make_shared<Konten>(Kontenquelle::Antwort{{"123456789"}, 0});
  {
    // Once trimmed, the value is the word that turns the file off: no file, no message, no
    // question to the source.
    Umgebung u("TELVARIN_GERAETE", " AUS \n");
    auto s = Geraetespeicher::vorgabespeicher(quelle);
    EXPECT_EQ(s.datei(), std::nullopt);
    EXPECT_TRUE(s.meldungen().isEmpty());
    EXPECT_TRUE(quelle->gefragt.isEmpty());
  }
  {
    // The encoded path is a temporary, which is enough because setenv copies it within this
    // statement. The blanks around it must not become part of the file name.
    Umgebung u("TELVARIN_GERAETE", QFile::encodeName(" " + pfad() + " ").constData());
    auto s = Geraetespeicher::vorgabespeicher(quelle);
    EXPECT_EQ(s.datei(), pfad());
    EXPECT_EQ(s.dienst(), "org.telvarin.Telvarin.zugang");
    EXPECT_EQ(s.geraete().size(), 1u);
    EXPECT_TRUE(QFile::exists(pfad()));
  }
  {
    Umgebung u("TELVARIN_GERAETE", nullptr);
    // The switch holds for the whole process, so it is turned off again below. While it is on, a
    // store without the variable gets no file and cannot touch the user's real list.
    QStandardPaths::setTestModeEnabled(true);
    EXPECT_EQ(Geraetespeicher::vorgabespeicher(quelle).datei(), std::nullopt);
    QStandardPaths::setTestModeEnabled(false);
  }
}

}  // namespace
}  // namespace telvarin::kern
