#include "host/freigabeart.hpp"

#include "hostbuehne.hpp"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

using namespace telvarin::ansichten;
using telvarin::kern::Zugangsart;
using telvarin::kern::Zugangsdateiergebnis;

namespace {

const QString gesperrtHilfe = QStringLiteral(
    "Mindestens eines von beiden muss gelten — sonst käme niemand mehr herein. Setze zuerst den anderen Haken.");
const QString freiHilfe = QStringLiteral("Gilt dieses Geheimnis für Anrufe auf diesen Rechner?");
const QString fussnote = QStringLiteral(
    "Beide Haken zugleich sind erlaubt — dann bleibt die grüne Kapsel stehen. Gespeichert wird nur eine Ableitung; "
    "anzeigen lässt es sich nie wieder.");
const QString brauchtFestes = QStringLiteral("Für diese Wahl braucht dieser Rechner ein festes Passwort.");

class PopoverTest : public HostBuehne {
 protected:
  std::unique_ptr<FreigabeartKnopf> knopf;

  FreigabeartPopover& oeffnen() {
    if (!knopf) {
      knopf = std::make_unique<FreigabeartKnopf>(*modell, std::nullopt);
      knopf->show();
    }
    knopf->click();
    EXPECT_TRUE(knopf->offen());
    return *knopf->popover();
  }
  QCheckBox& sitzung() { return kind<QCheckBox>(*knopf->popover(), QStringLiteral("freigabeartSitzung")); }
  QCheckBox& fest() { return kind<QCheckBox>(*knopf->popover(), QStringLiteral("freigabeartFest")); }
  QLineEdit& feld() { return kind<QLineEdit>(*knopf->popover(), QStringLiteral("festesPasswort")); }
  QPushButton& sichern() { return kind<QPushButton>(*knopf->popover(), QStringLiteral("freigabeartSichern")); }
  // The footer line shown: the hint's text, or the plain footnote.
  QString fuss() {
    auto& hinweis = kind<QWidget>(*knopf->popover(), QStringLiteral("freigabeartHinweis"));
    auto& notiz = kind<QLabel>(*knopf->popover(), QStringLiteral("freigabeartFussnote"));
    EXPECT_NE(hinweis.isVisible(), notiz.isVisible());
    return hinweis.isVisible() ? hinweis.accessibleName() : notiz.text();
  }
  void druecken(QWidget& w, int taste) {
    QKeyEvent ab(QEvent::KeyPress, taste, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &ab);
  }
};

TEST_F(PopoverTest, OeffnetMitDenHakenDerGeltendenArtUndLaesstDenLetztenHakenNieLos) {
  struct Fall {
    Zugangsart art;
    bool sitzung, fest;
  };
  for (const Fall& f : {Fall{Zugangsart::festesPasswort, false, true}, Fall{Zugangsart::einmalcode, true, false},
                        Fall{Zugangsart::beides, true, true}}) {
    SCOPED_TRACE(static_cast<int>(f.art));
    knopf.reset();
    mitHandkern(f.art);
    FreigabeartPopover& p = oeffnen();
    EXPECT_EQ(p.wahl(), (Freigabeartwahl{f.sitzung, f.fest}));
    EXPECT_EQ(p.wahl().art(), f.art);
    EXPECT_EQ(sitzung().isChecked(), f.sitzung);
    EXPECT_EQ(fest().isChecked(), f.fest);
    // The only tick that is on is locked; with both on either may go.
    EXPECT_EQ(sitzung().isEnabled(), f.fest);
    EXPECT_EQ(fest().isEnabled(), f.sitzung);
    EXPECT_EQ(sitzung().toolTip(), f.fest ? freiHilfe : gesperrtHilfe);
    // The secure field takes the focus when the fixed password is ticked.
    EXPECT_EQ(p.focusWidget() == &feld(), f.fest);
    EXPECT_EQ(feld().echoMode(), QLineEdit::Password);
  }

  fest().click();
  EXPECT_FALSE(fest().isChecked());
  EXPECT_FALSE(sitzung().isEnabled());
  EXPECT_EQ(sitzung().toolTip(), gesperrtHilfe);
  fest().click();
  EXPECT_TRUE(sitzung().isEnabled());
  EXPECT_TRUE(fest().isEnabled());
  EXPECT_EQ(fest().toolTip(), freiHilfe);
}

TEST_F(PopoverTest, FussnoteUndSichernknopfFolgenDemUrteilDesModells) {
  struct Fall {
    bool sitzung, fest, datei;
    const char* getippt;
    const char* fuss;  // none: the plain footnote
    bool sicherbar;
  };
  const Fall faelle[] = {
      {true, false, false, "", nullptr, true},
      {false, true, false, "", "Für diese Wahl braucht dieser Rechner ein festes Passwort.", false},
      {true, true, false, "   ", "Für diese Wahl braucht dieser Rechner ein festes Passwort.", false},
      // With the file there the tick is in force at once and says so.
      {false, true, true, "", "Gilt ab jetzt: nur das feste Passwort.", true},
      {true, false, false, "1234567", "Mindestens 8 Zeichen.", false},
      {false, true, false, " \u200b12345678\u200b ", nullptr, true},
      {false, true, false, " 1234567\u200b", "Mindestens 8 Zeichen.", false},
  };
  Handkern* kern = nullptr;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.getippt);
    knopf.reset();
    kern = &mitHandkern(Zugangsart::einmalcode);
    kern->zugangsdatei = f.datei;
    oeffnen();
    if (f.fest) fest().click();
    if (!f.sitzung) sitzung().click();
    ASSERT_EQ(knopf->popover()->wahl(), (Freigabeartwahl{f.sitzung, f.fest}));
    feld().setText(QString::fromUtf8(f.getippt));
    EXPECT_EQ(fuss(), f.fuss ? QString::fromUtf8(f.fuss) : fussnote);
    EXPECT_EQ(sichern().isEnabled(), f.sicherbar);
    EXPECT_EQ(knopf->popover()->sicherbar(), f.sicherbar);
  }
  // Return in the field does nothing while the choice may not be saved.
  feld().setText(QStringLiteral("kurz"));
  druecken(feld(), Qt::Key_Return);
  EXPECT_TRUE(knopf->offen());
  EXPECT_EQ(feld().text(), QStringLiteral("kurz"));
  EXPECT_FALSE(kern->zugangsdatei);
}

// "Festes Passwort" ticked while the fixed password is set, then the popover closed in each way a
// host closes it: the kind is in force at once, saved, and the core waits with it, with a new
// session password. Without a fixed password the tick waits for "Sichern", says so, and closing
// changes nothing anywhere: what is saved is what the host admits.
TEST_F(PopoverTest, EinHakenGiltSofortUndGehtBeimSchliessenNichtVerloren) {
  enum class Zu { esc, aussen, sichern };
  const struct {
    const char* name;
    bool datei;
    Zu zu;
    const char* fuss;
    Zugangsart danach;
  } faelle[] = {
      {"Esc", true, Zu::esc, "Gilt ab jetzt: das feste Passwort und ein neues Passwort dieser Sitzung.",
       Zugangsart::beides},
      {"Klick daneben", true, Zu::aussen, "Gilt ab jetzt: das feste Passwort und ein neues Passwort dieser Sitzung.",
       Zugangsart::beides},
      {"Sichern", true, Zu::sichern, "Gilt ab jetzt: das feste Passwort und ein neues Passwort dieser Sitzung.",
       Zugangsart::beides},
      {"Esc ohne festes", false, Zu::esc, "Für diese Wahl braucht dieser Rechner ein festes Passwort.",
       Zugangsart::einmalcode},
      {"Klick daneben ohne festes", false, Zu::aussen, "Für diese Wahl braucht dieser Rechner ein festes Passwort.",
       Zugangsart::einmalcode},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    knopf.reset();
    Handkern& kern = mitHandkern(Zugangsart::einmalcode);
    kern.zugangsdatei = f.datei;
    modell->geraeteangabenSichern();  // saved as in force
    modell->wartenBeginnen();
    kern.melde(0, {telvarin::kern::Kernereignis::Einmalcode{QStringLiteral("ABCDefgh")}});
    kern.zustand(0, telvarin::kern::Sitzungszustand::wartet);
    FreigabeartPopover& p = oeffnen();
    fest().click();
    EXPECT_EQ(fuss(), QString::fromUtf8(f.fuss));
    switch (f.zu) {
      case Zu::esc: druecken(p, Qt::Key_Escape); break;
      case Zu::aussen: {
        const QPointF daneben(-20, -20);
        QMouseEvent klick(QEvent::MouseButtonPress, daneben, p.mapToGlobal(daneben), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&p, &klick);
        break;
      }
      case Zu::sichern: sichern().click(); break;
    }
    EXPECT_FALSE(knopf->offen());
    EXPECT_EQ(modell->zugangsteil().freigabeart(), f.danach);
    EXPECT_EQ(telvarin::kern::Geraeteangaben::geladen(*ablage).freigabeart, f.danach);
    // The core waits with what is in force; a new kind with a new session password (asked of the core).
    EXPECT_EQ(kern.aufrufe.back().konfig.zugangsart, f.danach);
    EXPECT_EQ(kern.aufrufe.size(), f.danach == Zugangsart::einmalcode ? 1u : f.zu == Zu::sichern ? 3u : 2u);
    EXPECT_EQ(kern.aufrufe.back().konfig.geheimnis, QString());
    EXPECT_EQ(modell->zugangsteil().sitzungspasswort(),
              f.danach == Zugangsart::einmalcode ? QStringLiteral("ABCDefgh") : QString());
    // Reopened, the ticks show what is in force.
    oeffnen();
    EXPECT_EQ(knopf->popover()->wahl(), Freigabeartwahl::aus(f.danach));
  }
}

TEST_F(PopoverTest, SichernSchreibtDieZugangsdateiSpeichertDieArtUndSchliesst) {
  mitAttrappe(Zugangsart::einmalcode);
  oeffnen();
  EXPECT_EQ(feld().placeholderText(), QStringLiteral("noch nicht gespeichert"));
  fest().click();
  sitzung().click();
  feld().setText(QStringLiteral("geheim-und-lang"));
  druecken(feld(), Qt::Key_Return);
  EXPECT_FALSE(knopf->offen());
  EXPECT_EQ(modell->zugangsteil().freigabeart(), Zugangsart::festesPasswort);
  EXPECT_TRUE(modell->zugangsdateiLiegtVor());
  EXPECT_EQ(ablage->value(QStringLiteral("geraet.freigabeart")).toString(), QStringLiteral("fest"));
  EXPECT_TRUE(geloggt(QStringLiteral("APP zugangsdatei gesichert")));
  EXPECT_TRUE(geloggt(QStringLiteral("APP freigabeart gesichert art=fest zugangsdatei=liegt")));

  // Reopened: the ticks of the saved kind, the stored-password placeholder, an empty field.
  oeffnen();
  EXPECT_EQ(knopf->popover()->wahl(), (Freigabeartwahl{false, true}));
  EXPECT_EQ(feld().placeholderText(), QStringLiteral("gespeichert — neu eintippen zum Ersetzen"));
  EXPECT_TRUE(feld().text().isEmpty());

  // Nothing typed and the kind unchanged: saved, closed, waiting restarts with the same password.
  sichern().click();
  EXPECT_FALSE(knopf->offen());
  EXPECT_TRUE(geloggt(QStringLiteral("APP warten neu grund=festes_passwort")));
}

TEST_F(PopoverTest, EinGescheitertesSichernHaeltDasPopoverMitGrundOffenBisZumNeuoeffnen) {
  struct Fall {
    Zugangsdateiergebnis ergebnis;
    const char* text;
  };
  const Fall faelle[] = {
      {Zugangsdateiergebnis::leer, "Das Feld war leer."},
      {Zugangsdateiergebnis::ableitung, "Die Ableitung ist fehlgeschlagen. Bitte noch einmal versuchen."},
      {Zugangsdateiergebnis::schreiben, "Die Zugangsdatei ließ sich nicht schreiben — Rechte oder Platz prüfen."},
      {Zugangsdateiergebnis::abbruch, "Unerwarteter Abbruch im Kern. Das alte Passwort gilt weiter."},
      {Zugangsdateiergebnis::keinKern, "Diese Fassung läuft ohne libquandel (Attrappe) — es wurde nichts geschrieben."},
  };
  Handkern& kern = mitHandkern(Zugangsart::einmalcode);
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    kern.zugangsergebnis = f.ergebnis;
    knopf.reset();
    oeffnen();
    fest().click();
    feld().setText(QStringLiteral("zwoelf-zeichen"));
    sichern().click();
    EXPECT_TRUE(knopf->offen());
    EXPECT_TRUE(feld().text().isEmpty());
    EXPECT_EQ(knopf->popover()->fehler(), QString::fromUtf8(f.text));
    EXPECT_EQ(fuss(), QString::fromUtf8(f.text));
    EXPECT_EQ(modell->zugangsteil().freigabeart(), Zugangsart::einmalcode);
    // Changing the ticks keeps the error in view.
    sitzung().click();
    EXPECT_EQ(fuss(), QString::fromUtf8(f.text));
  }
  knopf->popover()->close();
  EXPECT_FALSE(knopf->offen());
  oeffnen();
  EXPECT_TRUE(knopf->popover()->fehler().isEmpty());
  EXPECT_EQ(fuss(), fussnote);
}

}  // namespace
