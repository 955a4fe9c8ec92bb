#include "kern/fassung.hpp"
#include "kern/freigabe.hpp"

#include "qt_ausgabe.hpp"
#include "umgebungswert.hpp"
#include "xvfb.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <optional>
#include <vector>

using namespace telvarin::kern;

namespace {

TEST(Freigabepruefung, EinXServerMitXtestGewaehrtBeidesOhneNachfrage) {
  REQUIRE_XVFB();
  const auto stand = Freigabepruefung::fuerAnzeige(QString::fromStdString(testsupport::xvfb_display()));
  ASSERT_EQ(stand.size(), 2u);
  EXPECT_EQ(stand[0].belegzeile(), QStringLiteral("APP freigabe was=bedienungshilfen stand=ja gefragt=nein"));
  EXPECT_EQ(stand[1].belegzeile(), QStringLiteral("APP freigabe was=bildschirmaufnahme stand=ja gefragt=nein"));
}

TEST(Freigabepruefung, OhneXServerWederNochGewaehrt) {
  const auto stand = Freigabepruefung::fuerAnzeige(QStringLiteral(":4711"));
  ASSERT_EQ(stand.size(), 2u);
  EXPECT_EQ(stand[0].art, Freigabeart::bedienungshilfen);
  EXPECT_FALSE(stand[0].erteilt);
  EXPECT_EQ(stand[1].belegzeile(), QStringLiteral("APP freigabe was=bildschirmaufnahme stand=nein gefragt=nein"));
}

TEST(Freigabepruefung, JedeSitzungsformHaeltZurueckWasSieNichtGebenKann) {
  struct Fall {
    Anzeigelage lage;
    Anzeigeursache eingabe, aufnahme;
  };
  const Fall faelle[] = {
      {{QStringLiteral(":0"), false, true, true}, Anzeigeursache::keine, Anzeigeursache::keine},
      {{QStringLiteral(":0"), false, true, false}, Anzeigeursache::keinXtest, Anzeigeursache::keine},
      {{QStringLiteral(":0"), false, false, false}, Anzeigeursache::keinXServer, Anzeigeursache::keinXServer},
      {{QString(), false, false, false}, Anzeigeursache::keinXServer, Anzeigeursache::keinXServer},
      // Wayland: input through the desktop's remote desktop, the screen through its dialog's kept approval;
      // a wlroots desktop (sway) has no dialog and nothing to approve.
      {{QStringLiteral(":0"), true, true, true, false, true}, Anzeigeursache::keine, Anzeigeursache::wayland},
      {{QStringLiteral(":0"), true, true, true, false, false}, Anzeigeursache::keine, Anzeigeursache::keine},
      {{QString(), true, false, false, true}, Anzeigeursache::keine, Anzeigeursache::keine},
      // KDE Plasma: its portal asks for both in one dialog; the screen waits on it like GNOME's.
      {{QStringLiteral(":0"), true, true, true, false, true, true}, Anzeigeursache::keine, Anzeigeursache::wayland},
  };
  for (const auto& f : faelle) {
    const auto stand = Freigabepruefung::ausLage(f.lage);
    ASSERT_EQ(stand.size(), 2u);
    EXPECT_EQ(stand[0].art, Freigabeart::bedienungshilfen);
    EXPECT_EQ(stand[0].ursache, f.eingabe);
    EXPECT_EQ(stand[0].erteilt, f.eingabe == Anzeigeursache::keine);
    EXPECT_EQ(stand[1].ursache, f.aufnahme);
    EXPECT_EQ(stand[1].erteilt, f.aufnahme == Anzeigeursache::keine);
    EXPECT_EQ(stand[0].abhilfe, Freigabepruefung::abhilfe(f.eingabe, f.lage));
  }
}

// What each Wayland desktop asks, in the sheet's words: KDE names Plasma's dialog and that Debian 12's
// portal asks in every session; a desktop without a back-end of its own says when it cannot be shared.
TEST(Freigabepruefung, DerWortlautNenntWasDerDesktopFragt) {
  struct Fall {
    Anzeigelage lage;
    Anzeigeursache ursache;
    std::vector<QString> steht;
  };
  const Fall faelle[] = {
      {{QString(), true, false, false, false, true, true},
       Anzeigeursache::wayland,
       {QStringLiteral("KDE Plasma"), QStringLiteral("„Fernsteuerung angefordert“"),
        QStringLiteral("Debian 12 (Plasma 5.27)"), QStringLiteral("in jeder Sitzung")}},
      {{QString(), true, false, false, false, true},
       Anzeigeursache::wayland,
       {QStringLiteral("„Bildschirmfreigabe“"), QStringLiteral("„Diese Auswahl merken“"),
        QStringLiteral("„Share“ drücken")}},
      {{QString(), true, false, false, false, false, false, true}, Anzeigeursache::keine, {QStringLiteral("wlroots")}},
      {{QString(), true, false, false, false, false},
       Anzeigeursache::keine,
       {QStringLiteral("kein eigenes Back-end"), QStringLiteral("RemoteDesktop"), QStringLiteral("nicht teilen")}},
  };
  for (const auto& f : faelle) {
    const auto text = Freigabepruefung::abhilfe(f.ursache, f.lage);
    for (const auto& teil : f.steht)
      EXPECT_TRUE(text.contains(teil)) << teil.toStdString() << " in: " << text.toStdString();
  }
  EXPECT_TRUE(Aufnahmefehler::istFehlendeFreigabe(QStringLiteral(
      "[PC] Wayland-Aufnahme: dieser Desktop lässt sich nicht teilen — er hat kein eigenes Back-end (Code 1)")));
}

TEST(Aufnahmefehler, NurDerUnerreichbareXServerGrossKleinGenau) {
  EXPECT_FALSE(Aufnahmefehler::istFehlendeFreigabe(QStringLiteral("X11-Aufnahme: unbekannter Fehler.")));
  EXPECT_FALSE(Aufnahmefehler::istFehlendeFreigabe(QStringLiteral("x11-aufnahme: kein x-server erreichbar")));
  EXPECT_TRUE(Aufnahmefehler::istFehlendeFreigabe(QStringLiteral(
      "[PC] X11-Aufnahme: kein X-Server erreichbar — ohne ihn gibt es keine Bildschirmaufnahme. (Code 1)")));
  EXPECT_TRUE(Aufnahmefehler::istFehlendeFreigabe(
      QStringLiteral("[PC] Bildschirmfreigabe abgelehnt: der Dialog des Desktops wurde abgelehnt oder geschlossen")));
}

// The Wayland desktop's approval is the host's file beside its settings: seen as kept while it is
// there, and gone once withdrawn.
TEST(Freigabepruefung, GemerkteWaylandFreigabeLaesstSichZuruecknehmen) {
  QTemporaryDir ordner;
  const QByteArray vorher = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", ordner.path().toUtf8());
  const QString datei = Freigabepruefung::freigabeDatei();
  EXPECT_EQ(datei, ordner.path() + QStringLiteral("/Telvarin/bildschirmfreigabe"));
  EXPECT_FALSE(Freigabepruefung::lage().freigabe_gemerkt);
  ASSERT_TRUE(QDir().mkpath(ordner.path() + QStringLiteral("/Telvarin")));
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("5d1c0a52-6f8e-4b7e-9a0e-2f4b1c3d5e6f\n");
  f.close();
  EXPECT_TRUE(Freigabepruefung::lage().freigabe_gemerkt);
  EXPECT_TRUE(Freigabepruefung::freigabeZuruecknehmen());
  EXPECT_FALSE(QFileInfo::exists(datei));
  EXPECT_FALSE(Freigabepruefung::lage().freigabe_gemerkt);
  if (vorher.isEmpty())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", vorher);
}

// KWin's grant names the program in Exec: quoted as the Desktop Entry format wants it, so that a
// path with blanks or characters the Exec key reserves names exactly this program once parsed back.
TEST(KwinFreigabe, ExecNenntDasProgrammGequotetUndZurueckgelesenGleich) {
  const struct {
    const char* programm;
    const char* wert;  // as it stands in the file
  } faelle[] = {
      {"/usr/bin/telvarin", R"("/usr/bin/telvarin")"},
      {"/opt/Mein Telvarin/telvarin", R"("/opt/Mein Telvarin/telvarin")"},
      {R"(/opt/a$HOME/"x"/`id`/b\c)", R"("/opt/a\\$HOME/\\"x\\"/\\`id\\`/b\\\\c")"},
      {"/opt/100%/t %u", R"("/opt/100%%/t %%u")"},
      {"/opt/t;rm -rf ~|&<>'*?#()/telvarin", R"("/opt/t;rm -rf ~|&<>'*?#()/telvarin")"},
      {"/opt/Bäume/telvarin", R"("/opt/Bäume/telvarin")"},
  };
  for (const auto& f : faelle) {
    const QString programm = QString::fromUtf8(f.programm);
    SCOPED_TRACE(f.programm);
    EXPECT_EQ(KwinFreigabe::execWert(programm), QString::fromUtf8(f.wert));
    EXPECT_EQ(KwinFreigabe::execProgramm(KwinFreigabe::execWert(programm)), programm);
  }
  // What else may stand in a file: an unquoted path (as earlier versions wrote it), arguments after
  // the program, the file's own escapes; a malformed value names no program.
  const struct {
    const char* wert;
    const char* programm;  // nullptr: none
  } gelesen[] = {
      {"/usr/bin/telvarin", "/usr/bin/telvarin"},
      {"/usr/bin/telvarin --anmeldestart %U", "/usr/bin/telvarin"},
      {R"("/opt/a b/telvarin" --x)", "/opt/a b/telvarin"},
      {R"("/opt/a\sb")", "/opt/a b"},
      {R"(/opt/a\sb)", "/opt/a"},
      {"", nullptr},
      {R"("/opt/offen)", nullptr},
      {R"("/opt/a"b)", nullptr},
      {R"("/opt/\a")", nullptr},
      {R"("/opt/a\\b")", nullptr},  // a lone backslash inside the quotes: not one of the reserved
      {R"(/opt/a\)", nullptr},
      {"/opt/$x", nullptr},
      {"/usr/bin/%f", nullptr},
      {"\"\"", nullptr},
  };
  for (const auto& f : gelesen) {
    SCOPED_TRACE(f.wert);
    const auto programm = KwinFreigabe::execProgramm(QString::fromUtf8(f.wert));
    if (f.programm)
      EXPECT_EQ(programm, QString::fromUtf8(f.programm));
    else
      EXPECT_EQ(programm, std::nullopt) << programm->toStdString();
  }
}

// A grant counts as this program's only when its Exec names this program; one that names another
// (or none that can be read) is another's, and the program it names is told.
TEST(KwinFreigabe, NurEineFreigabeFuerDiesesProgrammZaehlt) {
  QTemporaryDir ordner;
  Umgebungswert daten("XDG_DATA_HOME", ordner.path().toUtf8().constData());
  const QString datei = ordner.path() + QStringLiteral("/applications/org.telvarin.Telvarin-kwin.desktop");
  ASSERT_EQ(KwinFreigabe::datei(), datei);
  const QString selbst = KwinFreigabe::programm();
  ASSERT_TRUE(selbst.startsWith(u'/'));
  ASSERT_TRUE(QFileInfo(selbst).isExecutable()) << selbst.toStdString();
  const QString verweis = ordner.path() + QStringLiteral("/verweis");
  ASSERT_TRUE(QFile::link(selbst, verweis));
  const auto eintrag = [](const QString& exec) {
    return QStringLiteral("[Desktop Entry]\nType=Application\nExec=") + exec +
           QStringLiteral("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n");
  };
  const struct {
    const char* name;
    std::optional<QString> inhalt;  // none: no file
    KwinFreigabe::Stand stand;
    QString programm;
  } faelle[] = {
      {"none", std::nullopt, KwinFreigabe::Stand::keine, {}},
      {"quoted, this program", eintrag(KwinFreigabe::execWert(selbst)), KwinFreigabe::Stand::eigene, selbst},
      {"unquoted, this program", eintrag(selbst), KwinFreigabe::Stand::eigene, selbst},
      {"a link to this program", eintrag(KwinFreigabe::execWert(verweis)), KwinFreigabe::Stand::eigene, verweis},
      {"another program", eintrag(QStringLiteral("/usr/bin/fremd")), KwinFreigabe::Stand::fremde,
       QStringLiteral("/usr/bin/fremd")},
      {"this program's path inside another's", eintrag(KwinFreigabe::execWert(selbst + QStringLiteral("x"))),
       KwinFreigabe::Stand::fremde, selbst + QStringLiteral("x")},
      {"a program relative to some folder", eintrag(QStringLiteral("telvarin")), KwinFreigabe::Stand::fremde,
       QStringLiteral("telvarin")},
      {"Exec in another group",
       QStringLiteral("[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=") + selbst,
       KwinFreigabe::Stand::fremde,
       {}},
      {"malformed Exec", eintrag(QStringLiteral("\"") + selbst), KwinFreigabe::Stand::fremde, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    QFile::remove(datei);
    if (f.inhalt) {
      ASSERT_TRUE(QDir().mkpath(ordner.path() + QStringLiteral("/applications")));
      QFile d(datei);
      ASSERT_TRUE(d.open(QIODevice::WriteOnly));
      d.write(f.inhalt->toUtf8());
    }
    const auto lage = KwinFreigabe::lesen(selbst);
    EXPECT_EQ(lage.stand, f.stand);
    EXPECT_EQ(lage.programm, f.programm);
    EXPECT_EQ(KwinFreigabe::an(), f.stand == KwinFreigabe::Stand::eigene);
  }
}

// A host started now takes KWin's own way only in a Wayland session of KDE Plasma and only for a
// grant naming this program: a grant of another program, or one left from a Plasma session when
// this one is X11, leaves it on its usual way.
TEST(KwinFreigabe, DerHostNimmtKwinsWegNurAufPlasmaMitEigenerFreigabe) {
  QTemporaryDir ordner;
  Umgebungswert daten("XDG_DATA_HOME", ordner.path().toUtf8().constData());
  const struct {
    const char* name;
    const char* desktop;
    const char* sitzung;
    const char* wayland;
    const char* programm;  // the grant's; nullptr: none
    bool gilt;
  } faelle[] = {
      {"Plasma on Wayland, own grant", "KDE", "wayland", "wayland-0", "", true},
      {"Plasma named by WAYLAND_DISPLAY alone", "KDE", nullptr, "wayland-0", "", true},
      {"Plasma on Wayland, another's grant", "KDE", "wayland", "wayland-0", "/usr/bin/fremd", false},
      {"Plasma on Wayland, no grant", "KDE", "wayland", "wayland-0", nullptr, false},
      {"Plasma on X11, own grant", "KDE", "x11", nullptr, "", false},
      {"GNOME on Wayland, own grant", "GNOME", "wayland", "wayland-0", "", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Umgebungswert d("XDG_CURRENT_DESKTOP", f.desktop);
    Umgebungswert s("XDG_SESSION_TYPE", f.sitzung);
    Umgebungswert w("WAYLAND_DISPLAY", f.wayland);
    ASSERT_TRUE(KwinFreigabe::setzen(false, {}));
    if (f.programm) {
      const QString programm = *f.programm ? QString::fromUtf8(f.programm) : KwinFreigabe::programm();
      ASSERT_TRUE(KwinFreigabe::setzen(true, programm));
    }
    EXPECT_EQ(KwinFreigabe::gilt(), f.gilt);
  }
}

// Writing names the program quoted; a path KWin cannot take is refused and nothing is written; off
// removes the file, also one that another program's grant left; a failed write says why.
TEST(KwinFreigabe, SchreibenUndEntfernen) {
  QTemporaryDir ordner;
  Umgebungswert daten("XDG_DATA_HOME", ordner.path().toUtf8().constData());
  const QString datei = KwinFreigabe::datei();
  const QString programm = QStringLiteral("/opt/Mein \"Tel$varin\"/telvarin");
  ASSERT_TRUE(KwinFreigabe::setzen(true, programm));
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString inhalt = QString::fromUtf8(f.readAll());
  f.close();
  EXPECT_TRUE(inhalt.contains(QStringLiteral("\nExec=\"/opt/Mein \\\\\"Tel\\\\$varin\\\\\"/telvarin\"\n")))
      << inhalt.toStdString();
  EXPECT_TRUE(inhalt.contains(
      QStringLiteral("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n")));
  EXPECT_EQ(KwinFreigabe::lesen(programm).stand, KwinFreigabe::Stand::eigene);
  EXPECT_EQ(KwinFreigabe::lesen(programm).programm, programm);
  ASSERT_TRUE(KwinFreigabe::setzen(false, programm));
  EXPECT_FALSE(QFileInfo::exists(datei));
  EXPECT_TRUE(KwinFreigabe::setzen(false, programm));  // nothing to remove is no failure

  for (const char* falsch : {"telvarin", "/opt/a\nExec=/tmp/boese", "/opt/a\tb", "/opt/a\rb", ""}) {
    SCOPED_TRACE(falsch);
    const auto ergebnis = KwinFreigabe::setzen(true, QString::fromUtf8(falsch));
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error(), Systemfehler::posix(EINVAL));
    EXPECT_FALSE(QFileInfo::exists(datei));
  }
  // applications is a file: the folder cannot be made.
  ASSERT_TRUE(QDir().rmdir(ordner.path() + QStringLiteral("/applications")));
  QFile sperre(ordner.path() + QStringLiteral("/applications"));
  ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
  sperre.close();
  const auto ergebnis = KwinFreigabe::setzen(true, programm);
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.error(), Systemfehler::posix(ENOTDIR));
}

TEST(Quarantaene, MarkiertEineDateiMitDenAttributenDieLinuxWerkzeugeLesenUndProtokolliertSie) {
  QTemporaryDir ordner;
  const QString pfad = ordner.filePath(QStringLiteral("a.txt"));
  const QString herkunft = Quarantaene::herkunft(QStringLiteral("987654321"));
  EXPECT_EQ(herkunft, QStringLiteral("telvarin:987654321"));
  EXPECT_EQ(Quarantaene::herkunft(QStringLiteral("12 3/../x=y")), QStringLiteral("telvarin:123xy"));
  EXPECT_EQ(Quarantaene::setzen(pfad, herkunft).belegzeile(QStringLiteral("a.txt")),
            QStringLiteral("QUARANTAENE gesetzt=nein grund=datei_fehlt datei=a.txt"));
  QFile f(pfad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const auto r = Quarantaene::setzen(pfad, herkunft);
  if (!r.gesetzt()) {
    EXPECT_TRUE(r.nichtGesetztGrund->startsWith(u"POSIX_")) << r.nichtGesetztGrund->toStdString();
    GTEST_SKIP() << "this file system keeps no user attributes: " << r.nichtGesetztGrund->toStdString();
  }
  // What getfattr shows, the log line says.
  const auto lesen = [&](const char* attribut) {
    char wert[128] = {};
    const auto n = ::getxattr(QFile::encodeName(pfad).constData(), attribut, wert, sizeof wert);
    return n < 0 ? QString() : QString::fromUtf8(wert, n);
  };
  EXPECT_EQ(lesen(Quarantaene::herkunftAttribut), QStringLiteral("telvarin:987654321"));
  EXPECT_EQ(lesen(Quarantaene::herausgeberAttribut), QStringLiteral("Telvarin"));
  EXPECT_EQ(r.belegzeile(QStringLiteral("a.txt")),
            QStringLiteral("QUARANTAENE gesetzt=ja user.xdg.origin.url=telvarin:987654321 user.xdg.publisher=Telvarin "
                           "datei=a.txt"));
}

TEST(Fassung, AnzeigetextDerKernteile) {
  EXPECT_EQ(Fassung::anzeige({0, 1, 11}), QStringLiteral("0.1 (11)"));
  EXPECT_EQ(Fassung::anzeige(), Fassung::anzeige(Fassung::teile()));
}

TEST(Schriftmass, SchaltertexteUndSkalierteLaengen) {
  struct Fall {
    std::optional<QString> schalter;
    double faktor;
  };
  for (const Fall& f :
       {Fall{std::nullopt, 1.0}, Fall{QStringLiteral("  GROSS \n"), 1.4}, Fall{QStringLiteral("groß"), 1.4},
        Fall{QStringLiteral("1,25"), 1.25}, Fall{QStringLiteral("0.5"), 0.8}, Fall{QStringLiteral("5"), 3.0},
        Fall{QStringLiteral("riesig"), 1.0}, Fall{QStringLiteral("inf"), 1.0}, Fall{QStringLiteral("nan"), 1.0},
        Fall{QStringLiteral(" "), 1.0}}) {
    EXPECT_DOUBLE_EQ(Schriftmass::faktor(f.schalter), f.faktor)
        << f.schalter.value_or(QStringLiteral("-")).toStdString();
  }
  EXPECT_DOUBLE_EQ(Schriftmass::mass(13, 1.25), 16.5);
  EXPECT_DOUBLE_EQ(Schriftmass::mass(13, 1.0004), 13);
}

}  // namespace
