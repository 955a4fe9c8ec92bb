// Every window of the program fits the work area of a small screen it opens on, landscape
// 1280 × 720 and portrait 720 × 1280 (the test platform's second and third screen), at the text
// scale of the run (CTest runs the Geometrie cases at each scale the program offers): its frame
// lies inside the work area, its minimum leaves room to do so, and nothing in it is cut (what
// does not fit scrolls). A finding names screen, window, state and by how much it is too large.

#include "einstellungen/updatedialog.hpp"
#include "kern/fassung.hpp"
#include "kern/updatefeed.hpp"
#include "sitzung/freigabeblatt.hpp"
#include "sitzung/sitzungswerkzeuge.hpp"

#include "geometriepruefung.hpp"
#include "shell_hilfen.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QScreen* kleinerSchirm(QSize groesse) {
  qtAnwendung();
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().size() == groesse) return s;
  return nullptr;
}

void platzSetzen() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// What is wrong with the shown window on the screen; empty when it fits.
QStringList platzBefunde(const QWidget& fenster, const QScreen& schirm) {
  QStringList befunde;
  const QRect flaeche = schirm.availableGeometry();
  if (fenster.screen() != &schirm) befunde << QStringLiteral("steht nicht auf dem Bildschirm");
  const QRect rahmen = fenster.frameGeometry();
  const QSize rand = rahmen.size() - fenster.size();
  if (!flaeche.contains(rahmen)) {
    befunde << QStringLiteral("Rahmen %1 ragt aus der Arbeitsfläche %2 (%3 px zu breit, %4 px zu hoch)")
                   .arg(geometrie::masse(rahmen), geometrie::masse(flaeche))
                   .arg(std::max(0, rahmen.width() - flaeche.width()))
                   .arg(std::max(0, rahmen.height() - flaeche.height()));
  }
  const QSize kleinste = fenster.minimumSize().expandedTo(fenster.minimumSizeHint()) + rand;
  if (kleinste.width() > flaeche.width() || kleinste.height() > flaeche.height()) {
    befunde << QStringLiteral("Mindestgröße mit Rahmen %1×%2 größer als die Arbeitsfläche")
                   .arg(kleinste.width())
                   .arg(kleinste.height());
  }
  return befunde + geometrie::pruefen(&fenster);
}

struct Platzprobe {
  QScreen& schirm;
  QString schirmname;

  void pruefen(const QWidget& fenster, const QString& was) {
    platzSetzen();
    ASSERT_TRUE(fenster.isVisible()) << was.toStdString();
    for (const QString& b : platzBefunde(fenster, schirm)) {
      ADD_FAILURE() << schirmname.toStdString() << " / " << was.toStdString() << " bei "
                    << QString::number(telvarin::kern::Schriftmass::faktor(), 'f', 2).toStdString() << ": "
                    << fenster.width() << "×" << fenster.height() << ": " << b.toStdString();
    }
  }
};

// The shown top-level message box with that object name; none when none is shown.
QMessageBox* meldung(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible() && box->objectName() == name)
      return box;
  return nullptr;
}

}  // namespace

TEST(Geometrie, JedesFensterPasstAufKleineBildschirme) {
  namespace kern = telvarin::kern;
  namespace ansichten = telvarin::ansichten;
  using kern::Sitzungsrolle;
  using kern::Sitzungszustand;
  for (const auto& [name, groesse] : {std::pair{QStringLiteral("1280×720"), QSize(1280, 720)},
                                      std::pair{QStringLiteral("720×1280"), QSize(720, 1280)}}) {
    QScreen* schirm = kleinerSchirm(groesse);
    ASSERT_NE(schirm, nullptr) << name.toStdString();
    Platzprobe probe{*schirm, name};
    Anwendungsprobe p;
    auto& haupt = p.app->hauptfenster();
    haupt.setScreen(schirm);
    haupt.move(schirm->availableGeometry().topLeft());
    p.app->starten();
    probe.pruefen(haupt, QStringLiteral("Hauptfenster start"));

    p.modell().setzeTuerOffen(false);
    p.modell().rolleWaehlen(Sitzungsrolle::host);
    probe.pruefen(haupt, QStringLiteral("Hauptfenster freigeben"));
    p.hostWartet();
    probe.pruefen(haupt, QStringLiteral("Hauptfenster wartet"));
    p.modell().trennen();
    p.modell().probe(kern::Probefall::zahlenHost);
    for (int i = 0; i < 100 && p.app->hauptfenster().inhalt() != ansichten::HauptAnsicht::Inhalt::hostSitzung; ++i)
      p.a.wecker->vorruecken(std::chrono::milliseconds(100));
    probe.pruefen(haupt, QStringLiteral("Hauptfenster Host-Sitzung"));
    // The host's sheet about a missing permission, over the host's session.
    p.modell().setzeFreigabehinweis(
        kern::Freigabehinweis{QUuid::createUuid(), kern::Freigabeart::bedienungshilfen, QStringLiteral("Wortlaut")});
    platzSetzen();
    if (auto* blatt = haupt.findChild<ansichten::FreigabeBlatt*>(); blatt != nullptr) {
      probe.pruefen(*blatt, QStringLiteral("Freigabeblatt"));
    } else {
      ADD_FAILURE() << "kein Freigabeblatt";
    }
    p.modell().setzeFreigabehinweis(std::nullopt);
    p.modell().trennen();

    p.modell().rolleWaehlen(Sitzungsrolle::viewer);
    probe.pruefen(haupt, QStringLiteral("Hauptfenster verbinden"));
    p.viewerVerbunden();
    ASSERT_TRUE(p.a.bis(Sitzungszustand::bildLaeuft));
    probe.pruefen(haupt, QStringLiteral("Hauptfenster Sitzung"));
    p.modell().trennen();
    ASSERT_TRUE(p.a.bis(Sitzungszustand::getrennt));
    probe.pruefen(haupt, QStringLiteral("Hauptfenster getrennt"));

    // Qt's own dialogs over the main window: the about box from the menu, the update boxes (the
    // offer with its three buttons, a failed check with its reason) and the file button's dialog.
    const auto meldungPruefen = [&](const QString& kennung, const QString& was) {
      platzSetzen();
      QMessageBox* box = meldung(kennung);
      ASSERT_NE(box, nullptr) << was.toStdString();
      probe.pruefen(*box, was);
      box->close();
      platzSetzen();
    };
    QAction* ueber = nullptr;
    for (QAction* a : haupt.menuBar()->findChildren<QAction*>())
      if (a->text() == QStringLiteral("Über Telvarin")) ueber = a;
    ASSERT_NE(ueber, nullptr);
    ueber->trigger();
    meldungPruefen(QStringLiteral("ueberTelvarin"), QStringLiteral("Über Telvarin"));
    ansichten::Updatedialoge updates([&haupt]() -> QWidget* { return &haupt; });
    kern::Updateeintrag eintrag;
    eintrag.version = QStringLiteral("2.0");
    eintrag.laenge = 12'400'000;
    updates.gefunden(eintrag, QStringLiteral("1.4 (2)"), [](kern::Updatedialog::Wahl) {});
    meldungPruefen(QStringLiteral("updatedialog"), QStringLiteral("Update-Angebot"));
    updates.fehlgeschlagen(QStringLiteral("paket tls_handshake"));
    meldungPruefen(QStringLiteral("updatedialog"), QStringLiteral("Update fehlgeschlagen"));
    {
      const auto dialog = ansichten::Sitzungswerkzeuge::dateidialog(&haupt);
      dialog->show();
      probe.pruefen(*dialog, QStringLiteral("Dateidialog"));
      dialog->close();
      platzSetzen();
    }

    for (const QString& kennung : {QStringLiteral("protokoll"), QStringLiteral("einstellungen")}) {
      p.app->fensterOeffnen(kennung);
      QWidget* fenster = p.app->fenster(kennung);
      ASSERT_NE(fenster, nullptr) << kennung.toStdString();
      probe.pruefen(*fenster, kennung);
      fenster->close();
      platzSetzen();
    }
  }
}
