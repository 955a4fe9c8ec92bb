/*
 * Checks the widgets that show the session password, the state of the fixed password and a button
 * with an action. The tests build a widget directly and mostly read its parts back through
 * findChild, so object names, accessible names and the German texts are all fixed here. gruppiert
 * and vorgelesen work on text alone; a test that builds widgets calls qtAnwendung first, since Qt
 * needs an application object before a widget.
 */
#include "host/kapseln.hpp"

#include "qt_anwendung.hpp"

#include <QLabel>

#include <gtest/gtest.h>

using telvarin::ansichten::EinmalcodeFeld;
using telvarin::ansichten::FestesPasswortKapsel;
using telvarin::ansichten::Kapselknopf;

namespace {

// gruppiert puts a blank after the fourth character only when the text is a well-formed password.
// vorgelesen spells whatever it is given, with klein or groß before a letter and nothing before a
// digit. An empty code gives the placeholder and a sentence of its own.
TEST(EinmalcodeFeldText, GruppiertNurWohlgeformtePasswoerterUndLiestJedesZeichen) {
  struct Fall {
    const char* code;
    const char* gezeigt;
    const char* gelesen;
  };
  const Fall faelle[] = {
      {"", "–––– ––––", "Passwort dieser Sitzung: noch keines"},
      {"abcdEFGH", "abcd EFGH", "Passwort dieser Sitzung: klein a klein b klein c klein d groß E groß F groß G groß H"},
      // Already grouped: shown the same; read as given, the blank as a word of its own.
      {"abcd EFGH", "abcd EFGH",
       "Passwort dieser Sitzung: klein a klein b klein c klein d   groß E groß F groß G groß H"},
      // A zero is not in the alphabet, seven characters are too few: both unchanged.
      {"abcdEFG0", "abcdEFG0", "Passwort dieser Sitzung: klein a klein b klein c klein d groß E groß F groß G 0"},
      {"abcdEFG", "abcdEFG", "Passwort dieser Sitzung: klein a klein b klein c klein d groß E groß F groß G"},
      {"Ab3", "Ab3", "Passwort dieser Sitzung: groß A klein b 3"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.code);
    EXPECT_EQ(EinmalcodeFeld::gruppiert(QString::fromUtf8(f.code)), QString::fromUtf8(f.gezeigt));
    EXPECT_EQ(EinmalcodeFeld::vorgelesen(QString::fromUtf8(f.code)), QString::fromUtf8(f.gelesen));
  }
}

TEST(EinmalcodeFeldAnsicht, PlatzhalterIstNichtAuswaehlbarEinPasswortSchon) {
  qtAnwendung();
  // With an empty code the field starts on the placeholder, which is disabled and not selectable
  // because it is no password to copy.
  EinmalcodeFeld feld(QString(), QStringLiteral("Unterzeile"), {}, new QWidget);
  auto* code = feld.findChild<QLabel*>(QStringLiteral("einmalcode"));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->text(), QStringLiteral("–––– ––––"));
  EXPECT_FALSE(code->isEnabled());
  EXPECT_EQ(code->textInteractionFlags(), Qt::NoTextInteraction);
  EXPECT_EQ(feld.findChild<QLabel*>(QStringLiteral("sitzungspasswortUnterzeile"))->text(),
            QStringLiteral("Unterzeile"));

  // The same label must now change in text, enabled state, selection and spoken name together;
  // code is still the pointer found above.
  feld.setzeCode(QStringLiteral("wxyzABCD"));
  // The session password is shown in the clear, grouped as it is read out.
  EXPECT_EQ(code->text(), QStringLiteral("wxyz ABCD"));
  EXPECT_TRUE(code->isEnabled());
  EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(code->accessibleName().startsWith(u"Passwort dieser Sitzung: klein w"));
}

TEST(EinmalcodeFeldAnsicht, SchriftfarbeFolgtDemErscheinungsbild) {
  qtAnwendung();
  EinmalcodeFeld feld(QStringLiteral("wxyzABCD"), QString(), {}, new QWidget);
  // Reads the label's palette anew on each call, so the second comparison sees the colour after
  // the change.
  const auto tinte = [&] {
    return feld.findChild<QLabel*>(QStringLiteral("einmalcode"))->palette().color(QPalette::WindowText);
  };
  EXPECT_EQ(tinte(), QColor(0x0f, 0x17, 0x29));
  QPalette dunkel = feld.palette();
  // Only the window background is set; the field has to derive the light text colour from it.
  dunkel.setColor(QPalette::Window, QColor(0x10, 0x10, 0x14));
  feld.setPalette(dunkel);
  EXPECT_EQ(tinte(), QColor(0xe9, 0xef, 0xf8));
}

TEST(EinmalcodeFeldAnsicht, ErneuernknopfNurMitAktionUndHinterDemFeld) {
  qtAnwendung();
  // An empty function leaves nothing to run, so no button is created.
  EinmalcodeFeld ohne(QStringLiteral("wxyzABCD"), QString(), {}, new QWidget);
  EXPECT_FALSE(ohne.findChild<Kapselknopf*>(QStringLiteral("passwortNeu")));

  int erneuert = 0;
  auto* schloss = new QWidget;
  schloss->setObjectName(QStringLiteral("schloss"));
  EinmalcodeFeld mit(
      QStringLiteral("wxyzABCD"), QString(), [&] { ++erneuert; }, schloss);
  // Resizing and showing come before the position check, because Qt applies a layout when the
  // widget is shown; before that the positions would mean nothing.
  mit.resize(500, 80);
  mit.show();
  auto* neu = mit.findChild<Kapselknopf*>(QStringLiteral("passwortNeu"));
  ASSERT_TRUE(neu);
  EXPECT_EQ(neu->symbol(), QStringLiteral("arrow.clockwise"));
  EXPECT_TRUE(neu->toenung().has_value());
  EXPECT_EQ(neu->accessibleName(), QStringLiteral("Neues Passwort dieser Sitzung"));
  // Both positions are mapped into mit's coordinates, since x() alone is relative to each widget's
  // own parent.
  EXPECT_GT(neu->mapTo(&mit, QPoint()).x(), schloss->mapTo(&mit, QPoint()).x());
  neu->click();
  EXPECT_EQ(erneuert, 1);
}

TEST(FestesPasswortKapselAnsicht, ZeigtObDieZugangsdateiBesteht) {
  qtAnwendung();
  struct Fall {
    bool liegtVor;
    const char* symbol;
    const char* stand;
  };
  for (const Fall& f : {Fall{true, "lock.fill", "Festes Passwort gilt"},
                        Fall{false, "lock.trianglebadge.exclamationmark", "Festes Passwort fehlt"}}) {
    SCOPED_TRACE(f.stand);
    // Built with the opposite of the value set next, so a setzeLiegtVor that did nothing would
    // leave the wrong text and symbol.
    FestesPasswortKapsel kapsel(!f.liegtVor, QStringLiteral("u"), new QWidget);
    kapsel.setzeLiegtVor(f.liegtVor);
    EXPECT_EQ(kapsel.findChild<QLabel*>(QStringLiteral("festesPasswortStand"))->text(), QString::fromUtf8(f.stand));
    const auto* kreis = kapsel.findChild<telvarin::ansichten::Freigabekapsel*>();
    ASSERT_TRUE(kreis);
    EXPECT_EQ(kreis->symbol(), QString::fromUtf8(f.symbol));
    EXPECT_FALSE(kreis->stark());
  }
}

TEST(KapselknopfAnsicht, FuehrtSeineAktionJeDruckEinmalAusUndIstOhneToenungGrau) {
  qtAnwendung();
  int gedrueckt = 0;
  Kapselknopf knopf(QStringLiteral("lock"), QStringLiteral("Hilfe"), QStringLiteral("Vorlesen"), QStringLiteral("k"),
                    std::nullopt, [&] { ++gedrueckt; });
  EXPECT_EQ(knopf.toolTip(), QStringLiteral("Hilfe"));
  EXPECT_EQ(knopf.accessibleName(), QStringLiteral("Vorlesen"));
  EXPECT_EQ(knopf.objectName(), QStringLiteral("k"));
  EXPECT_FALSE(knopf.toenung().has_value());
  // Two clicks must count two: the action runs once per press, and the button stays usable
  // afterwards.
  knopf.click();
  knopf.click();
  EXPECT_EQ(gedrueckt, 2);
}

}  // namespace
