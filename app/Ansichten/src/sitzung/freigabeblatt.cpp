#include "sitzung/freigabeblatt.hpp"

#include "gestaltung/fensterplatz.hpp"
#include "gestaltung/hostgestalt.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"

#include <kern/fassung.hpp>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace telvarin::ansichten {

namespace g = gestalt;

namespace {

QLabel* umbrechend(const QString& text, QFont schrift) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setFont(schrift);
  return l;
}

// Keeps one screen's sheet in step with the model's pending notice.
class Blattfuehrung : public QObject {
 public:
  Blattfuehrung(kern::Sitzungsmodell& modell, QWidget& bildschirm, FreigabeBlatt::Lagepruefer pruefer)
      : QObject(&bildschirm), modell_(modell), bildschirm_(bildschirm), pruefer_(std::move(pruefer)) {
    bildschirm_.installEventFilter(this);
    // The window is placed (by the window manager) after it was shown: a sheet opened at launch
    // follows where it lands.
    if (QWidget* fenster = bildschirm_.window(); fenster != &bildschirm_) fenster->installEventFilter(this);
    connect(&modell_.werte(), &kern::Sitzungswerte::freigabehinweisGeaendert, this, &Blattfuehrung::abgleichen);
    connect(&modell_.werte(), &kern::Sitzungswerte::sitzungstexteGeaendert, this, &Blattfuehrung::abgleichen);
    abgleichen();
  }
  ~Blattfuehrung() override { zumachen(); }

 protected:
  bool eventFilter(QObject* ziel, QEvent* e) override {
    if (ziel == &bildschirm_ && (e->type() == QEvent::Show || e->type() == QEvent::Hide)) abgleichen();
    if (ziel == bildschirm_.window() && blatt_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
      platzieren();
    return false;
  }

 private:
  void abgleichen() {
    const auto& hinweis = modell_.werte().freigabehinweis();
    // While the desktop's own dialog asks this host's user, a sheet raised later would cover it; the
    // notice waits and comes back if the question ends without a picture.
    const bool desktopFragt =
        modell_.rolle() == kern::Sitzungsrolle::host && !modell_.werte().texte().freigabeDialog.isEmpty();
    if (!hinweis || !bildschirm_.isVisible() || desktopFragt) {
      zumachen();
      return;
    }
    if (blatt_ && blatt_->hinweis().id == hinweis->id) return;
    zumachen();
    blatt_ = new FreigabeBlatt(
        *hinweis, [this] { modell_.setzeFreigabehinweis(std::nullopt); }, &bildschirm_, pruefer_);
    // Closed by the user in any way: the notice is done with. The binding ignores anything but none.
    connect(blatt_, &QDialog::finished, this, [this, b = blatt_.data()] {
      if (blatt_ != b) return;
      blatt_ = nullptr;
      b->deleteLater();
      if (modell_.werte().freigabehinweis()) modell_.setzeFreigabehinweis(std::nullopt);
    });
    blatt_->adjustSize();
    platzieren();
    blatt_->open();
    einpassen(*blatt_);
  }

  // A sheet of its window: at the top of the window's content, centred; window managers put a
  // dialog wherever they like unless it asks for a place.
  void platzieren() {
    const QRect fenster = bildschirm_.window()->geometry();
    blatt_->move(fenster.x() + (fenster.width() - blatt_->width()) / 2, fenster.y());
    // Never past the screen's work area, where the window itself reaches near its edge.
    einpassen(*blatt_);
  }

  // Takes the sheet away without touching the notice.
  void zumachen() {
    if (!blatt_) return;
    FreigabeBlatt* b = blatt_;
    blatt_ = nullptr;
    b->hide();
    b->deleteLater();
  }

  kern::Sitzungsmodell& modell_;
  QWidget& bildschirm_;
  FreigabeBlatt::Lagepruefer pruefer_;
  QPointer<FreigabeBlatt> blatt_;
};

}  // namespace

FreigabeBlatt::Texte FreigabeBlatt::texte(kern::Freigabeart art, const kern::Anzeigelage& lage) {
  const QString abhilfe = kern::Freigabepruefung::abhilfe(kern::Freigabepruefung::ursache(art, lage), lage);
  switch (art) {
    case kern::Freigabeart::bildschirmaufnahme:
      return {QStringLiteral("Bildschirmaufnahme ist nicht freigegeben"),
              QStringLiteral("Ohne sie bekommt Telvarin kein Bild dieses Bildschirms und kann ihn nicht hergeben."),
              abhilfe};
    case kern::Freigabeart::bedienungshilfen: break;
  }
  return {QStringLiteral("Bedienungshilfen sind nicht freigegeben"),
          QStringLiteral("Ohne sie verpuffen Maus- und Tastatureingaben wirkungslos — und zwar ohne Fehlermeldung."),
          abhilfe};
}

FreigabeBlatt::FreigabeBlatt(const kern::Freigabehinweis& hinweis, std::function<void()> schliessen, QWidget* eltern,
                             Lagepruefer pruefer)
    : QDialog(eltern), hinweis_(hinweis) {
  setWindowModality(Qt::WindowModal);
  if (!pruefer) pruefer = [] { return kern::Freigabepruefung::lage(); };
  const Texte t = texte(hinweis.art, pruefer());
  setWindowTitle(t.ueberschrift);
  // The designed width, narrower where the window's screen has less room.
  const int breite = static_cast<int>(std::round(skaliert(520)));
  const QSize platz = eltern != nullptr ? fensterplatz(*eltern->window()) : QSize();
  setFixedWidth(platz.isValid() ? std::min(breite, platz.width()) : breite);

  auto* stapel = new QVBoxLayout(this);
  stapel->setContentsMargins(20, 20, 20, 20);
  stapel->setSpacing(16);

  auto* kopf = new QHBoxLayout;
  auto* symbol = new QLabel;
  symbol->setObjectName(QStringLiteral("ueberschriftSymbol"));
  // The full raised hand: the plain set's pointing finger drew as a thin sign beside the heading.
  symbolSetzen(*symbol, QStringLiteral("hand.raised.fill"), Zeichensatz::betrachter);
  symbol->setFont(schrift(17, QFont::DemiBold));
  kopf->addWidget(symbol);
  kopf->addWidget(umbrechend(t.ueberschrift, schrift(17, QFont::DemiBold)), 1);
  stapel->addLayout(kopf);
  stapel->addWidget(umbrechend(t.grund, schrift(13)));

  auto* anleitung = new g::Rundflaeche(8, 0.1 * 0.5);
  auto* anleitungStapel = new QVBoxLayout(anleitung);
  anleitungStapel->setContentsMargins(12, 12, 12, 12);
  anleitungStapel->setSpacing(6);
  auto* erteilt = umbrechend(tr("So wird sie erteilt"), schrift(10));
  textfarbe(*erteilt, g::mitDeckung(palette().color(QPalette::WindowText), 0.6));
  anleitungStapel->addWidget(erteilt);
  auto* abhilfe = umbrechend(t.abhilfe, schrift(13, QFont::Medium));
  abhilfe->setObjectName(QStringLiteral("abhilfe"));
  abhilfe->setTextInteractionFlags(Qt::TextSelectableByMouse);
  anleitungStapel->addWidget(abhilfe);
  stapel->addWidget(anleitung);

  wortlautBauen(stapel, hinweis);

  auto* knoepfe = new QHBoxLayout;
  // Looking again after the user changed the session leaves the sheet and the notice as they are.
  auto* erneut = new QPushButton(tr("Erneut prüfen"));
  erneut->setObjectName(QStringLiteral("erneutPruefen"));
  erneut->setAutoDefault(false);
  connect(erneut, &QPushButton::clicked, this,
          [this, abhilfe, pruefer = std::move(pruefer)] { abhilfe->setText(texte(hinweis_.art, pruefer()).abhilfe); });
  knoepfe->addWidget(erneut);
  // On Wayland the desktop's kept approval can be withdrawn here: the next share asks again.
  if (const auto lage = kern::Freigabepruefung::lage(); lage.wayland) {
    auto* zuruecknehmen = new QPushButton(tr("Freigabe zurücknehmen"));
    zuruecknehmen->setObjectName(QStringLiteral("freigabeZuruecknehmen"));
    zuruecknehmen->setAutoDefault(false);
    zuruecknehmen->setEnabled(lage.freigabe_gemerkt);
    connect(zuruecknehmen, &QPushButton::clicked, this, [zuruecknehmen, erneut] {
      zuruecknehmen->setEnabled(!kern::Freigabepruefung::freigabeZuruecknehmen());
      erneut->click();
    });
    knoepfe->addWidget(zuruecknehmen);
  }
  knoepfe->addStretch(1);
  auto* zu = new QPushButton(tr("Schließen"));
  zu->setDefault(true);
  connect(zu, &QPushButton::clicked, this, [s = std::move(schliessen)] {
    if (s) s();
  });
  knoepfe->addWidget(zu);
  stapel->addLayout(knoepfe);
}

void FreigabeBlatt::wortlautBauen(QVBoxLayout* stapel, const kern::Freigabehinweis& hinweis) {
  // The core's wording stays folded away until asked for; every sheet starts folded.
  auto* aufklappen = new QToolButton;
  aufklappen->setText(tr("Wortlaut des Kerns"));
  aufklappen->setCheckable(true);
  aufklappen->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  aufklappen->setArrowType(Qt::RightArrow);
  aufklappen->setAutoRaise(true);
  auto* wortlaut = umbrechend(hinweis.hinweis, schrift(10, QFont::Normal, true));
  wortlaut->setTextInteractionFlags(Qt::TextSelectableByMouse);
  wortlaut->setContentsMargins(0, 6, 0, 0);
  wortlaut->setVisible(false);
  connect(aufklappen, &QToolButton::toggled, this, [aufklappen, wortlaut](bool an) {
    aufklappen->setArrowType(an ? Qt::DownArrow : Qt::RightArrow);
    wortlaut->setVisible(an);
  });
  auto* gruppe = new QVBoxLayout;
  gruppe->setSpacing(0);
  gruppe->addWidget(aufklappen, 0, Qt::AlignLeft);
  gruppe->addWidget(wortlaut);
  stapel->addLayout(gruppe);
}

QObject* FreigabeBlatt::anbinden(kern::Sitzungsmodell& modell, QWidget& bildschirm, Lagepruefer pruefer) {
  return new Blattfuehrung(modell, bildschirm, std::move(pruefer));
}

FreigabeBlatt* FreigabeBlatt::gezeigt(const QWidget& bildschirm) {
  for (auto* b : bildschirm.findChildren<FreigabeBlatt*>(Qt::FindDirectChildrenOnly)) {
    if (b->isVisible()) return b;
  }
  return nullptr;
}

}  // namespace telvarin::ansichten
