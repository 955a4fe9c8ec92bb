#include "viewer/sitzungsansicht.hpp"

#include "gestaltung/mindestgroesse.hpp"
#include "gestaltung/sitzungsgestalt.hpp"
#include "gestaltung/texte.hpp"
#include "sitzung/fussleiste.hpp"
#include "sitzung/sitzungswerkzeuge.hpp"
#include "sitzung/uebertragungenknopf.hpp"
#include "viewer/videoflaeche.hpp"

#include <algorithm>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <cstdio>

namespace telvarin::ansichten {

using namespace viewer;

using kern::Sitzungszustand;
using Stufe = kern::Protokollzeile::Stufe;

namespace {

// The plate lies over the video surface and paints its black ground itself.
class Platte final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
  }
};

QLabel* plattenzeile(QWidget* eltern, const QString& name, const QFont& schrift) {
  auto* l = new QLabel(eltern);
  l->setObjectName(name);
  l->setFont(schrift);
  l->setAlignment(Qt::AlignCenter);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor(255, 255, 255, 191));
  l->setPalette(p);
  return l;
}

}  // namespace

QSize SitzungsAnsicht::minimumSizeHint() const { return mindestgroesse(*this, {}); }

SitzungsAnsicht::SitzungsAnsicht(kern::Sitzungsmodell& modell, QWidget* parent)
    : QWidget(parent), modell_(modell), uebertragungsZahl_(modell.werte().uebertragungen().eintraege.size()) {
  setObjectName(QStringLiteral("SitzungsAnsicht"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);
  werkzeuge_ = new Sitzungswerkzeuge(modell_, 0, this);
  spalte->addWidget(werkzeuge_);

  bandBauen(spalte);

  // The clipboard works unseen: when a copied text does not get across, this line says so.
  ablageHinweis_ = new QLabel(this);
  ablageHinweis_->setObjectName(QStringLiteral("zwischenablageHinweis"));
  ablageHinweis_->setWordWrap(true);
  ablageHinweis_->setFont(schrift(12));
  ablageHinweis_->setContentsMargins(14, 6, 14, 6);
  ablageHinweis_->setAutoFillBackground(true);
  warnbandFaerben(*ablageHinweis_, Farbwelt::farbe(Farbwelt::orange(), this), 0.16f);
  spalte->addWidget(ablageHinweis_);

  eingabe_ = new EingabeFlaeche(
      modell_.werte().bildgroesse(), [this](const Eingabe& e) { eingabeWeiterleiten(modell_, e); },
      [this](bool bereit) { modell_.eingabeflaecheBereit(bereit); },
      [this](QSizeF fenster, QSizeF flaeche, QSizeF bild) { modell_.eingabeflaecheMasse(fenster, flaeche, bild); },
      this);
  video_ = new VideoFlaeche(
      [this](kern::Anzeigeflaeche* flaeche) {
        modell_.kern().anzeigeSetzen(flaeche);
        modell_.protokollbuch().protokolliere(QStringLiteral("ANZEIGE Layer angehaengt"), Stufe::hinweis);
      },
      [this](QSize pixel) { modell_.kern().bildflaecheMelden(pixel); });
  connect(video_, &VideoFlaeche::fehltGeaendert, this, &SitzungsAnsicht::aktualisieren);
  eingabe_->unterlegen(video_);

  platteBauen();
  eingabe_->unterlegen(platte_);
  // The window gives the picture more room where its screen has it (HauptAnsicht); this much, and
  // what the plate's lines need, it keeps on any screen.
  eingabe_->setMinimumSize(QSize(320, 180).expandedTo(platte_->minimumSizeHint()));
  spalte->addWidget(eingabe_, 1);
  // Over the top of the picture, outside the layout: the picture keeps its size, so the last one
  // stays in view (nothing repaints it while the path is quiet).
  unterbrechung_ = new QLabel(eingabe_);
  unterbrechung_->setObjectName(QStringLiteral("unterbrechungsBand"));
  // A plain child: the picture is painted by Qt itself now, and a native child window leaves stale
  // bands and doubled footer text under Qt's Wayland plugin.
  unterbrechung_->setAlignment(Qt::AlignCenter);
  unterbrechung_->setWordWrap(true);
  unterbrechung_->setContentsMargins(14, 8, 14, 8);
  unterbrechung_->setFont(schrift(13, QFont::Bold));
  unterbrechung_->setAutoFillBackground(true);

  fussleiste_ = new Fussleiste(modell_, this);
  spalte->addWidget(fussleiste_);

  for (auto signal : {&kern::Sitzungswerte::verbindungGeaendert, &kern::Sitzungswerte::maschineGeaendert,
                      &kern::Sitzungswerte::bildgroesseGeaendert, &kern::Sitzungswerte::sitzungstexteGeaendert}) {
    connect(&modell_.werte(), signal, this, &SitzungsAnsicht::aktualisieren);
  }
  connect(&modell_.sperruhr(), &kern::Sperruhr::sperreGeaendert, this, &SitzungsAnsicht::aktualisieren);
  connect(&modell_.werte(), &kern::Sitzungswerte::uebertragungenGeaendert, this,
          &SitzungsAnsicht::uebertragungenFolgen);
  connect(&modell_.werte(), &kern::Sitzungswerte::zwischenablageGeaendert, this, &SitzungsAnsicht::ablageHinweisZeigen);
  ablageHinweisZeigen();
  aktualisieren();
}

void SitzungsAnsicht::ablageHinweisZeigen() {
  const QString& hinweis = modell_.werte().zwischenablage().hinweis;
  // Each new notice is written as it shows: the notice line is where the copier learns why.
  if (!hinweis.isEmpty() && hinweis != ablageHinweis_->text())
    ausgeben(QStringLiteral("ZWISCHENABLAGE-HINWEIS ") + hinweis);
  ablageHinweis_->setText(hinweis);
  ablageHinweis_->setVisible(!hinweis.isEmpty());
}

void SitzungsAnsicht::bandBauen(QVBoxLayout* spalte) {
  band_ = new QWidget(this);
  band_->setObjectName(QStringLiteral("fingerprintBand"));
  band_->setAutoFillBackground(true);
  auto* bandreihe = new QHBoxLayout(band_);
  bandreihe->setContentsMargins(14, 8, 14, 8);
  auto* warnzeichen = new Symbol(QStringLiteral("exclamationmark.triangle.fill"), Zeichensatz::betrachter, band_);
  bandreihe->addWidget(warnzeichen, 0, Qt::AlignTop);
  bandText_ = new QLabel(band_);
  bandText_->setObjectName(QStringLiteral("fingerprintBandText"));
  bandText_->setWordWrap(true);
  bandText_->setFont(schrift(12));
  bandreihe->addWidget(bandText_, 1);
  warnbandFaerben(*band_, Farbwelt::farbe(Farbwelt::orange(), this), 0.16f);
  spalte->addWidget(band_);
}

void SitzungsAnsicht::platteBauen() {
  platte_ = new Platte;
  platte_->setObjectName(QStringLiteral("hinweisPlatte"));
  auto* platte = new QVBoxLayout(platte_);
  platte->setContentsMargins(24, 24, 24, 24);
  platte->setSpacing(8);
  platte->addStretch();
  auto* symbol = plattenzeile(platte_, QStringLiteral("symbol"), schrift(40));
  symbol->setProperty("symbol", QStringLiteral("display"));
  symbol->setText(glyphe(QStringLiteral("display"), Zeichensatz::betrachter));
  platte->addWidget(symbol);
  platteZustand_ = plattenzeile(platte_, QStringLiteral("zustand"), schrift(13, QFont::Bold));
  platteBild_ = plattenzeile(platte_, QStringLiteral("bild"), schrift(12));
  platteVideostrom_ = plattenzeile(platte_, QStringLiteral("videostrom"), schrift(10));
  platte->addWidget(platteZustand_);
  platte->addWidget(platteBild_);
  platte->addWidget(platteVideostrom_);
  platte->addStretch();
}

SitzungsAnsicht::~SitzungsAnsicht() {
  if (erschienen_) modell_.anzeigeLoesen();
}

void SitzungsAnsicht::eingabeWeiterleiten(kern::Sitzungsmodell& modell, const Eingabe& e) {
  if (!modell.werte().lauf().ersteEingabeGemeldet) {
    modell.setzeErsteEingabeGemeldet(true);
    const QString zeile =
        QString::asprintf("EINGABE erstes_ereignis kind=%d nx=%.4f ny=%.4f", static_cast<int>(e.art), e.nx, e.ny);
    std::printf("%s\n", zeile.toUtf8().constData());
    std::fflush(stdout);
    modell.protokollbuch().protokolliere(zeile, Stufe::beleg);
  }
  kern::Eingabezaehler zaehler = modell.werte().lauf().eingabeZaehler;
  zaehler.zaehle(e.art);
  modell.setzeEingabeZaehler(zaehler);
  if (zaehler.summe() % 50 == 0) modell.eingabezaehlerMelden();
  modell.kern().eingabe(e);
}

bool SitzungsAnsicht::platteSichtbar(const kern::Sitzungsmodell& modell) {
  return !(modell.kern().liefertBild() && modell.werte().zustand() == Sitzungszustand::bildLaeuft &&
           modell.werte().bildgroesse().has_value());
}

QString SitzungsAnsicht::bandtext(const std::optional<kern::Sicherheitsangaben>& sicherheit) {
  return QStringLiteral("Der Fingerprint der Gegenstelle hat sich geändert. Die Verbindung bleibt ") +
         QStringLiteral("bestehen — sprich den Kurzcode ") + (sicherheit ? sicherheit->sasLesbar() : QString()) +
         QStringLiteral(" mit der Gegenseite ab.");
}

void SitzungsAnsicht::aktualisieren() {
  const auto& s = modell_.werte().verbindung().sicherheit;
  band_->setVisible(s && s->wiedererkennung == kern::Wiedererkennung::geaendert);
  bandText_->setText(bandtext(s));
  // The band says, one line each and none hiding another: a quiet path, that the host's desktop asks
  // its user or gives no picture, and that input did not arrive (a typed character the host cannot
  // type, input before the desktop's approval).
  const auto& texte = modell_.werte().texte();
  QStringList zeilen;
  for (const QString* t : {&texte.unterbrechung, &texte.freigabeDialog, &texte.bildFehlt, &texte.eingabeHinweis})
    if (!t->isEmpty()) zeilen.append(*t);
  const QString unterbrechung = zeilen.join(QLatin1Char('\n'));
  unterbrechung_->setVisible(!unterbrechung.isEmpty());
  unterbrechung_->setText(unterbrechung);
  unterbrechung_->setAccessibleName(unterbrechung);
  warnbandFaerben(
      *unterbrechung_,
      Farbwelt::farbe(
          unterbrechung != kern::Sitzungsmodell::wiederhergestelltText() ? Farbwelt::orange() : Farbwelt::bereitgruen(),
          this),
      0.16f);
  unterbrechungLegen();
  eingabe_->setzeBildgroesse(modell_.werte().bildgroesse());

  // A picture that cannot come is said on the plate, never left as black under "Bild läuft".
  const auto& fehlt = video_->fehlt();
  platte_->setVisible(platteSichtbar(modell_) || fehlt.has_value());
  platteZustand_->setText(modell_.zustandstext());
  const auto& bild = modell_.werte().bildgroesse();
  platteBild_->setVisible(bild.has_value());
  if (bild) {
    platteBild_->setText(QStringLiteral("Bild ") + QString::number(static_cast<qint64>(bild->width())) + u'\u00D7' +
                         QString::number(static_cast<qint64>(bild->height())));
  }
  // Which binding runs is no news for the user; that no picture will come is.
  platteVideostrom_->setVisible(!modell_.kern().liefertBild() || fehlt.has_value());
  platteVideostrom_->setText(fehlt ? *fehlt : QStringLiteral("Kein Videostrom — die Anzeigefläche bleibt schwarz"));
}

void SitzungsAnsicht::uebertragungenFolgen() {
  const std::size_t neu = modell_.werte().uebertragungen().eintraege.size();
  // The list opens by itself when the first transfer enters an empty list.
  if (uebertragungsZahl_ == 0 && neu >= 1) werkzeuge_->uebertragungen()->vonSelbstOeffnen();
  uebertragungsZahl_ = neu;
}

void SitzungsAnsicht::unterbrechungLegen() {
  // A text longer than the window wraps instead of being cut off at both ends.
  const int breite = eingabe_->width();
  unterbrechung_->setGeometry(0, 0, breite,
                              std::max(unterbrechung_->sizeHint().height(), unterbrechung_->heightForWidth(breite)));
  unterbrechung_->raise();
}

void SitzungsAnsicht::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  werkzeuge_->setzeBreite(width());
  unterbrechungLegen();
}

void SitzungsAnsicht::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  erschienen_ = true;
}

void SitzungsAnsicht::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A minimised window keeps its picture; only leaving the view detaches it.
  if (!e->spontaneous() && erschienen_) modell_.anzeigeLoesen();
}

}  // namespace telvarin::ansichten
