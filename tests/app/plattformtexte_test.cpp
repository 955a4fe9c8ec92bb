// Every text the application shows on this desktop names Linux things, never the Mac's, and every
// character of it has a glyph: walked through every screen the scripted dummy core can reach, with
// the log, settings and tray windows open and the popovers shown.

#include "shell/menueleistentafel.hpp"
#include "sitzung/freigabeblatt.hpp"

#include "glyphenpruefung.hpp"
#include "shell_hilfen.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace telvarin;
using kern::Probefall;
using kern::Sitzungsrolle;
using kern::Zugangsart;
using namespace std::chrono_literals;

namespace {

// What only a Mac has. docs/linux-woerter.md names the Linux word that stands in for each.
const QRegularExpression macWort(
    QStringLiteral(R"(Mac|\bMAC\b|macOS|Finder|⌘|Library/|VideoToolbox|Systemeinstellungen|\bDock\b|CGEvent|)"
                   R"(Terminal\.app|iTerm|NSPasteboard|ScreenCaptureKit|x-apple)"));

// Every text on a widget of the process that a user can see or a screen reader speaks.
QStringList texteAllerFenster() {
  QStringList t;
  for (QWidget* w : QApplication::allWidgets()) {
    t << w->windowTitle() << w->toolTip() << w->accessibleName() << w->accessibleDescription() << w->statusTip();
    if (auto* l = qobject_cast<QLabel*>(w)) t << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) t << b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) t << e->text() << e->placeholderText();
    if (auto* e = qobject_cast<QTextEdit*>(w)) t << e->toPlainText();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) t << e->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) t << g->title();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) t << c->itemText(i);
    }
    for (QAction* a : w->actions()) t << a->text() << a->toolTip() << a->shortcut().toString(QKeySequence::NativeText);
  }
  if (QSystemTrayIcon* eintrag = ansichten::Menueleistensymbol::gemeinsam().eintrag()) t << eintrag->toolTip();
  return t;
}

struct Rundgang {
  Anwendungsprobe p;
  std::set<QString> funde;  // "where: text"
  std::set<QString> gesehen;

  void ansehen(const QString& wo) {
    for (const QString& text : texteAllerFenster()) {
      if (!gesehen.insert(text).second) continue;
      if (macWort.match(text).hasMatch()) funde.insert(wo + QStringLiteral(": ") + text);
    }
  }
  // Plays the case to its end, looking at every screen on the way.
  void spielen(Probefall fall, const QString& wo) {
    p.modell().probe(fall);
    for (auto t = 0ms; t < 45s && p.a.kern().spielt(); t += 500ms) {
      p.a.wecker->vorruecken(500ms);
      klicken(QStringLiteral("uebertragungen"));
      ansehen(wo);
    }
    ansehen(wo);
    p.modell().trennen();
    p.modell().setzeFreigabehinweis(std::nullopt);
  }
  void klicken(const QString& name) {
    for (auto* k : p.app->hauptfenster().findChildren<QAbstractButton*>(name)) {
      if (k->isVisible()) k->click();
    }
  }
};

TEST(Plattformtexte, KeinBildschirmDenDieKernattrappeErreichtNenntDenMac) {
  Rundgang r;
  r.p.app->starten();
  r.p.app->hauptfenster().show();
  r.ansehen(QStringLiteral("start"));
  r.p.app->fensterOeffnen(QStringLiteral("protokoll"));
  r.p.app->fensterOeffnen(QStringLiteral("einstellungen"));
  ansichten::Menueleistensymbol::gemeinsam().tafelOeffnen();
  ansichten::Menueleistensymbol::gemeinsam().hinweisZeigen();
  r.ansehen(QStringLiteral("fenster"));

  r.p.modell().setzeTuerOffen(false);
  for (const Sitzungsrolle rolle : {Sitzungsrolle::viewer, Sitzungsrolle::host}) {
    r.p.modell().rolleWaehlen(rolle);
    const QString wer = rolle == Sitzungsrolle::host ? QStringLiteral("host ") : QStringLiteral("viewer ");
    for (const Zugangsart art : {Zugangsart::einmalcode, Zugangsart::beides, Zugangsart::festesPasswort}) {
      r.p.modell().setzeFreigabeart(art);
      r.p.modell().wartenBeginnen();
      for (int i = 0; i < 6; ++i) {
        r.p.a.wecker->vorruecken(500ms);
        r.klicken(QStringLiteral("freigabeartKnopf"));
        r.ansehen(wer + QStringLiteral("warten ") + kern::wort(art));
      }
      r.p.modell().trennen();
    }
    for (const Probefall fall : kern::KernAttrappe::alleProbefaelle()) r.spielen(fall, wer + kern::beschriftung(fall));
  }
  // The walk saw the screens it is about, in their Linux words.
  for (const char* text :
       {"Dieser Rechner wartet auf eine Verbindung", "Dieser Rechner ist unbeaufsichtigt freigegeben",
        "Bedienungshilfen sind nicht freigegeben", "Bildschirmaufnahme ist nicht freigegeben",
        "Empfangsordner im Dateimanager zeigen", "Beschreibung dieses Rechners", "Strg+Q"}) {
    EXPECT_TRUE(std::any_of(r.gesehen.begin(), r.gesehen.end(), [&](const QString& t) {
      return t.contains(QString::fromUtf8(text));
    })) << text;
  }
  for (const QString& fund : r.funde) ADD_FAILURE() << fund.toStdString();
  // And every character on those screens has a glyph in the installed fonts.
  QString alle;
  for (const QString& t : r.gesehen) alle += t;
  EXPECT_EQ(fehlendeGlyphen(alle, QApplication::font()), QStringList{});
}

// The pattern finds each Mac word it is meant to and leaves the Linux words alone.
TEST(Plattformtexte, DasMusterTrenntMacWoerterVonLinuxWoertern) {
  for (const char* mac : {"Dieser Mac wartet", "dieses Macs", "MAC", "⌘Q", "im Finder zeigen", "Library/Logs/Telvarin",
                          "Systemeinstellungen öffnen", "VideoToolbox-Encoder", "CGEvent", "quelle=NSPasteboard"}) {
    EXPECT_TRUE(macWort.match(QString::fromUtf8(mac)).hasMatch()) << mac;
  }
  for (const char* linux : {"Dieser Rechner wartet", "Strg+Q", "im Dateimanager zeigen", "~/.local/state/Telvarin",
                            "NACK-AUSHANDLUNG", "Schlüsselbund dieses Rechners (Secret Service)", "machen"}) {
    EXPECT_FALSE(macWort.match(QString::fromUtf8(linux)).hasMatch()) << linux;
  }
}

}  // namespace
