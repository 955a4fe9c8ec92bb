#include "ansichten/menueleistensymbol.hpp"

#include "ansichten/hauptfenster.hpp"
#include "gestaltung/farbwelt.hpp"
#include "gestaltung/rahmenflaeche.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"
#include "gestaltung/texte.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/dockplakette.hpp"
#include "kern/einstellungen.hpp"
#include "kern/fassung.hpp"
#include "kern/sitzungsmodell.hpp"
#include "kern/wecker.hpp"
#include "shell/menueleistentafel.hpp"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

namespace telvarin::ansichten {

using kern::Schriftmass::mass;

namespace {

constexpr std::chrono::milliseconds hinweisdauer{4000};

// The close hint: the program's icon, "Telvarin läuft weiter" and how to quit.
std::unique_ptr<QWidget> schliesshinweis() {
  auto fenster = std::make_unique<QWidget>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
  QWidget* w = fenster.get();
  w->setObjectName(QStringLiteral("schliesshinweis"));
  auto* reihe = new QHBoxLayout(w);
  reihe->setContentsMargins(12, 10, 12, 10);
  reihe->setSpacing(10);
  if (const QIcon icon = QApplication::windowIcon(); !icon.isNull()) {
    auto* bild = new QLabel(w);
    const int seite = static_cast<int>(mass(30));
    bild->setPixmap(icon.pixmap(seite, seite));
    reihe->addWidget(bild, 0, Qt::AlignTop);
  }
  auto* spalte = new QVBoxLayout;
  spalte->setSpacing(2);
  const QString titel = QStringLiteral("Telvarin läuft weiter");
  const QString text =
      QStringLiteral("… damit Du erreichbar bleibst. Beenden über das Symbol im Statusbereich oder Strg+Q im Fenster.");
  auto* kopf = new QLabel(titel, w);
  schriftSetzen(kopf, 12.5, QFont::DemiBold);
  textfarbe(kopf, Farbwelt::tinte());
  auto* satz = new QLabel(text, w);
  schriftSetzen(satz, 11.5);
  textfarbe(satz, Farbwelt::zweitrangig());
  satz->setWordWrap(true);
  spalte->addWidget(kopf);
  spalte->addWidget(satz);
  reihe->addLayout(spalte);
  // The wrapped sentence decides the height. (A top-aligned row took its plain size hint's height,
  // which counts the sentence on one line, and cut the sentence once an icon narrowed it.)
  const int breite = static_cast<int>(std::max(mass(270), 270.0));
  w->setFixedSize(breite,
                  reihe->hasHeightForWidth() ? reihe->totalHeightForWidth(breite) : reihe->totalSizeHint().height());
  w->setAccessibleName(titel + u' ' + text);
  return fenster;
}

// Hides a window and lets it go once the event that may be running inside it has returned.
template <class W>
void wegwerfen(std::unique_ptr<W>& fenster) {
  if (!fenster) return;
  fenster->hide();
  fenster.release()->deleteLater();
}

// Places a popup under the status item, or at the pointer when the item's place is unknown.
void platzieren(QWidget* w, const QSystemTrayIcon* eintrag) {
  w->adjustSize();
  const QRect ort = eintrag != nullptr ? eintrag->geometry() : QRect();
  // The screen the item is on: the panel's first place may lie past its edge.
  const QScreen* schirm = QGuiApplication::screenAt(ort.isValid() ? ort.center() : QCursor::pos());
  if (schirm == nullptr) schirm = QGuiApplication::primaryScreen();
  w->move(Menueleistensymbol::ort(w->size(), ort, QCursor::pos(),
                                  schirm != nullptr ? schirm->availableGeometry() : QRect()));
}

QColor punktfarbe(Zustandspunkt punkt, bool dunkel) {
  const Erscheinung e = dunkel ? Erscheinung::dunkel : Erscheinung::hell;
  switch (punkt) {
    case Zustandspunkt::bereit: return Farbwelt::farbe(Farbwelt::bereitgruen(), e);
    case Zustandspunkt::verbunden: return Farbwelt::farbe(Farbwelt::Ton::einfach(QStringLiteral("1e9cf0")), e);
    case Zustandspunkt::keiner: break;
  }
  return Qt::transparent;
}

}  // namespace

QPoint Menueleistensymbol::ort(QSize groesse, QRect eintrag, QPoint zeiger, QRect frei) {
  // Beside the pointer, not under it, when the item's place is unknown.
  QPoint punkt = eintrag.isValid() ? QPoint(eintrag.center().x() - groesse.width() / 2, eintrag.bottom() + 4)
                                   : zeiger + QPoint(4, 4);
  if (!frei.isValid()) return punkt;
  punkt.setX(std::clamp(punkt.x(), frei.left(), std::max(frei.left(), frei.right() + 1 - groesse.width())));
  if (punkt.y() + groesse.height() > frei.bottom() + 1) {
    punkt.setY((eintrag.isValid() ? eintrag.top() : zeiger.y()) - groesse.height() - 4);
  }
  punkt.setY(std::clamp(punkt.y(), frei.top(), std::max(frei.top(), frei.bottom() + 1 - groesse.height())));
  return punkt;
}

Menueleistensymbol& Menueleistensymbol::gemeinsam() {
  // Owned by the application object, so that the status item goes before the application does.
  static QPointer<Menueleistensymbol> instanz;
  if (!instanz) {
    instanz = new Menueleistensymbol();
    instanz->setParent(QCoreApplication::instance());
  }
  return *instanz;
}

Menueleistensymbol::Menueleistensymbol() : wecker_(std::make_shared<kern::QtWecker>()) {}

Menueleistensymbol::~Menueleistensymbol() = default;

QSettings& Menueleistensymbol::merker() {
  if (!merker_) merker_ = kern::einstellungsspeicher();
  return *merker_;
}

void Menueleistensymbol::setzeMerker(std::shared_ptr<QSettings> merker) { merker_ = std::move(merker); }

void Menueleistensymbol::setzeWecker(std::shared_ptr<kern::Wecker> wecker) { wecker_ = std::move(wecker); }

Menueleistentafel* Menueleistensymbol::tafel() const { return tafel_.get(); }

QIcon Menueleistensymbol::ringbild(int laenge, Zustandspunkt punkt, bool plakette, bool dunkel) {
  // Drawn at twice the size for sharp edges; the geometry is that of the 18-point icon.
  const double f = laenge / 18.0;
  QPixmap bild(laenge * 2, laenge * 2);
  bild.setDevicePixelRatio(2);
  bild.fill(Qt::transparent);
  QPainter maler(&bild);
  maler.setRenderHint(QPainter::Antialiasing);
  maler.scale(f, f);
  // The panel's colour is not known to the program (the status area draws it), so the rings carry
  // a halo in the opposite ink: ink and halo together read on a light and on a dark panel.
  const QColor hell(0xe9, 0xef, 0xf8), dunkelblau(0x0f, 0x17, 0x29);
  const QColor tinte = dunkel ? hell : dunkelblau;
  QColor hof = dunkel ? dunkelblau : hell;
  hof.setAlphaF(0.9f);
  maler.setBrush(Qt::NoBrush);
  // Ring by ring, halo then ink: the right ring lies above the left one and its halo parts them
  // where they cross.
  for (const QRectF ring : {QRectF(2.5, 4.9, 8.2, 8.2), QRectF(7.3, 4.9, 8.2, 8.2)}) {
    for (const auto& [farbe, breite] : {std::pair{hof, 1.7 + 2 * 0.9}, std::pair{tinte, 1.7}}) {
      maler.setPen(QPen(farbe, breite));
      maler.drawEllipse(ring);
    }
  }
  maler.setPen(Qt::NoPen);
  if (punkt != Zustandspunkt::keiner) {
    // Lower right corner; y counted from the top here.
    maler.setBrush(punktfarbe(punkt, dunkel));
    maler.drawEllipse(QPointF(std::min(18 - 3.4, 18 - 3.5), 18 - std::max(3.2, 3.5)), 3, 3);
  }
  if (plakette) {
    // Upper right corner: the update badge, 8.5 points wide with a 0.9-point white edge.
    const QPointF mitte(std::min(18 - 2.4, 18 - 5.15), 18 - std::min(18 - 2.4, 18 - 5.15));
    kern::DockPlakette::zeichnen(maler, QRectF(mitte - QPointF(4.25, 4.25), QSizeF(8.5, 8.5)), 0.9, std::nullopt);
  }
  maler.end();
  return QIcon(bild);
}

void Menueleistensymbol::einrichten(kern::Sitzungsmodell& modell, kern::Aktualisierungsmodell& aktualisierung,
                                    std::function<void()> einstellungenOeffnen) {
  modell_ = &modell;
  aktualisierung_ = &aktualisierung;
  einstellungenOeffnen_ = std::move(einstellungenOeffnen);
  Hauptfenster::setzeMelden([m = QPointer<kern::Sitzungsmodell>(&modell)](const QString& text) {
    if (!m) return;
    ausgeben(text);
    m->protokollbuch().protokolliere(text, kern::Protokollzeile::Stufe::hinweis);
  });
  if (eintrag_) return;
  eintrag_ = std::make_unique<QSystemTrayIcon>();
  eintrag_->setObjectName(QStringLiteral("menueleiste"));
  connect(eintrag_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason grund) {
    if (grund == QSystemTrayIcon::Trigger) geklickt();
  });
  menueAufbauen();
  eintrag_->setContextMenu(menue_.get());
  melden(QStringLiteral("MENUELEISTE symbol=an kante=") + QString::number(kante));
  anwenden();
  eintrag_->show();
}

void Menueleistensymbol::menueAufbauen() {
  // Desktops whose status area opens a menu instead of passing the click: the panel's contents
  // as a menu.
  menue_ = std::make_unique<QMenu>();
  menue_->setObjectName(QStringLiteral("menueleistenmenue"));
  auto* kopf = menue_->addAction(QString());
  kopf->setObjectName(QStringLiteral("menueZustand"));
  kopf->setEnabled(false);
  menue_->addSeparator();
  for (kern::Sitzungsrolle rolle : {kern::Sitzungsrolle::host, kern::Sitzungsrolle::viewer}) {
    auto* a = menue_->addAction(rolle == kern::Sitzungsrolle::host ? QStringLiteral("Freigeben")
                                                                   : QStringLiteral("Zugreifen"));
    a->setCheckable(true);
    a->setData(static_cast<int>(rolle));
    connect(a, &QAction::triggered, this, [this, rolle] {
      if (modell_) modell_->rolleWaehlen(rolle);
    });
  }
  menue_->addSeparator();
  for (const Tafelzeile& z : tafelzeilen()) {
    auto* a = menue_->addAction(z.wort + (z.kuerzel ? u'\t' + *z.kuerzel : QString()));
    a->setObjectName(z.kennung);
    connect(a, &QAction::triggered, this, [this, z] {
      if (!modell_) return;
      zeileAusfuehren(z, *modell_,
                      {{},
                       [] { Hauptfenster::zeigen(); },
                       [this] {
                         if (einstellungenOeffnen_) einstellungenOeffnen_();
                       },
                       [] { QCoreApplication::quit(); }});
    });
  }
  connect(menue_.get(), &QMenu::aboutToShow, this, [this] {
    anwenden();
    gefunden();
  });
}

void Menueleistensymbol::gefunden() {
  QSettings& m = merker();
  if (m.value(QString::fromLatin1(schliesshinweisSchluessel), false).toBool()) return;
  m.setValue(QString::fromLatin1(schliesshinweisSchluessel), true);
  m.sync();
}

void Menueleistensymbol::stand(const Menueleistenmodell& neu) {
  if (neu == stand_) return;
  stand_ = neu;
  anwenden();
  melden(stand_.belegzeile());
}

void Menueleistensymbol::anwenden() {
  if (!eintrag_) return;
  const bool dunkel = Farbwelt::erscheinung(nullptr) == Erscheinung::dunkel;
  eintrag_->setIcon(ringbild(kante, stand_.punkt(), stand_.gefundeneVersion.has_value(), dunkel));
  eintrag_->setToolTip(stand_.tooltip());
  const auto aktionen = menue_->actions();
  aktionen.front()->setText(stand_.tooltip());
  for (QAction* a : aktionen) {
    if (a->isCheckable()) a->setChecked(a->data().toInt() == static_cast<int>(stand_.rolle));
  }
}

void Menueleistensymbol::geklickt() {
  if (tafel_ && tafel_->isVisible()) {
    tafelSchliessen();
  } else {
    tafelOeffnen();
  }
}

void Menueleistensymbol::tafelOeffnen() {
  if (!eintrag_ || !modell_ || !aktualisierung_) return;
  hinweisSchliessen();
  wegwerfen(tafel_);
  Tafelhandlungen handlungen;
  handlungen.schliessen = [this] { tafelSchliessen(); };
  handlungen.fensterZeigen = [] { Hauptfenster::zeigen(); };
  handlungen.einstellungen = [this] {
    if (einstellungenOeffnen_) einstellungenOeffnen_();
  };
  handlungen.beenden = [] { QCoreApplication::quit(); };
  tafel_ = std::make_unique<Menueleistentafel>(*modell_, *aktualisierung_, std::move(handlungen), wecker_);
  tafel_->setWindowFlags(Qt::Popup);
  platzieren(tafel_.get(), eintrag_.get());
  tafel_->show();
  gefunden();
  melden(QStringLiteral("MENUELEISTE tafel=auf"));
}

void Menueleistensymbol::tafelSchliessen() {
  if (!tafel_ || !tafel_->isVisible()) return;
  wegwerfen(tafel_);
  melden(QStringLiteral("MENUELEISTE tafel=zu"));
}

void Menueleistensymbol::hinweisZeigen() {
  if (!eintrag_) return;
  hinweisSchliessen();
  hinweis_ = schliesshinweis();
  platzieren(hinweis_.get(), eintrag_.get());
  hinweis_->show();
  melden(QStringLiteral("MENUELEISTE hinweis=gezeigt dauer_s=4"));
  hinweisTakt_ = wecker_->nach(hinweisdauer, [this] {
    hinweisTakt_ = 0;
    hinweisSchliessen();
  });
}

void Menueleistensymbol::hinweisSchliessen() {
  if (hinweisTakt_ != 0) wecker_->abbrechen(hinweisTakt_);
  hinweisTakt_ = 0;
  wegwerfen(hinweis_);
}

void Menueleistensymbol::abbauen() {
  hinweisSchliessen();
  tafel_.reset();
  eintrag_.reset();
  menue_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Menueleistensymbol::melden(const QString& text) {
  if (!modell_) return;
  ausgeben(text);
  modell_->protokollbuch().protokolliere(text, kern::Protokollzeile::Stufe::hinweis);
}

}  // namespace telvarin::ansichten
