/*
 * Drives the network settings form through its widgets, found by object name, and compares the
 * running model, the stored settings and the texts on screen. Einstellungsform builds the form on
 * first use over the model from Modellbau, an update model on the same store and a login item the
 * test controls; dropping form_ makes the next access build a fresh one. Network fields reach the
 * model at once and the store on saving, whereas the update channel is stored when chosen.
 * KwinSchalter adds a data folder of its own and a Plasma session on Wayland to check when the
 * grant file changes.
 */
#include "einstellungen/netzeinstellungen.hpp"

#include "kern/aktualisierung.hpp"
#include "kern/freigabe.hpp"
#include "modellbau.hpp"
#include "qt_ausgabe.hpp"
#include "umgebungswert.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace telvarin::ansichten {
namespace {

using kern::Zugangsart;

// A login item whose status and failures the test sets.
struct Anmeldebuch {
  Anmeldelage stand = Anmeldelage::aus;
  std::optional<int> fehler;  // errno of the next register or unregister
  // In call order, failed calls included.
  QStringList aufrufe;
};

// Keeps its state in a shared Anmeldebuch: the form's model owns this object, while the test still
// changes the status and reads the calls through its own handle.
class Handanmelderand final : public Anmelderand {
 public:
  explicit Handanmelderand(std::shared_ptr<Anmeldebuch> b) : buch_(std::move(b)) {}
  kern::Ergebnis<> eintragen() override { return tun(QStringLiteral("eintragen"), Anmeldelage::an); }
  kern::Ergebnis<> austragen() override { return tun(QStringLiteral("austragen"), Anmeldelage::aus); }
  Anmeldelage lage() const override { return buch_->stand; }

 private:
  // Records the call first, then either fails with the status untouched or moves to the new
  // status. With fehler = EACCES and stand = aus, the first eintragen returns the error and leaves
  // aus; the second finds no error and sets an.
  kern::Ergebnis<> tun(const QString& was, Anmeldelage danach) {
    buch_->aufrufe << was;
    // The exchange empties fehler while reading it, so one set error fails exactly one call.
    if (buch_->fehler) return kern::Systemfehler::posix(*std::exchange(buch_->fehler, std::nullopt));
    buch_->stand = danach;
    return {};
  }
  std::shared_ptr<Anmeldebuch> buch_;
};

// Base of all tests here. Tests reach the form through form(), teil() or the helpers built on
// them, not through form_, which is null until the first access.
class Einstellungsform : public ::testing::Test {
 protected:
  Einstellungsform() {
    // Shares the settings store with the session model, so gespeichert() sees update.kanal as well
    // as the network keys.
    aktualisierung = std::make_unique<kern::Aktualisierungsmodell>(std::make_unique<kern::StummerRand>(), bau.ablage);
  }
  // Built late on purpose: a test can first set the environment, files or login status the form is
  // to find. After form_.reset() the next call builds a new form over the same models, which is
  // how the table tests start each row.
  NetzEinstellungenAnsicht& form() {
    if (!form_) {
      NetzEinstellungenAnsicht::Anschluesse a;
      a.anmeldestart = std::make_unique<Anmeldestartmodell>(std::make_unique<Handanmelderand>(anmeldung),
                                                            [this](const QString& z) { frueheZeilen << z; });
      // Looks into the map at each call, so the answer follows passwords stored after the form was
      // built.
      a.turnGespeichert = [this](const QString& benutzer) { return bau.bund->turn.contains(benutzer); };
      form_ = std::make_unique<NetzEinstellungenAnsicht>(*bau.modell, *aktualisierung, std::move(a));
    }
    return *form_;
  }
  // Builds the form if there is none yet, so even a lookup fixes the moment at which the form
  // reads its surroundings. EXPECT is used because ASSERT cannot leave a function that returns a
  // value; a missing widget is reported by its name.
  template <class W>
  W* teil(const char* name) {
    auto* w = form().findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* feld(const char* name) { return teil<QLineEdit>(name); }
  // Selecting everything first makes insert replace the old text. setText would replace it too,
  // but does not emit textEdited, so the form could miss the change as user input.
  void tippen(const char* name, const QString& text) {
    feld(name)->selectAll();
    feld(name)->insert(text);
  }
  // setCurrentIndex alone does not emit activated, which Qt keeps for a choice by the user, so it
  // is emitted by hand. The index is set before that, so a handler that reads the box finds the
  // new choice.
  void waehlen(const char* name, int index) {
    auto* c = teil<QComboBox>(name);
    c->setCurrentIndex(index);
    emit c->activated(index);
  }
  QVariant gespeichert(const char* schluessel) { return bau.ablage->value(QString::fromLatin1(schluessel)); }
  // Matches the beginning of any line in the session log so far. The log is not cleared between
  // steps, so a line left by an earlier step also counts.
  bool geloggt(const QString& anfang) {
    for (const auto& z : bau.modell->protokollbuch().protokoll()) {
      if (z.text.startsWith(anfang)) return true;
    }
    return false;
  }

  // The form is given references to these models and callbacks into this fixture. Members are
  // destroyed in reverse order, so form_ must stay last in order to go before what it uses.
  Modellbau bau;
  std::unique_ptr<kern::Aktualisierungsmodell> aktualisierung;
  std::shared_ptr<Anmeldebuch> anmeldung = std::make_shared<Anmeldebuch>();
  QStringList frueheZeilen;
  std::unique_ptr<NetzEinstellungenAnsicht> form_;
};

TEST_F(Einstellungsform, ZeilenAendernDasModellSofortUndSichernSpeichertSieNormiert) {
  EXPECT_EQ(form().windowTitle(), "Netz und Vermittlung");
  EXPECT_EQ(feld("eigeneId")->text(), "987654321");
  EXPECT_EQ(feld("eigeneId")->placeholderText(), "neun Ziffern");
  EXPECT_EQ(feld("stun")->text(), "alt.example:3479");
  // The prompts name what goes in, no server that may not answer.
  EXPECT_EQ(feld("stun")->placeholderText(), "Name oder Adresse:Port");
  EXPECT_EQ(feld("turn")->placeholderText(), "Name oder Adresse:Port");
  EXPECT_EQ(feld("turnBenutzer")->placeholderText(), "Benutzername beim TURN-Server");
  EXPECT_EQ(teil<QComboBox>("zugangsartFreigabe")->currentText(), "Passwort dieser Sitzung");

  // Blanks at the ends and inside, and a zero-width space: trimming the ends would not be enough
  // to get the stored 123456789.
  tippen("eigeneId", QStringLiteral(" 123 456\u200B789 "));
  tippen("geraeteNameEinstellung", QStringLiteral("  Büro  "));
  // "beides" needs the fixed password, which this device has.
  ASSERT_EQ(bau.modell->kern().zugangsdateiSchreiben(QStringLiteral("ein festes Passwort")),
            kern::Zugangsdateiergebnis::gesichert);
  // The kinds sit in the box by index: 1 is the password of this session, 2 is "beides"; both 0
  // and 2 need the fixed password.
  waehlen("zugangsartFreigabe", 2);
  tippen("adresse", QStringLiteral("  wss://neu.example:8443/ws\n"));
  tippen("stun", QStringLiteral(" neu.example:19302 "));
  tippen("turn", QStringLiteral("neu.example:3478\t"));
  tippen("turnBenutzer", QStringLiteral(" nutzer "));
  // In force at once, stored not yet.
  EXPECT_EQ(bau.modell->zugangsteil().eigeneId(), " 123 456\u200B789 ");
  EXPECT_EQ(bau.modell->zugangsteil().freigabeart(), Zugangsart::beides);
  EXPECT_EQ(bau.modell->zugangsteil().signalingUrl(), "  wss://neu.example:8443/ws\n");
  EXPECT_EQ(bau.modell->zugangsteil().netz().stun, " neu.example:19302 ");
  EXPECT_EQ(bau.modell->zugangsteil().netz().turnBenutzer, " nutzer ");
  EXPECT_FALSE(bau.ablage->contains("netz.stun"));

  teil<QPushButton>("sichern")->click();
  EXPECT_EQ(gespeichert("netz.vermittlung").toString(), "wss://neu.example:8443/ws");
  EXPECT_EQ(gespeichert("netz.stun").toString(), "neu.example:19302");
  EXPECT_EQ(gespeichert("netz.turn").toString(), "neu.example:3478");
  EXPECT_EQ(gespeichert("netz.turnBenutzer").toString(), "nutzer");
  EXPECT_EQ(gespeichert("geraet.id").toString(), "123456789");
  EXPECT_EQ(gespeichert("geraet.name").toString(), "Büro");
  EXPECT_EQ(gespeichert("geraet.freigabeart").toString(), "beides");
  // Saving also writes the trimmed values back into the model, so what is in force and what is
  // stored agree again.
  EXPECT_EQ(bau.modell->zugangsteil().signalingUrl(), "wss://neu.example:8443/ws");
  EXPECT_EQ(feld("adresse")->text(), "wss://neu.example:8443/ws");  // the field follows the model
  EXPECT_EQ(feld("eigeneId")->text(), "123456789");
  EXPECT_TRUE(geloggt("APP netz gesichert stun=neu.example:19302 turn=neu.example:3478 benutzer=nutzer"));
  EXPECT_EQ(form().meldung(), "Gesichert.");
  EXPECT_FALSE(form().istFehler());
  // No TURN password was typed, so saving a TURN user alone must not create an entry.
  EXPECT_TRUE(bau.bund->turn.empty());
}

// A kind that needs the fixed password this device has not set is refused once, with its reason
// beside the row; the kind in force and the wait stay as they were.
TEST_F(Einstellungsform, EineArtOhneIhrFestesPasswortWirdMitGrundAbgelehnt) {
  auto* grund = teil<QLabel>("freigabeGrund");
  // The form is not shown in this test, so isVisible would be false for every child. isVisibleTo
  // asks whether the label would show if the form did.
  EXPECT_FALSE(grund->isVisibleTo(&form()));
  // Both refused kinds in turn, the second while the reason of the first still stands; each time
  // the box must jump back to the kind in force.
  for (int index : {2, 0}) {
    waehlen("zugangsartFreigabe", index);
    EXPECT_EQ(bau.modell->zugangsteil().freigabeart(), Zugangsart::einmalcode);
    EXPECT_EQ(teil<QComboBox>("zugangsartFreigabe")->currentText(), "Passwort dieser Sitzung");
    EXPECT_TRUE(grund->isVisibleTo(&form()));
    EXPECT_EQ(grund->text(), QStringLiteral("Für diese Wahl braucht dieser Rechner ein festes Passwort. Lege es in "
                                            "der Freigeben-Ansicht fest — Schlossknopf in der Kapsel. Die Freigabe "
                                            "bleibt bei „Passwort dieser Sitzung“."));
  }
  // Choosing the kind already in force is a valid choice and takes the reason away.
  waehlen("zugangsartFreigabe", 1);
  EXPECT_FALSE(grund->isVisibleTo(&form()));
}

// After a refused kind the form never reads as if everything was saved: a "Gesichert." from before
// goes, saving says the kind stayed, and the refusal goes once it no longer holds (the fixed
// password was set elsewhere).
TEST_F(Einstellungsform, EineAbgelehnteArtGiltNieAlsGesichertUndVerschwindetWennVeraltet) {
  auto* grund = teil<QLabel>("freigabeGrund");
  // Saves with the Return key from the STUN field, the same way
  // EingabetasteInEinerTextzeileSichert checks on its own.
  const auto sichern = [&] {
    QKeyEvent taste(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(feld("stun"), &taste);
  };
  sichern();
  ASSERT_EQ(form().meldung(), "Gesichert.");
  waehlen("zugangsartFreigabe", 2);
  // The refusal itself clears the old message, before any further saving.
  EXPECT_EQ(form().meldung(), "");
  sichern();
  EXPECT_EQ(form().meldung(), QStringLiteral("Gesichert — die Freigabe bleibt bei „Passwort dieser Sitzung“."));
  // The other settings were stored, yet it is marked as an error, because the kind the user picked
  // did not take effect.
  EXPECT_TRUE(form().istFehler());
  // Tells the model that the fixed password now exists, without touching the form; the reason must
  // vanish through the model's change alone.
  bau.modell->setzeZugangsdateiLiegtVor(true);
  EXPECT_FALSE(grund->isVisibleTo(&form()));
  // The earlier refusal must not leak into this message: the plain text is back although no kind
  // was chosen again.
  sichern();
  EXPECT_EQ(form().meldung(), "Gesichert.");
}

TEST_F(Einstellungsform, EingabetasteInEinerTextzeileSichert) {
  tippen("stun", QStringLiteral("per-return:1"));
  QKeyEvent taste(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Delivered straight to the field, so the form needs neither to be shown nor to have the focus.
  QCoreApplication::sendEvent(feld("stun"), &taste);
  EXPECT_EQ(gespeichert("netz.stun").toString(), "per-return:1");
  EXPECT_EQ(form().meldung(), "Gesichert.");
}

TEST_F(Einstellungsform, DieKnoepfeDerLeisteBehaltenIhreGroesseAmEndeMitUndOhneMeldung) {
  form().resize(760, 640);
  form().show();
  // Lets the pending layout work run; the widths and positions read below would otherwise be those
  // from before the layout.
  QCoreApplication::processEvents();
  auto* leiste = teil<QWidget>("fusszeile");
  // Without a message first: once the defaults have put one in the bar, it stays there for the
  // second pass.
  for (const bool mitMeldung : {false, true}) {
    if (mitMeldung) teil<QPushButton>("vorgaben")->click();
    QCoreApplication::processEvents();
    for (const char* name : {"vorgaben", "sichern"}) {
      auto* k = teil<QPushButton>(name);
      // A button that was stretched to fill the bar would be far wider than its hint; the two
      // pixels allow for rounding and style.
      EXPECT_LE(k->width(), k->sizeHint().width() + 2) << name << (mitMeldung ? " mit" : " ohne") << " Meldung";
    }
    // right() is the last pixel inside the button, hence the extra 1. In a bar 760 wide the target
    // is 760 - 1 - 16 = 743, so 741 to 745 pass, with or without a message.
    EXPECT_NEAR(teil<QPushButton>("sichern")->geometry().right(), leiste->width() - 1 - 16, 2);
  }
}

// The window has a fixed width: every row fits it, so nothing hides beyond a sideways scroll (a
// switch's text that does not wrap, a path in a sentence).
TEST_F(Einstellungsform, KeineZeileReichtUeberDieFensterbreite) {
  form().show();
  QCoreApplication::processEvents();
  auto* flaeche = form().findChild<QScrollArea*>();
  ASSERT_NE(flaeche, nullptr);
  // The maximum of the sideways bar is the number of pixels by which the content is wider than the
  // visible area, so 0 means that nothing is cut off.
  EXPECT_EQ(flaeche->horizontalScrollBar()->maximum(), 0)
      << "content " << flaeche->widget()->minimumSizeHint().width() << " px, window " << form().width() << " px";
}

TEST_F(Einstellungsform, VorgabenFuellenDieServerOhneZuSpeichernOderDenRestZuBeruehren) {
  // Password and own number are typed without saving, so the checks below show that the defaults
  // leave even unsaved input in other rows alone.
  tippen("turnPasswort", QStringLiteral("geheim"));
  tippen("eigeneId", QStringLiteral("111222333"));
  // A copy taken before the click, to compare with the user name afterwards.
  const QString benutzer = bau.modell->zugangsteil().netz().turnBenutzer;
  teil<QPushButton>("vorgaben")->click();
  const auto& n = bau.modell->zugangsteil().netz();
  EXPECT_EQ(n.stun, "vermittlung.telvarin.net:3479");
  EXPECT_EQ(n.turn, "vermittlung.telvarin.net:3478");
  EXPECT_EQ(n.turnBenutzer, benutzer);               // there is no default user name to fill in
  EXPECT_EQ(n.vermittlung, "wss://alt.example/ws");  // until saved
  // The address in force is held apart from the one in netz(): the defaults change this one at
  // once, while n.vermittlung keeps the old address until saving.
  EXPECT_EQ(bau.modell->zugangsteil().signalingUrl(), "wss://vermittlung.telvarin.net/ws");
  EXPECT_EQ(feld("turn")->text(), "vermittlung.telvarin.net:3478");
  EXPECT_EQ(feld("turnPasswort")->text(), "geheim");
  EXPECT_EQ(bau.modell->zugangsteil().eigeneId(), "111222333");
  EXPECT_FALSE(bau.ablage->contains("netz.stun"));
  // The update channel has a default too, but this button must not write it.
  EXPECT_FALSE(bau.ablage->contains("update.kanal"));
  EXPECT_EQ(form().meldung(), "Vorgaben eingetragen — noch nicht gesichert.");
  EXPECT_FALSE(form().istFehler());
  EXPECT_TRUE(teil<QLabel>("meldung")->isVisibleTo(&form()));
}

TEST_F(Einstellungsform, TurnPasswortGehtInDenSchluesselbundUndDasFeldWirdStetsGeleert) {
  const struct {
    const char* name;
    const char* benutzer;
    const char* passwort;
    std::int32_t status;
    const char* meldung;
    bool fehler;
    const char* gespeichert;  // under the trimmed user; nullptr: nothing stored
  } faelle[] = {
      {"stored", " nutzer1 ", "geheim", 0, "Gesichert, TURN-Passwort im Schlüsselbund.", false, "geheim"},
      {"blanks count", "nutzer2", "   ", 0, "Gesichert, TURN-Passwort im Schlüsselbund.", false, "   "},
      {"blank user", "  ", "geheim", 0, "Gesichert — das TURN-Passwort ließ sich nicht ablegen (Protokoll Strg+L).",
       true, nullptr},
      {"keychain fails", "nutzer4", "geheim", -25291,
       "Gesichert — das TURN-Passwort ließ sich nicht ablegen (Protokoll Strg+L).", true, nullptr},
  };
  // All rows run on one form and one secret store. Each uses a user name of its own, because the
  // prompt must read "noch nicht gespeichert" before the password is typed; a repeated name would
  // already have an entry.
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Set in every row, so the failure of one does not carry over to another.
    bau.bund->turnStatus = f.status;
    tippen("turnBenutzer", QString::fromUtf8(f.benutzer));
    EXPECT_EQ(feld("turnPasswort")->placeholderText(), "noch nicht gespeichert");
    tippen("turnPasswort", QString::fromUtf8(f.passwort));
    teil<QPushButton>("sichern")->click();
    EXPECT_EQ(form().meldung(), QString::fromUtf8(f.meldung));
    EXPECT_EQ(form().istFehler(), f.fehler);
    // Emptied after a failure as well, so the password does not stay in the field; after a failure
    // it has to be typed again.
    EXPECT_EQ(feld("turnPasswort")->text(), "");
    // The user name is stored in each row, even where the password is not: a failing secret store
    // does not hold back the other settings.
    EXPECT_EQ(gespeichert("netz.turnBenutzer").toString(), QString::fromUtf8(f.benutzer).trimmed());
    // The password is filed under the trimmed name: " nutzer1 " is typed and "nutzer1" looked up.
    // The password itself is not trimmed, as the row with three blanks shows.
    const QString benutzer = QString::fromUtf8(f.benutzer).trimmed();
    if (f.gespeichert) {
      ASSERT_TRUE(bau.bund->turn.contains(benutzer));
      EXPECT_EQ(bau.bund->turn.at(benutzer), QString::fromUtf8(f.gespeichert));
      EXPECT_EQ(feld("turnPasswort")->placeholderText(), "gespeichert — neu eintippen zum Ersetzen");
    } else {
      EXPECT_FALSE(bau.bund->turn.contains(benutzer));
    }
  }
  // Another user without a stored password turns the prompt back at once, without saving.
  tippen("turnBenutzer", QStringLiteral("nutzer1"));
  EXPECT_EQ(feld("turnPasswort")->placeholderText(), "gespeichert — neu eintippen zum Ersetzen");
  tippen("turnBenutzer", QStringLiteral("andere"));
  EXPECT_EQ(feld("turnPasswort")->placeholderText(), "noch nicht gespeichert");
}

TEST_F(Einstellungsform, DieKanalwahlWaehltSofortUndFolgtDemModell) {
  auto* kanal = teil<QComboBox>("updateKanal");
  ASSERT_EQ(kanal->count(), 3);
  EXPECT_EQ(kanal->itemText(0), "Prüfen und fragen");
  EXPECT_EQ(kanal->itemText(1), "Still aktualisieren");
  EXPECT_EQ(kanal->itemText(2), "Nicht automatisch");
  EXPECT_EQ(kanal->currentIndex(), 0);
  // No click on "Sichern" here: the choice reaches the update model and the store at once.
  waehlen("updateKanal", 2);
  EXPECT_EQ(aktualisierung->kanal(), kern::Updatekanal::aus);
  EXPECT_EQ(gespeichert("update.kanal").toString(), "aus");
  // The other direction: a change made in the model moves the box, here to index 1.
  aktualisierung->kanalWaehlen(kern::Updatekanal::still);
  EXPECT_EQ(kanal->currentIndex(), 1);
  // All three explanations are always there.
  int erklaerungen = 0;
  // findChildren also returns hidden labels, so this counts the texts that exist, whichever
  // channel is chosen. The count must be exactly three, which also rules out a doubled text.
  for (auto* l : form().findChildren<QLabel*>()) {
    if (l->text().startsWith("Prüfen und fragen:") || l->text().startsWith("Still aktualisieren:") ||
        l->text().startsWith("Nicht automatisch:")) {
      ++erklaerungen;
    }
  }
  EXPECT_EQ(erklaerungen, 3);
}

// Without a kept approval the line says what the next share does on this desktop: a dialog where the
// desktop has one (GNOME, KDE), none on a wlroots desktop or in an X11 session.
TEST_F(Einstellungsform, DieZeileZurBildschirmfreigabePasstZumDesktop) {
  QTemporaryDir ordner;
  // An empty config folder, so an approval kept on the machine running the tests cannot change the
  // sentence.
  Umgebungswert konfig("XDG_CONFIG_HOME", ordner.path().toUtf8().constData());
  const struct {
    const char *desktop, *sitzung, *wayland, *beginn;
  } faelle[] = {
      {"GNOME", "wayland", "wayland-0", "Keine gemerkte Zustimmung: beim nächsten Teilen fragt der Desktop"},
      {"KDE", "wayland", "wayland-0", "Keine gemerkte Zustimmung: beim nächsten Teilen fragt der Desktop"},
      {"sway", "wayland", "wayland-1", "Dieser Desktop (wlroots, etwa sway) teilt ohne eigenen Dialog"},
      {"GNOME", "x11", nullptr, "In dieser X11-Sitzung fragt kein Desktop-Dialog"},
  };
  for (const auto& f : faelle) {
    // The desktop's name alone does not decide: GNOME appears twice, with a dialog on Wayland and
    // none on X11.
    SCOPED_TRACE(std::string(f.desktop) + " " + f.sitzung);
    Umgebungswert d("XDG_CURRENT_DESKTOP", f.desktop);
    Umgebungswert s("XDG_SESSION_TYPE", f.sitzung);
    Umgebungswert w("WAYLAND_DISPLAY", f.wayland);
    Umgebungswert sock("SWAYSOCK", nullptr);
    // Dropped only once the row's environment is in place; the lookup below then builds a form
    // that finds this desktop.
    form_.reset();
    EXPECT_TRUE(teil<QLabel>("bildschirmfreigabeStand")->text().startsWith(QString::fromUtf8(f.beginn)))
        << teil<QLabel>("bildschirmfreigabeStand")->text().toStdString();
  }
}

// The Wayland desktop's kept approval: the button works whenever one is stored, and once it is gone
// (the next share asks again) the button is off; an approval stored meanwhile shows at the next showing.
TEST_F(Einstellungsform, EineGemerkteBildschirmfreigabeLaesstSichZuruecknehmen) {
  QTemporaryDir ordner;
  // Read before the test overwrites it, and put back at the end.
  const QByteArray vorher = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", ordner.path().toUtf8());
  const QString datei = ordner.path() + QStringLiteral("/Telvarin/bildschirmfreigabe");
  // Writes the approval file directly, bypassing the form, as if a share had stored it meanwhile.
  // The folder has to be made first, since QFile does not create missing folders.
  auto merken = [&] {
    ASSERT_TRUE(QDir().mkpath(ordner.path() + QStringLiteral("/Telvarin")));
    QFile f(datei);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("5d1c0a52-6f8e-4b7e-9a0e-2f4b1c3d5e6f\n");
  };
  // Must come before the first teil(), which builds the form and with it the first reading of the
  // file.
  merken();
  auto* knopf = teil<QPushButton>("freigabeZuruecknehmen");
  auto* stand = teil<QLabel>("bildschirmfreigabeStand");
  EXPECT_TRUE(knopf->isEnabled());
  EXPECT_TRUE(stand->text().startsWith(QStringLiteral("Der Desktop hat Telvarin das Teilen des Bildschirms erlaubt")));
  knopf->click();
  EXPECT_FALSE(QFileInfo::exists(datei));
  EXPECT_FALSE(knopf->isEnabled());
  EXPECT_FALSE(stand->text().startsWith(QStringLiteral("Der Desktop hat")));
  merken();
  // The file came back while the form was not on screen; showing it is what makes the form read it
  // again and enable the button.
  form().show();
  EXPECT_TRUE(knopf->isEnabled());
  form().hide();
  if (vorher.isEmpty())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", vorher);
}

// Unattended KDE hosts in a Wayland session of KDE Plasma, KWin's grant file in a folder of the test's.
class KwinSchalter : public Einstellungsform {
 protected:
  // What stands before the form opens: no grant, one for this program, one for /usr/bin/fremd, or
  // a state in which writing must fail.
  enum class Vorher { keine, eigene, fremde, sperre };
  // Returns void because the ASSERT macros need that. An ASSERT that fails here ends only this
  // method; the calling test goes on.
  void anlegen(Vorher v) {
    switch (v) {
      case Vorher::keine: break;
      case Vorher::eigene: ASSERT_TRUE(kern::KwinFreigabe::setzen(true, kern::KwinFreigabe::programm())); break;
      case Vorher::fremde: ASSERT_TRUE(kern::KwinFreigabe::setzen(true, QStringLiteral("/usr/bin/fremd"))); break;
      case Vorher::sperre: {
        // "applications" is a file: no grant can be written.
        QFile f(ordner.path() + QStringLiteral("/applications"));
        // Opening for writing is enough to create the empty file; it is closed when f leaves the
        // scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        break;
      }
    }
  }
  // A missing file reads as empty. Comparing two readings therefore also proves that a grant that
  // was not there has still not been written.
  QByteArray inhalt() {
    QFile f(kern::KwinFreigabe::datei());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Has to stay above daten, whose initialiser takes its path from here.
  QTemporaryDir ordner;
  Umgebungswert daten{"XDG_DATA_HOME", ordner.path().toUtf8().constData()};
  Umgebungswert desktop{"XDG_CURRENT_DESKTOP", "KDE"};
  Umgebungswert sitzung{"XDG_SESSION_TYPE", "wayland"};
};

// The switch only marks a change: "Sichern" writes the grant (Exec naming this program, quoted) or
// removes it, "Vorgaben" turns it off until saved, closing the window unsaved writes nothing. A grant
// of another program is not shown as on and is said in words; it is replaced only when the user
// turns the switch on and saves, and that is said too. A failed write is said, and the switch shows
// what stands.
TEST_F(KwinSchalter, DieFreigabeFolgtDemSchalterErstMitSichern) {
  using S = kern::KwinFreigabe::Stand;
  const QString steht = QStringLiteral("Die KWin-Freigabe steht");
  const QString abStart = QStringLiteral("; sie gilt ab dem nächsten Start von Telvarin.");
  const QString entfernt = QStringLiteral(
      "Gesichert. Die KWin-Freigabe ist entfernt: KWin sperrt Telvarin binnen Sekunden, nach einem Neustart fragt "
      "Plasma wieder über das Portal.");
  const QString fremdText = QStringLiteral("einem anderen Programm frei („/usr/bin/fremd“)");
  const struct {
    const char* name;
    Vorher vorher;
    // Done in order: "klick" toggles the switch, "vorgaben" and "sichern" press the buttons,
    // "schliessen" destroys the form. Any other word would do nothing, without a failure.
    std::vector<const char*> schritte;
    S stand;  // the grant afterwards
    bool schalter;
    // The message at the end. Rows that close the form expect none, since the checks then look at
    // a newly built form.
    QString meldung;
    bool fehler;
    QString standText;  // in the line under the switch; empty: none shown
  } faelle[] = {
      {"ticked",
       Vorher::keine,
       {"klick"},
       S::keine,
       true,
       QStringLiteral("Unbeaufsichtigt auf KDE Plasma geändert — noch nicht gesichert."),
       false,
       {}},
      {"ticked, saved",
       Vorher::keine,
       {"klick", "sichern"},
       S::eigene,
       true,
       QStringLiteral("Gesichert. ") + steht + abStart,
       false,
       {}},
      {"ticked, closed unsaved", Vorher::keine, {"klick", "schliessen"}, S::keine, false, {}, false, {}},
      {"ticked and back, saved",
       Vorher::keine,
       {"klick", "klick", "sichern"},
       S::keine,
       false,
       QStringLiteral("Gesichert."),
       false,
       {}},
      {"on, saved untouched", Vorher::eigene, {"sichern"}, S::eigene, true, QStringLiteral("Gesichert."), false, {}},
      {"Vorgaben",
       Vorher::eigene,
       {"vorgaben"},
       S::eigene,
       false,
       QStringLiteral("Vorgaben eingetragen — noch nicht gesichert."),
       false,
       {}},
      {"Vorgaben, saved", Vorher::eigene, {"vorgaben", "sichern"}, S::keine, false, entfernt, false, {}},
      {"Vorgaben, closed unsaved", Vorher::eigene, {"vorgaben", "schliessen"}, S::eigene, true, {}, false, {}},
      {"off, saved", Vorher::eigene, {"klick", "sichern"}, S::keine, false, entfernt, false, {}},
      {"another's, saved untouched",
       Vorher::fremde,
       {"sichern"},
       S::fremde,
       false,
       QStringLiteral("Gesichert."),
       false,
       fremdText},
      {"another's, ticked and saved",
       Vorher::fremde,
       {"klick", "sichern"},
       S::eigene,
       true,
       QStringLiteral("Gesichert. ") + steht + QStringLiteral(" und ersetzt die für „/usr/bin/fremd“") + abStart,
       false,
       {}},
      {"another's, Vorgaben saved",
       Vorher::fremde,
       {"vorgaben", "sichern"},
       S::keine,
       false,
       QStringLiteral("Gesichert. Die KWin-Freigabe für „/usr/bin/fremd“ ist entfernt."),
       false,
       {}},
      {"write fails",
       Vorher::sperre,
       {"klick", "sichern"},
       S::keine,
       false,
       QStringLiteral("Gesichert. Die KWin-Freigabe ließ sich nicht schreiben: ") +
           QString::fromStdString(std::generic_category().message(ENOTDIR)) + QStringLiteral(" (Protokoll Strg+L)."),
       true,
       {}},
  };
  // Take "another's, ticked and saved": the grant for /usr/bin/fremd is laid down, the click
  // leaves the file as it was, and saving replaces it. The reader then finds S::eigene, the switch
  // is on, the message names the replaced program, and the line under the switch is gone.
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const QString anwendungen = ordner.path() + QStringLiteral("/applications");
    // Both removals are needed: a row may leave "applications" as a folder with a grant in it or,
    // after Vorher::sperre, as a plain file.
    QDir(anwendungen).removeRecursively();
    QFile::remove(anwendungen);
    // Before the form is rebuilt, so that the new form opens on this row's starting state.
    anlegen(f.vorher);
    const QByteArray vorher = inhalt();
    form_.reset();
    auto* schalter = teil<QCheckBox>("kwinFreigabe");
    EXPECT_FALSE(schalter->isHidden());
    // A std::string, so that the comparisons below look at the text; two const char pointers would
    // be compared by address.
    for (const std::string schritt : f.schritte) {
      if (schritt == "klick") schalter->click();
      if (schritt == "vorgaben") teil<QPushButton>("vorgaben")->click();
      if (schritt == "sichern") teil<QPushButton>("sichern")->click();
      if (schritt == "schliessen") form_.reset();
      // Clicks and defaults must leave the file as it was before the first step. Since vorher is
      // not read again after saving, a row must not click after "sichern", or this check would
      // compare with an outdated state.
      if (schritt != "sichern" && schritt != "schliessen") {
        EXPECT_EQ(inhalt(), vorher) << schritt;
      }
    }
    // Reads the file itself rather than asking the form, so a switch that shows one thing while
    // the file says another is caught.
    const auto lage = kern::KwinFreigabe::lesen(kern::KwinFreigabe::programm());
    EXPECT_EQ(lage.stand, f.stand);
    if (f.stand == S::eigene) {
      // The line breaks on both sides pin the whole line: a longer Exec value or one with
      // arguments after it would not match.
      EXPECT_TRUE(inhalt().contains(
          (QStringLiteral("\nExec=") + kern::KwinFreigabe::execWert(QCoreApplication::applicationFilePath()) + u'\n')
              .toUtf8()))
          << inhalt().toStdString();
      EXPECT_TRUE(
          inhalt().contains("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n"));
    }
    // A grant of another program that is left standing must be the same to the byte, not merely
    // still name that program.
    if (f.stand == S::fremde) {
      EXPECT_EQ(inhalt(), vorher);
    }
    // After "schliessen" this lookup builds a new form, so the switch shows what is in the file
    // and not the unsaved tick.
    EXPECT_EQ(teil<QCheckBox>("kwinFreigabe")->isChecked(), f.schalter);
    EXPECT_EQ(form().meldung(), f.meldung);
    EXPECT_EQ(form().istFehler(), f.fehler);
    auto* stand = teil<QLabel>("kwinFreigabeStand");
    EXPECT_EQ(stand->isHidden(), f.standText.isEmpty());
    // For rows without a text this is true of any label, as every string contains the empty one;
    // there the check for being hidden decides.
    EXPECT_TRUE(stand->text().contains(f.standText)) << stand->text().toStdString();
  }
}

// What the switch grants is said beside it, and true: on from the next start, off at once.
TEST_F(KwinSchalter, DerTextSagtWasDerSchalterErlaubtUndAbWann) {
  const QString text = teil<QLabel>("kwinFreigabeText")->text();
  for (const char* steht : {"ohne dass hier jemand zustimmt", "Aus (Vorgabe) fragt Plasma",
                            "Eingeschaltet und gesichert gilt es ab dem nächsten Start von Telvarin",
                            "ausgeschaltet und gesichert sperrt KWin Telvarin binnen Sekunden"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(steht))) << steht << "\n" << text.toStdString();
  // One sentence for both directions would be wrong: switching on waits for the next start,
  // switching off does not.
  EXPECT_FALSE(text.contains(QStringLiteral("Wirkt ab dem nächsten Start")));
  // The package's own desktop entry grants nothing.
  QFile eintrag(qEnvironmentVariable("TELVARIN_SOURCE_DIR") +
                QStringLiteral("/packaging/org.telvarin.Telvarin.desktop"));
  // TELVARIN_SOURCE_DIR must point to the source tree; without the file the two checks below would
  // pass on empty content, so the test stops here.
  ASSERT_TRUE(eintrag.open(QIODevice::ReadOnly));
  const QByteArray geliefert = eintrag.readAll();
  // This key is what makes a desktop entry a grant, see the line checked in the test above.
  // Shipped with the package, it would take effect without the user's choice.
  EXPECT_FALSE(geliefert.contains("X-KDE-Wayland-Interfaces"));
  EXPECT_FALSE(geliefert.contains("X-KDE-DBUS-Restricted-Interfaces"));
}

// Outside a Wayland session of KDE Plasma the switch is not offered, a sentence says where it is,
// and nothing the form does writes or removes a grant.
TEST_F(KwinSchalter, AusserhalbVonPlasmaAufWaylandNichtAngebotenUndNichtsGeschrieben) {
  const struct {
    const char* name;
    const char* desktop;
    const char* sitzung;
    const char* wayland;
  } faelle[] = {
      {"Plasma on X11", "KDE", "x11", nullptr},
      {"GNOME on Wayland", "GNOME", "wayland", "wayland-0"},
      {"sway", "sway", "wayland", "wayland-1"},
      {"no desktop named", nullptr, nullptr, nullptr},
  };
  for (const auto& f : faelle) {
    // With a grant there, nothing may remove it; without one, nothing may write it.
    for (const bool grantDa : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (grantDa ? ", grant there" : ", no grant"));
      Umgebungswert d("XDG_CURRENT_DESKTOP", f.desktop);
      Umgebungswert s("XDG_SESSION_TYPE", f.sitzung);
      Umgebungswert w("WAYLAND_DISPLAY", f.wayland);
      // The data folder is shared by all passes, so a grant laid down in the previous one has to
      // go first.
      QFile::remove(kern::KwinFreigabe::datei());
      if (grantDa) anlegen(Vorher::eigene);
      const QByteArray vorher = inhalt();
      // After the environment and the grant are set, so the new form meets both.
      form_.reset();
      auto* schalter = teil<QCheckBox>("kwinFreigabe");
      // isHidden tells whether the widget itself was hidden; it does not depend on the form being
      // shown, which it is not here.
      EXPECT_TRUE(schalter->isHidden());
      EXPECT_TRUE(teil<QLabel>("kwinFreigabeText")->isHidden());
      auto* stand = teil<QLabel>("kwinFreigabeStand");
      EXPECT_FALSE(stand->isHidden());
      EXPECT_EQ(stand->text(), QStringLiteral("„Unbeaufsichtigt auf KDE Plasma“ gibt es nur in einer "
                                              "Wayland-Sitzung von KDE Plasma; diese Sitzung ist keine."));
      // click() also works on a hidden button as long as it is enabled, so this tries to mark a
      // change that the user could not make.
      schalter->click();
      teil<QPushButton>("sichern")->click();
      // On Plasma these two clicks would remove an own grant, as the row "Vorgaben, saved" shows;
      // here the grant must survive them.
      teil<QPushButton>("vorgaben")->click();
      teil<QPushButton>("sichern")->click();
      EXPECT_EQ(form().meldung(), "Gesichert.");
      // Checked apart from the content, because inhalt() gives the same empty result for a missing
      // file and an empty one.
      EXPECT_EQ(QFileInfo::exists(kern::KwinFreigabe::datei()), grantDa);
      EXPECT_EQ(inhalt(), vorher);
    }
  }
}

TEST_F(Einstellungsform, StartBeiAnmeldungZeigtSeinenZustandUndMeldetSichEinmalGezeigt) {
  const struct {
    Anmeldelage lage;
    bool an;
    const char* hinweis;  // nullptr: none shown
    bool knopf;
  } faelle[] = {
      {Anmeldelage::an, true, nullptr, false},
      {Anmeldelage::aus, false, nullptr, false},
      {Anmeldelage::freigabeNoetig, true,
       "Der Desktop hat den Eintrag noch nicht erlaubt. Bis dahin startet Telvarin beim Anmelden nicht.", true},
      {Anmeldelage::unbekannt, false,
       "Der Autostart-Eintrag von Telvarin lässt sich nicht lesen — die Rechte im Autostart-Ordner prüfen.", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(rohwert(f.lage).toStdString());
    // Set before the form is dropped, so the next form starts with this status.
    anmeldung->stand = f.lage;
    form_.reset();
    // With freigabeNoetig the switch is on although the program does not start yet: the entry
    // exists, only the desktop's consent is missing, and the hint and the button say so.
    EXPECT_EQ(teil<QCheckBox>("anmeldestart")->isChecked(), f.an);
    auto* hinweis = teil<QLabel>("anmeldehinweis");
    EXPECT_EQ(!hinweis->isHidden(), f.hinweis != nullptr);
    if (f.hinweis) {
      EXPECT_EQ(hinweis->text(), QString::fromUtf8(f.hinweis));
    }
    EXPECT_EQ(!teil<QPushButton>("anmeldestartSystemeinstellungen")->isHidden(), f.knopf);
  }
  // Before the form is shown the model's lines go to the reporter it was made with; after, to
  // the session log.
  anmeldung->stand = Anmeldelage::aus;
  // Starts from "aus" with a new form, so that the change made before show() is a real change for
  // the model to report.
  form_.reset();
  form();
  anmeldung->stand = Anmeldelage::freigabeNoetig;
  form().show();
  EXPECT_TRUE(geloggt("ANMELDESTART lage=freigabe_noetig"));
  // Also covers the forms of the loop above: building one without showing it reports nothing.
  EXPECT_TRUE(frueheZeilen.isEmpty());
  EXPECT_FALSE(teil<QPushButton>("anmeldestartSystemeinstellungen")->isHidden());
  anmeldung->stand = Anmeldelage::an;  // approved elsewhere; seen when the program becomes active
  // Emitted by hand, since no real window is activated here. The slots in this thread run before
  // emit returns, so the log can be checked on the next line.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(geloggt("ANMELDESTART lage=an"));
  EXPECT_TRUE(teil<QPushButton>("anmeldestartSystemeinstellungen")->isHidden());
}

TEST_F(Einstellungsform, EinGescheiterterAnmeldestartwechselZeigtSeinenTextBisZumNaechsten) {
  // Shown first, because the model's lines reach the session log, where geloggt() looks, only from
  // then on.
  form().show();
  auto* schalter = teil<QCheckBox>("anmeldestart");
  auto* fehler = teil<QLabel>("anmeldefehler");
  anmeldung->fehler = EACCES;
  schalter->click();
  // The click ticks the box, the failed call leaves the status at "aus", and the box goes back to
  // what stands.
  EXPECT_FALSE(schalter->isChecked());
  EXPECT_FALSE(fehler->isHidden());
  // Only beginning and end are compared; the part between is the reason for the failure.
  EXPECT_TRUE(fehler->text().startsWith("Der Anmeldeeintrag ließ sich nicht eintragen: "));
  EXPECT_TRUE(fehler->text().endsWith(" (Protokoll Strg+L)."));
  EXPECT_TRUE(geloggt(QStringLiteral("ANMELDESTART eintragen ergebnis=fehler code=%1 lage=aus").arg(EACCES)));
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_FALSE(fehler->isHidden());  // re-reading does not clear it
  // The set error was used up by the first click, so this one succeeds and takes the old error
  // text away.
  schalter->click();
  EXPECT_TRUE(schalter->isChecked());
  EXPECT_TRUE(fehler->isHidden());
  EXPECT_TRUE(geloggt("ANMELDESTART eintragen ergebnis=ok lage=an"));
  // Exactly two calls, both to register: putting the box back after the failure must not count as
  // a click, or an "austragen" would stand between them.
  EXPECT_EQ(anmeldung->aufrufe, QStringList({"eintragen", "eintragen"}));
}

}  // namespace
}  // namespace telvarin::ansichten
