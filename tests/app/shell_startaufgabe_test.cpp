/*
 * Follows the shell's start-up switches from the environment to their effect: how the text of a
 * switch is read, how schalterAnwenden turns the values into model state, and how
 * belegschalterAusloesen sets off the scripted actions. The environment belongs to the whole
 * process, so the switch tests hold a Schalterblock that clears it before and after. Results are
 * read back from the model on the dummy core or from its log. A last test loads Qt's German texts
 * and takes them out again.
 */
#include "ansichten/telvarinapp.hpp"
#include "kern/belegschalter.hpp"
#include "shell/startaufgabe.hpp"

#include "shell_hilfen.hpp"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace telvarin;
using namespace telvarin::kern;
using namespace std::chrono_literals;

namespace {

TEST(Belegschalter, LiestJedenSchalterNachSeinerEigenenRegel) {
  struct Fall {
    std::vector<std::pair<const char*, const char*>> env;
    // Called only after the row's switches are set, which is why rows hold a function and not a
    // finished value.
    std::function<bool()> pruefen;
    const char* was;
  };
  // The rules differ by switch. The keychain switch wants exactly 1, so " 1" and "true" leave it
  // off. A probe name must match in case and carry no blanks, whereas role and access kind are
  // trimmed and read without regard to case: " Host " gives host. The clipboard has three
  // outcomes, and comparing with false proves that aus was understood, because an unset optional
  // is not equal to false.
  const std::vector<Fall> faelle{
      {{{"TELVARIN_OHNE_SCHLUESSELBUND", "1"}}, [] { return Belegschalter::ohneSchluesselbund(); }, "exact 1"},
      {{{"TELVARIN_OHNE_SCHLUESSELBUND", " 1"}}, [] { return !Belegschalter::ohneSchluesselbund(); }, "blank before 1"},
      {{{"TELVARIN_OHNE_SCHLUESSELBUND", "true"}}, [] { return !Belegschalter::ohneSchluesselbund(); }, "word true"},
      {{{"TELVARIN_PROBE", "ablauf"}}, [] { return Belegschalter::probefall() == Probefall::ablauf; }, "probe name"},
      {{{"TELVARIN_PROBE", "Ablauf"}}, [] { return !Belegschalter::probefall(); }, "probe case-sensitive"},
      {{{"TELVARIN_PROBE", " ablauf"}}, [] { return !Belegschalter::probefall(); }, "probe untrimmed"},
      {{{"TELVARIN_VERMITTLUNG", ""}}, [] { return Belegschalter::vermittlung() == QString(); }, "empty url counts"},
      {{}, [] { return !Belegschalter::vermittlung(); }, "url unset"},
      {{{"TELVARIN_START", "yes"}}, [] { return !Belegschalter::startet(); }, "start word"},
      {{{"TELVARIN_ROLLE", " Host "}}, [] { return Belegschalter::rolle() == Sitzungsrolle::host; }, "role trimmed"},
      {{{"TELVARIN_ROLLE", "VIEWER"}}, [] { return Belegschalter::rolle() == Sitzungsrolle::viewer; }, "role case"},
      {{{"TELVARIN_ROLLE", "admin"}}, [] { return !Belegschalter::rolle(); }, "role unknown"},
      {{{"TELVARIN_ZWISCHENABLAGE", "An"}}, [] { return Belegschalter::zwischenablage() == true; }, "clipboard An"},
      {{{"TELVARIN_ZWISCHENABLAGE", "aus"}}, [] { return Belegschalter::zwischenablage() == false; }, "clipboard aus"},
      {{{"TELVARIN_ZWISCHENABLAGE", "ja"}}, [] { return !Belegschalter::zwischenablage(); }, "clipboard ja"},
      {{{"TELVARIN_ZUGANG", "Fest "}},
       [] { return Belegschalter::zugangsart() == Zugangsart::festesPasswort; },
       "fest"},
      {{{"TELVARIN_ZUGANG", "beides"}}, [] { return !Belegschalter::zugangsart(); }, "beides refused"},
      {{{"TELVARIN_NUR_RELAY", "JA"}}, [] { return Belegschalter::nurRelay(); }, "relay JA"},
      {{{"TELVARIN_NUR_RELAY", "On"}}, [] { return Belegschalter::nurRelay(); }, "relay On"},
      {{{"TELVARIN_NUR_RELAY", "nein"}}, [] { return !Belegschalter::nurRelay(); }, "relay nein"},
      {{{"TELVARIN_NUR_RELAY", "0"}}, [] { return !Belegschalter::nurRelay(); }, "relay 0"},
      {{{"TELVARIN_ZIEL", "   "}}, [] { return !Belegschalter::wert("TELVARIN_ZIEL"); }, "blank value unset"},
  };
  for (const auto& f : faelle) {
    // One block per row: its destructor runs before the next row starts, so no switch leaks from
    // one case into another.
    Schalterblock block;
    for (const auto& [name, wert] : f.env) qputenv(name, QByteArray(wert));
    EXPECT_TRUE(f.pruefen()) << f.was;
  }
}

// One scripted run: the switches, what the model holds before, and what it holds afterwards.
struct Lauf {
  const char* was;
  std::vector<std::pair<const char*, const char*>> env;
  // Prepares the model before the switches are applied; by default it does nothing.
  std::function<void(Sitzungsmodell&)> vorher = [](Sitzungsmodell&) {};
  // From here on an empty optional means that the row says nothing about the value, not that the
  // value should be missing. The rows use designated initialisers, which must follow the order of
  // declaration, so moving a field means reordering the rows.
  std::optional<Sitzungsrolle> rolle{};
  std::optional<bool> tuerOffen{};
  std::optional<QString> zielId{};
  std::optional<QString> geheimnis{};
  std::optional<bool> merken{};
  std::optional<bool> nurRelay{};
  std::optional<QString> url{};
  std::optional<Zugangsart> zugangsart{};
  std::optional<Zugangsart> freigabeart{};
  std::optional<QString> eigeneId{};
  std::optional<bool> laeuft{};
  // A log entry that must match in full; other entries may stand around it.
  std::optional<QString> zeile{};
  // The wish to wait, wartenGewollt, not the session state of the same name.
  std::optional<bool> wartet{};
};

TEST(Startaufgabe, SchalterStellenDasModellVorUndStartenWasSieVerlangen) {
  // Taken from the model's constant, so the rows follow when that changes.
  const QString ersatz = QString::fromLatin1(Sitzungsmodell::ersatzgeheimnis);
  // Start alone fills in the target RAS0241 and the substitute secret, turns remembering off and
  // starts the core; with the role host it also sets the wish to wait. A probe given together with
  // start leaves the core not running. Relay-only is written even without its switch, so a preset
  // true falls to false, whereas a refused access kind leaves the preset einmalcode in place.
  const std::vector<Lauf> laeufe{
      {.was = "role host with blanks",
       .env = {{"TELVARIN_ROLLE", " Host "}},
       .rolle = Sitzungsrolle::host,
       .tuerOffen = false,
       .laeuft = false},
      {.was = "unknown role keeps the start screen",
       .env = {{"TELVARIN_ROLLE", "admin"}},
       .rolle = Sitzungsrolle::viewer,
       .tuerOffen = true},
      {.was = "start with no target",
       .env = {{"TELVARIN_START", "1"}},
       .tuerOffen = false,
       .zielId = "RAS0241",
       .geheimnis = ersatz,
       .merken = false,
       .laeuft = true,
       .wartet = false},
      {.was = "host started waits again after each session",
       .env = {{"TELVARIN_ROLLE", "host"}, {"TELVARIN_START", "1"}},
       .rolle = Sitzungsrolle::host,
       .laeuft = true,
       .wartet = true},
      {.was = "start word yes", .env = {{"TELVARIN_START", "yes"}}, .tuerOffen = true, .laeuft = false},
      {.was = "start with blank", .env = {{"TELVARIN_START", " 1"}}, .tuerOffen = true, .laeuft = false},
      {.was = "probe capitalised",
       .env = {{"TELVARIN_PROBE", "Ablauf"}},
       .tuerOffen = true,
       .zielId = "",
       .laeuft = false},
      {.was = "probe played",
       .env = {{"TELVARIN_PROBE", "ablauf"}},
       .tuerOffen = false,
       .zielId = "RAS0241",
       .geheimnis = ersatz,
       .merken = false,
       .zeile = "APP probebild=ablauf (Attrappe)"},
      {.was = "probe wins over start",
       .env = {{"TELVARIN_PROBE", "einmalcode"}, {"TELVARIN_START", "1"}},
       .laeuft = false,
       .zeile = "APP probebild=einmalcode (Attrappe)"},
      {.was = "relay JA", .env = {{"TELVARIN_NUR_RELAY", "JA"}}, .nurRelay = true},
      {.was = "relay 0 switches off",
       .env = {{"TELVARIN_NUR_RELAY", "0"}},
       .vorher = [](Sitzungsmodell& m) { m.zugangsteil().setzeNurRelay(true); },
       .nurRelay = false},
      {.was = "relay unset switches off",
       .env = {},
       .vorher = [](Sitzungsmodell& m) { m.zugangsteil().setzeNurRelay(true); },
       .tuerOffen = true,
       .nurRelay = false},
      {.was = "empty relay url", .env = {{"TELVARIN_VERMITTLUNG", ""}}, .url = ""},
      {.was = "access kind Fest", .env = {{"TELVARIN_ZUGANG", "Fest "}}, .zugangsart = Zugangsart::festesPasswort},
      {.was = "access kind beides ignored",
       .env = {{"TELVARIN_ZUGANG", "beides"}},
       .vorher = [](Sitzungsmodell& m) { m.zugangsteil().setzeZugangsart(Zugangsart::einmalcode); },
       .zugangsart = Zugangsart::einmalcode},
      {.was = "placeholder alone",
       .env = {{"TELVARIN_PLATZHALTER", "1"}},
       .tuerOffen = false,
       .zielId = "",
       .geheimnis = ersatz,
       .merken = false,
       .laeuft = false},
      {.was = "typed secret stays",
       .env = {{"TELVARIN_PLATZHALTER", "1"}},
       .vorher = [](Sitzungsmodell& m) { m.zugangsteil().setzeGeheimnis("eigenes-passwort"); },
       .geheimnis = "eigenes-passwort",
       .merken = false},
      {.was = "target closes the start screen",
       .env = {{"TELVARIN_ZIEL", " 123 456 789 "}},
       .tuerOffen = false,
       .zielId = "123456789",
       .laeuft = false},
      {.was = "own id normalised",
       .env = {{"TELVARIN_EIGENE_ID", " 111 222 333 "}},
       .tuerOffen = true,
       .eigeneId = "111222333"},
      {.was = "host kind preset",
       .env = {{"TELVARIN_FREIGABEART", "Beides"}},
       .freigabeart = Zugangsart::beides,
       .zeile = "APP freigabeart vorbelegt art=beides"},
      {.was = "host kind refused",
       .env = {{"TELVARIN_FREIGABEART", "alle"}},
       .freigabeart = Zugangsart::einmalcode,
       .zeile = "APP freigabeart verworfen wert=alle erlaubt=fest,einmalcode,beides"},
  };
  for (const Lauf& l : laeufe) {
    SCOPED_TRACE(l.was);
    // Declared before the model, so the model is destroyed first and the switches are cleared
    // after it.
    Schalterblock block;
    for (const auto& [name, wert] : l.env) qputenv(name, QByteArray(wert));
    // A fresh model with its own temporary folder, so settings written in one row cannot reach the
    // next.
    Attrappenmodell a;
    Sitzungsmodell& m = *a.modell;
    // Must run before the switches: the relay and typed-secret rows show whether an earlier value
    // is overwritten or kept.
    l.vorher(m);
    ansichten::Startaufgabe::schalterAnwenden(m);
    if (l.rolle) {
      EXPECT_EQ(m.rolle(), *l.rolle);
    }
    // Asks whether an expectation was given, not what it holds: an expected false is still
    // compared.
    if (l.tuerOffen) {
      EXPECT_EQ(m.rollenstand().tuerOffen, *l.tuerOffen);
    }
    if (l.zielId) {
      // Blanks inside the number go as well: " 123 456 789 " is held as 123456789.
      EXPECT_EQ(m.zielId(), *l.zielId);
    }
    if (l.geheimnis) {
      EXPECT_EQ(m.zugangsteil().geheimnis(), *l.geheimnis);
    }
    if (l.merken) {
      EXPECT_EQ(m.zugangsteil().merkenImSchluesselbund(), *l.merken);
    }
    if (l.nurRelay) {
      EXPECT_EQ(m.zugangsteil().nurRelay(), *l.nurRelay);
    }
    if (l.url) {
      EXPECT_EQ(m.zugangsteil().signalingUrl(), *l.url);
    }
    if (l.zugangsart) {
      EXPECT_EQ(m.zugangsteil().zugangsart(), *l.zugangsart);
    }
    if (l.freigabeart) {
      EXPECT_EQ(m.zugangsteil().freigabeart(), *l.freigabeart);
    }
    if (l.eigeneId) {
      EXPECT_EQ(m.zugangsteil().eigeneId(), *l.eigeneId);
    }
    if (l.laeuft) {
      EXPECT_EQ(m.werte().lauf().kernLaeuft, *l.laeuft);
    }
    if (l.zeile) {
      EXPECT_TRUE(a.geloggt(*l.zeile)) << l.zeile->toStdString();
    }
    if (l.wartet) {
      EXPECT_EQ(m.werte().lauf().wartenGewollt, *l.wartet);
    }
  }
}

// A role from a switch arrives silently: the model holds it, but no log line announces it and
// rollenstand carries no hint.
TEST(Startaufgabe, RolleWirdOhneRollenwahlUndIhreProtokollzeileZugewiesen) {
  Schalterblock block{{"TELVARIN_ROLLE", "host"}};
  Attrappenmodell a;
  ansichten::Startaufgabe::schalterAnwenden(*a.modell);
  EXPECT_EQ(a.modell->rolle(), Sitzungsrolle::host);
  // Looks for the prefix only, so a line naming any role would fail the test.
  EXPECT_FALSE(a.geloggtBeginnend("APP rolle="));
  EXPECT_FALSE(a.modell->rollenstand().hinweis);
}

TEST(Startaufgabe, GeskripteteAktionenSchaltenDieZwischenablageUndSendenDieZugeschnitteneDatei) {
  // The model comes before the switches here, because its temporary folder supplies the path that
  // one of them carries.
  Attrappenmodell a;
  const QString pfad = a.ordner.filePath("probe.txt");
  {
    // The inner scope closes the file, which writes out its buffer, before the send is set off.
    QFile f(pfad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("inhalt");
  }
  // The blanks stand for a carelessly typed value; untrimmed, the path would not name the file.
  // The named array also keeps constData valid while the block reads it.
  const QByteArray mitRaendern = "  " + pfad.toUtf8() + "  ";
  Schalterblock block{{"TELVARIN_ZWISCHENABLAGE", "An"}, {"TELVARIN_DATEI_SENDEN", mitRaendern.constData()}};
  ansichten::Startaufgabe::belegschalterAusloesen(*a.modell);
  EXPECT_TRUE(a.modell->werte().zwischenablage().an);
  EXPECT_TRUE(a.geloggt("ZWISCHENABLAGE umschalten=an quelle=schalter"));
  const auto& p = a.modell->protokollbuch().protokoll();
  // Only the start and end of the entry are fixed, so what stands between them may vary. The end
  // shows that the bare file name is logged, without folder or trailing blanks.
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](const auto& z) {
    return z.text.startsWith(u"DATEI senden=") && z.text.endsWith(u" name=probe.txt");
  }));
}

TEST(Startaufgabe, GeskripteteAktionenUebergehenUnbekannteWoerter) {
  // The clipboard switch does not take ja, although the relay switch does.
  Schalterblock block{{"TELVARIN_ZWISCHENABLAGE", "ja"}};
  Attrappenmodell a;
  // Counted after the model is built, so entries from its construction do not matter; an equal
  // size afterwards means that the refused word left no entry at all.
  const auto vorher = a.modell->protokollbuch().protokoll().size();
  ansichten::Startaufgabe::belegschalterAusloesen(*a.modell);
  EXPECT_EQ(a.modell->protokollbuch().protokoll().size(), vorher);
}

}  // namespace

namespace {

// Qt's own dialogs speak German: the standard buttons read as a German user expects.
TEST(Programmdelegat, QtsDialogtexteSindDeutsch) {
  // The application object is shared by the tests of this process, so a translator installed on it
  // outlives this test unless it is removed below.
  auto& anwendung = qtAnwendung();
  ASSERT_TRUE(telvarin::ansichten::Programmdelegat::qtTexteLaden(anwendung)) << "qt6-translations-l10n missing";
  // Built after the translators are loaded, since the box gives its standard buttons their text
  // when it creates them.
  QDialogButtonBox knoepfe(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  EXPECT_EQ(knoepfe.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
  EXPECT_EQ(knoepfe.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
  // The other tests of this process keep Qt's own strings.
  for (auto* t : anwendung.findChildren<QTranslator*>()) QApplication::removeTranslator(t);
  // Deleted only once they are removed from the application. The search covers its child objects,
  // so a translator with another parent would not be found here.
  qDeleteAll(anwendung.findChildren<QTranslator*>());
}

}  // namespace
