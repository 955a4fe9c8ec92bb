#include "shell/hauptansicht.hpp"

#include "ansichten/hauptfenster.hpp"
#include "ansichten/menueleistensymbol.hpp"
#include "einstellungen/updatekapsel.hpp"
#include "gestaltung/fensterplatz.hpp"
#include "gestaltung/fusszeilenrand.hpp"
#include "host/freigebenansicht.hpp"
#include "host/hostansicht.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/dockplakette.hpp"
#include "kern/fassung.hpp"
#include "kern/kennungen.hpp"
#include "kern/sitzungsmodell.hpp"
#include "shell/rollenwerkzeugleiste.hpp"
#include "shell/startaufgabe.hpp"
#include "shell/szenen.hpp"
#include "shell/tueransicht.hpp"
#include "viewer/sitzungsansicht.hpp"
#include "viewer/verbindenansicht.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

using kern::Sitzungsrolle;
using kern::Sitzungszustand;
using kern::Schriftmass::mass;

namespace {

// The window's one-point top line in the brand's light.
class Kopflicht final : public QWidget {
 public:
  explicit Kopflicht(QWidget* eltern) : QWidget(eltern) {
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter maler(this);
    const Farbwelt::Verlauf v = Farbwelt::kopflicht();
    QLinearGradient g(0, 0, width(), 0);
    g.setStops(v.aufgeloest(Farbwelt::erscheinung(this)));
    maler.fillRect(rect(), g);
  }
};

// Whether sway sizes the window: it gives the window its tile, and a window that makes itself
// narrower is centred in the tile with the wallpaper beside it and its popovers cut by the
// difference (sway 1.7 clips them as if the window stood at the tile's edge: the transfers list
// lost its right 77 pixels). There the window keeps its tile, the picture its bars.
bool swayKachelt() {
  return QGuiApplication::platformName().startsWith(u"wayland") &&
         (!qEnvironmentVariableIsEmpty("SWAYSOCK") ||
          qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(u"sway", Qt::CaseInsensitive));
}

}  // namespace

bool HauptAnsicht::sitzungSteht(Sitzungszustand zustand) {
  return zustand == Sitzungszustand::verbunden || zustand == Sitzungszustand::bildLaeuft;
}

HauptAnsicht::Inhalt HauptAnsicht::inhaltFuer(Sitzungszustand zustand, Sitzungsrolle rolle, bool tuerOffen) {
  if (sitzungSteht(zustand)) return rolle == Sitzungsrolle::host ? Inhalt::hostSitzung : Inhalt::viewerSitzung;
  if (tuerOffen) return Inhalt::tuer;
  return rolle == Sitzungsrolle::host ? Inhalt::freigeben : Inhalt::verbinden;
}

QSize HauptAnsicht::sitzungsgroesse(QSizeF bild, QSize rest, QSize platz, QSize mindestens) {
  QSizeF flaeche = bild;
  const QSizeF frei(platz.width() - rest.width(), platz.height() - rest.height());
  if (bild.width() > frei.width() || bild.height() > frei.height()) flaeche = bild.scaled(frei, Qt::KeepAspectRatio);
  const QSize ganz(static_cast<int>(std::floor(flaeche.width())) + rest.width(),
                   static_cast<int>(std::floor(flaeche.height())) + rest.height());
  return ganz.expandedTo(mindestens);
}

QString HauptAnsicht::titelFuer(Sitzungszustand zustand, const QString& zielId) {
  if (sitzungSteht(zustand) && !zielId.isEmpty())
    return QStringLiteral("Telvarin — ") + kern::Kennungen::idLesbar(zielId);
  return QStringLiteral("Telvarin");
}

HauptAnsicht::HauptAnsicht(kern::Sitzungsmodell& modell, kern::Aktualisierungsmodell& aktualisierung,
                           Fensteroeffner fensterOeffnen, Darstellung darstellung, QWidget* eltern)
    : QMainWindow(eltern),
      modell_(modell),
      aktualisierung_(aktualisierung),
      fensterOeffnen_(std::move(fensterOeffnen)),
      darstellung_(darstellung),
      letzterZustand_(modell.werte().zustand()) {
  resize(Szenen::standardgroesse(QString::fromLatin1(Szenen::haupt)));
  himmel_ = new Farbwelt::Nachthimmel(this);
  auto* spalte = new QVBoxLayout(himmel_);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);
  spalte->addWidget(new Kopflicht(himmel_));
  setCentralWidget(himmel_);
  // The menu bar lies on the sky as the toolbar does; only an opened menu is highlighted.
  menuBar()->setStyleSheet(
      QStringLiteral("QMenuBar { background: transparent; border: none; }"
                     "QMenuBar::item { background: transparent; padding: 3px 8px; }"
                     "QMenuBar::item:selected, QMenuBar::item:pressed { background: %1; "
                     "border-radius: 4px; }")
          .arg(Farbwelt::farbe(Farbwelt::Ton{"0b74cc", 0.14, "4fb3f7", 0.2}, this).name(QColor::HexArgb)));

  // The role toolbar lies in the backdrop's column, not in the window's toolbar area: it is
  // drawn without a strip of its own, the night sky shows through around its capsules.
  rollenleiste_ = new QToolBar(QStringLiteral("Rolle"), himmel_);
  rollenleiste_->setObjectName(QStringLiteral("rollenleiste"));
  rollenleiste_->setMovable(false);
  rollenleiste_->setFloatable(false);
  rollenleiste_->toggleViewAction()->setVisible(false);
  rollenleiste_->setStyleSheet(QStringLiteral("QToolBar { background: transparent; border: none; padding: %1px %2px; }")
                                   .arg(static_cast<int>(mass(6)))
                                   .arg(static_cast<int>(mass(10))));
  auto* leiste = new RollenWerkzeugleiste(
      modell_,
      [this] {
        if (fensterOeffnen_) fensterOeffnen_(QStringLiteral("einstellungen"));
      },
      rollenleiste_);
  leiste->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  rollenleiste_->addWidget(leiste);
  spalte->addWidget(rollenleiste_);
  // The screens lie in a scroll area that asks for no more than the window's screen has room for.
  rollflaeche_ = new Rollflaeche(himmel_);
  rollflaeche_->setObjectName(QStringLiteral("bildschirmrolle"));
  spalte->addWidget(rollflaeche_, 1);

  // The capsule row lies over the screen's lower right corner.
  kapselreihe_ = new QWidget(himmel_);
  kapselreihe_->setObjectName(QStringLiteral("kapselreihe"));
  auto* reihe = new QHBoxLayout(kapselreihe_);
  reihe->setContentsMargins(0, 0, static_cast<int>(mass(12)), static_cast<int>(mass(9)));
  reihe->setSpacing(static_cast<int>(mass(7)));
  himmel_->installEventFilter(this);
  // The row lies outside any layout: when its content asks for another size, it is laid anew.
  kapselreihe_->installEventFilter(this);

  for (auto signal : {&kern::Sitzungsmodell::rolleGeaendert, &kern::Sitzungsmodell::zielIdGeaendert}) {
    connect(&modell_, signal, this, &HauptAnsicht::beobachten);
  }
  connect(&modell_.werte(), &kern::Sitzungswerte::sitzungstexteGeaendert, this, &HauptAnsicht::beobachten);
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::sitzungspasswortGeaendert, this, &HauptAnsicht::beobachten);
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::geraetGeaendert, this, &HauptAnsicht::beobachten);
  connect(&modell_.sperruhr(), &kern::Sperruhr::sperreGeaendert, this, &HauptAnsicht::beobachten);
  connect(&modell_.werte(), &kern::Sitzungswerte::maschineGeaendert, this, &HauptAnsicht::zustandGeaendert);
  connect(&modell_.werte(), &kern::Sitzungswerte::bildgroesseGeaendert, this, &HauptAnsicht::sitzungsfensterEinpassen);
  connect(&modell_.werte(), &kern::Sitzungswerte::datenkanalOffenGeaendert, this, [this] {
    if (modell_.rolle() == Sitzungsrolle::host && modell_.werte().datenkanalOffen())
      Startaufgabe::belegschalterAusloesen(modell_);
  });
  connect(&aktualisierung_, &kern::Aktualisierungsmodell::lageGeaendert, this, &HauptAnsicht::beobachten);
  connect(&aktualisierung_, &kern::Aktualisierungsmodell::gefundeneVersionGeaendert, this, [this] {
    kern::DockPlakette::zeigen(aktualisierung_.gefundeneVersion().has_value());
    beobachten();
  });

  kapselreiheSetzen();
  inhaltSetzen(inhaltFuer(modell_.werte().zustand(), modell_.rolle(), modell_.rollenstand().tuerOffen));
  setWindowTitle(titelFuer(modell_.werte().zustand(), modell_.zielId()));
  Hauptfenster::anmelden(this);
}

double HauptAnsicht::fusszeilenrand() const {
  if (sitzungSteht(modell_.werte().zustand())) return 0;
  return kapselbreite_ > 0 ? kapselbreite_ + mass(7) : 0;
}

void HauptAnsicht::paintEvent(QPaintEvent*) {
  QPainter maler(this);
  Farbwelt::himmelMalen(maler, rect(), Farbwelt::erscheinung(this));
}

bool HauptAnsicht::eventFilter(QObject* objekt, QEvent* ereignis) {
  if ((objekt == himmel_ && ereignis->type() == QEvent::Resize) ||
      (objekt == kapselreihe_ && ereignis->type() == QEvent::LayoutRequest)) {
    kapselreiheLegen();
  }
  return QMainWindow::eventFilter(objekt, ereignis);
}

void HauptAnsicht::kapselreiheSetzen() {
  const auto version = aktualisierung_.gefundeneVersion();
  if (version != kapselversion_) {
    kapselversion_ = version;
    if (kapsel_ != nullptr) {
      kapselreihe_->layout()->removeWidget(kapsel_);
      kapsel_->hide();
      kapsel_->deleteLater();
    }
    kapsel_ = version ? new Updatekapsel(aktualisierung_, *version, kapselreihe_) : nullptr;
    if (kapsel_ != nullptr) {
      kapselreihe_->layout()->addWidget(kapsel_);
      // Shown now, not with the layout's queued show: the row is measured right below.
      kapsel_->show();
    }
  }
  kapselreihe_->setVisible(!sitzungSteht(modell_.werte().zustand()));
  kapselreiheLegen();
}

void HauptAnsicht::kapselreiheLegen() {
  kapselreihe_->adjustSize();
  const QSize groesse = kapselreihe_->sizeHint().expandedTo(kapselreihe_->layout()->minimumSize());
  kapselreihe_->setGeometry(himmel_->width() - groesse.width(), himmel_->height() - groesse.height(), groesse.width(),
                            groesse.height());
  kapselreihe_->raise();
  // The width counts while the row is shown; it keeps its last value while a session hides it.
  if (kapselreihe_->isVisibleTo(himmel_)) kapselbreite_ = groesse.width();
}

void HauptAnsicht::sitzungsfensterEinpassen() {
  const auto& bild = modell_.werte().bildgroesse();
  auto* sitzung = qobject_cast<SitzungsAnsicht*>(bildschirm_.data());
  if (sitzung == nullptr || !bild || bild->isEmpty() || isMaximized() || isFullScreen() || swayKachelt()) return;
  const QScreen* schirm = screen();
  if (schirm == nullptr) return;
  layout()->activate();
  // Everything around the picture: the window less the input surface, plus the window frame.
  const QSize rahmen = frameGeometry().size() - size();
  const QSize rest = size() - sitzung->eingabeflaeche()->size() + rahmen;
  // At least the session's room for the picture, as far as the screen has it.
  const QSize mindestens =
      (rest + sitzungsflaeche).boundedTo(schirm->availableGeometry().size()).expandedTo(minimumSizeHint());
  resize(sitzungsgroesse(*bild, rest, schirm->availableGeometry().size(), mindestens) - rahmen);
  platzAnpassen();
}

QSize HauptAnsicht::raumFuerBildschirme() const {
  // What the screen leaves below the menu bar and the role toolbar, as the settled layout has them
  // (a toolbar shown just now counts once its layout request has run).
  QSize raum = fensterplatz(*this);
  if (raum.isValid()) raum.rheight() -= minimumSizeHint().height() - rollflaeche_->minimumSizeHint().height();
  return raum;
}

void HauptAnsicht::platzAnpassen() {
  rollflaeche_->setzeRaum(raumFuerBildschirme());
  if (isMaximized() || isFullScreen()) return;
  layout()->activate();
  einpassen(*this);
  // A minimum not yet settled may still hold the window larger: the next layout request fits again.
  const QSize platz = fensterplatz(*this);
  nachpassen_ = platz.isValid() && (width() > platz.width() || height() > platz.height());
}

void HauptAnsicht::showEvent(QShowEvent* ereignis) {
  QMainWindow::showEvent(ereignis);
  platzAnpassen();
}

bool HauptAnsicht::event(QEvent* ereignis) {
  const bool antwort = QMainWindow::event(ereignis);
  if (ereignis->type() == QEvent::ScreenChangeInternal && isVisible()) platzAnpassen();
  // The layout has settled: the room is measured again, and a minimum that held the window larger
  // has given way.
  if (ereignis->type() == QEvent::LayoutRequest && isVisible()) {
    if (nachpassen_) {
      platzAnpassen();
    } else {
      rollflaeche_->setzeRaum(raumFuerBildschirme());
    }
  }
  return antwort;
}

void HauptAnsicht::starten() {
  if (gestartet_) return;
  gestartet_ = true;
  aktualisierung_.torOeffnen();
  kern::DockPlakette::zeigen(aktualisierung_.gefundeneVersion().has_value());
  beobachten();
  Menueleistensymbol::gemeinsam().einrichten(modell_, aktualisierung_, [this] {
    if (fensterOeffnen_) fensterOeffnen_(QStringLiteral("einstellungen"));
  });
  Startaufgabe::schalterAnwenden(modell_);
}

void HauptAnsicht::zustandGeaendert() {
  // The state machine reports every assignment; the scripted actions follow a change to bildLaeuft.
  const Sitzungszustand neu = modell_.werte().zustand();
  const bool wurdeBild = neu == Sitzungszustand::bildLaeuft && letzterZustand_ != Sitzungszustand::bildLaeuft;
  letzterZustand_ = neu;
  beobachten();
  if (wurdeBild && modell_.rolle() == Sitzungsrolle::viewer) Startaufgabe::belegschalterAusloesen(modell_);
}

void HauptAnsicht::beobachten() {
  kapselreiheSetzen();
  inhaltSetzen(inhaltFuer(modell_.werte().zustand(), modell_.rolle(), modell_.rollenstand().tuerOffen));
  setWindowTitle(titelFuer(modell_.werte().zustand(), modell_.zielId()));
  Fusszeilenrand::setzen(bildschirm_, fusszeilenrand());
  aktualisierung_.sitzungslage(kern::Sitzungslage::von(modell_));
  if (gestartet_) Menueleistensymbol::gemeinsam().stand(Menueleistenmodell::aus(modell_, aktualisierung_));
}

QWidget* HauptAnsicht::bauen(Inhalt inhalt) {
  switch (inhalt) {
    case Inhalt::hostSitzung: return new HostAnsicht(modell_, himmel_);
    case Inhalt::viewerSitzung: return new SitzungsAnsicht(modell_, himmel_);
    case Inhalt::tuer: return new TuerAnsicht(modell_, himmel_);
    case Inhalt::freigeben: return new FreigebenAnsicht(modell_, himmel_);
    case Inhalt::verbinden: {
      auto* v = new VerbindenAnsicht(modell_, himmel_);
      // The connect form's details popover asks for the settings window.
      connect(v, &VerbindenAnsicht::fensterOeffnen, this, [this](const QString& kennung) {
        if (fensterOeffnen_) fensterOeffnen_(kennung);
      });
      return v;
    }
  }
  return nullptr;
}

void HauptAnsicht::inhaltSetzen(Inhalt neu) {
  if (hatInhalt_ && neu == inhalt_) return;
  const bool sitzungVorher = hatInhalt_ && (inhalt_ == Inhalt::hostSitzung || inhalt_ == Inhalt::viewerSitzung);
  const bool sitzungJetzt = neu == Inhalt::hostSitzung || neu == Inhalt::viewerSitzung;
  // Measured before the new screen's minimum can enlarge the window.
  const QSize bisher = size();
  if (QWidget* alt = rollflaeche_->takeWidget(); alt != nullptr) {
    alt->hide();
    alt->deleteLater();
  }
  inhalt_ = neu;
  hatInhalt_ = true;
  bildschirm_ = bauen(neu);
  Fusszeilenrand::setzen(bildschirm_, fusszeilenrand());
  rollflaeche_->setzeInhalt(bildschirm_);
  // The window's layout asks the area anew: its minimum is the new screen's.
  rollflaeche_->updateGeometry();
  // Shown now rather than by the layout's queued show: the window's minimum and the session's
  // sizing below measure it.
  bildschirm_->show();
  rollenleiste_->setVisible(neu == Inhalt::freigeben || neu == Inhalt::verbinden);
  if (isVisible()) platzAnpassen();
  if (neu == Inhalt::viewerSitzung || neu == Inhalt::hostSitzung) {
    // Both kinds of session may grow the window (the picture, the host's session rows).
    if (!vorSitzung_) vorSitzung_ = bisher;
    if (neu == Inhalt::viewerSitzung) sitzungsfensterEinpassen();
    if (auto* host = qobject_cast<HostAnsicht*>(bildschirm_.data());
        host != nullptr && !isMaximized() && !isFullScreen()) {
      layout()->activate();
      resize(size().expandedTo(size() - host->zeilenflaeche()->size() + sitzungsflaeche));
      platzAnpassen();
    }
  } else if (vorSitzung_) {
    // After the session the window takes its earlier size again (its minimum permitting).
    const QSize vorher = *vorSitzung_;
    vorSitzung_.reset();
    if (!isMaximized() && !isFullScreen()) {
      layout()->invalidate();
      layout()->activate();
      resize(vorher.expandedTo(minimumSizeHint()));
      platzAnpassen();
    }
  }
  // Entering or leaving a session fades the new screen in; role and start-screen changes do not.
  if (sitzungVorher != sitzungJetzt && !darstellung_.wenigerBewegung) {
    auto* deckung = new QGraphicsOpacityEffect(bildschirm_);
    bildschirm_->setGraphicsEffect(deckung);
    auto* lauf = new QPropertyAnimation(deckung, "opacity", deckung);
    lauf->setDuration(220);
    lauf->setStartValue(0.0);
    lauf->setEndValue(1.0);
    lauf->setEasingCurve(QEasingCurve::OutCubic);
    connect(lauf, &QPropertyAnimation::finished, bildschirm_, [w = bildschirm_] { w->setGraphicsEffect(nullptr); });
    lauf->start();
  }
}

}  // namespace telvarin::ansichten
