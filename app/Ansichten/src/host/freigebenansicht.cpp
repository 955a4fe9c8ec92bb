/*
 * Lays out the screen of a waiting host: program icon, title, number header, password capsule, an
 * optional problem panel and a footer with the session state. State flows one way: signals from
 * the model, its values, its access part and its lock clock all lead to auffrischen, which reads
 * everything anew and sets every text, colour and visibility, so it may run at any time and any
 * number of times. tafelFuer picks the one problem to show and Tafel displays it. User actions go
 * to the model through callbacks, and showEvent is what starts the waiting. The footer's right
 * edge is handled apart, by randFolgen.
 */
#include "host/freigebenansicht.hpp"

#include "gestaltung/fusszeilenrand.hpp"
#include "gestaltung/hostgestalt.hpp"
#include "gestaltung/mindestgroesse.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"
#include "host/freigabeart.hpp"
#include "host/freigabekopf.hpp"
#include "host/kapseln.hpp"
#include "sitzung/freigabeblatt.hpp"
#include "sitzung/rollenhinweis.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace telvarin::ansichten {

namespace g = gestalt;
using kern::Sitzungszustand;
using kern::Zugangsart;

namespace {

// What tafelFuer hands to Tafel::zeigen. The kennung is more than a label: it becomes the panel's
// object name, and the value "idBelegt" brings up the button for a new number, so both places must
// use the same spelling.
struct Tafelinhalt {
  QColor farbe;
  QString symbol;
  QString titel;
  QString satz;
  QString kennung;
};

// At most one problem, the first that applies.
std::optional<Tafelinhalt> tafelFuer(const kern::Sitzungsmodell& m) {
  // Applies to festesPasswort and to beides, since both rely on the fixed password; with
  // einmalcode a missing access file is no problem and the search goes on. Being first, it hides
  // every problem below until the password is set.
  if (m.zugangsteil().freigabeart() != Zugangsart::einmalcode && !m.zugangsdateiLiegtVor()) {
    return Tafelinhalt{g::orange(), QStringLiteral("exclamationmark.triangle.fill"),
                       QStringLiteral("Festes Passwort noch nicht gesetzt"),
                       QStringLiteral("Diese Freigabeart braucht eines. Setze es über den Schlossknopf in der Kapsel — "
                                      "bis dahin nimmt dieser Rechner keine Verbindung an."),
                       QStringLiteral("festesPasswortFehlt")};
  }
  // The model signals each of the following problems by a non-empty text, so an empty string here
  // means that the problem does not exist.
  if (!m.werte().texte().idBelegt.isEmpty()) {
    return Tafelinhalt{g::rot(), QStringLiteral("exclamationmark.octagon.fill"), m.werte().texte().idBelegtTitel,
                       m.werte().texte().idBelegt, QStringLiteral("idBelegt")};
  }
  if (!m.werte().texte().vermittlungWeg.isEmpty()) {
    return Tafelinhalt{g::orange(), QStringLiteral("exclamationmark.triangle.fill"),
                       QStringLiteral("Vermittlung nicht erreichbar"),
                       m.werte().texte().vermittlungWeg + QStringLiteral(" Telvarin versucht es weiter."),
                       QStringLiteral("vermittlungWeg")};
  }
  if (!m.werte().texte().letzteAbweisung.isEmpty()) {
    return Tafelinhalt{g::orange(), QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Abgewiesen"),
                       m.werte().texte().letzteAbweisung +
                           QStringLiteral(" Dieser Rechner wartet weiter — mit demselben ") +
                           QStringLiteral("Passwort. Ein neues gibt es über „Neu\" in der Kapsel."),
                       QStringLiteral("abweisung")};
  }
  if (!m.werte().texte().netzEnde.isEmpty()) {
    const QString& ende = m.werte().texte().netzEnde;
    // The title is chosen by words found in the model's sentence, with upper and lower case
    // respected. Rewording that sentence without "Freigabe-Dialog" or "KWin" silently drops back
    // to "Verbindung abgebrochen". If both words occur, the missing confirmation wins over KWin.
    const bool ohneFreigabe = ende.contains(QStringLiteral("Freigabe-Dialog"));
    const bool kwin = ende.contains(QStringLiteral("KWin"));
    return Tafelinhalt{g::orange(), QStringLiteral("exclamationmark.triangle.fill"),
                       ohneFreigabe ? QStringLiteral("Freigabe nicht bestätigt")
                       : kwin       ? QStringLiteral("KWin gab kein Bild")
                                    : QStringLiteral("Verbindung abgebrochen"),
                       m.werte().texte().netzEnde + QStringLiteral(" Dieser Rechner wartet weiter."),
                       QStringLiteral("netzEnde")};
  }
  // The last session's list stays until the next peer is admitted: a transfer it cut off is told here.
  const auto& eintraege = m.werte().uebertragungen().eintraege;
  // Searching from the back finds the refused entry nearest the end of the list: with A refused, B
  // fine, C refused and D fine, the panel names C. An empty list gives rend and so no panel.
  const auto gescheitert = std::find_if(eintraege.rbegin(), eintraege.rend(), [](const kern::Uebertragung& u) {
    return u.phase == kern::Dateiphase::abgelehnt;
  });
  if (gescheitert != eintraege.rend()) {
    // Without a name the sentence would start with empty quotation marks, so a general subject
    // takes its place.
    const QString name = gescheitert->name.isEmpty() ? QStringLiteral("Eine Datei")
                                                     : QStringLiteral("„") + gescheitert->name + QStringLiteral("“");
    return Tafelinhalt{
        g::orange(), QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Übertragung abgebrochen"),
        name + QStringLiteral(" kam nicht an. ") + gescheitert->zusatz(), QStringLiteral("uebertragungAbgebrochen")};
  }
  // An empty result makes auffrischen hide the panel.
  return std::nullopt;
}

// The application icon, clipped to a rounded square.
class Programmbild : public QWidget {
 public:
  Programmbild() { setFixedSize(128, 128); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QIcon bild = QApplication::windowIcon();
    // Without a window icon nothing is drawn, but the fixed size still holds its place, so the
    // texts below do not move up.
    if (bild.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath form;
    form.addRoundedRect(QRectF(rect()), 29, 29);
    p.setClipPath(form);
    bild.paint(&p, rect());
  }
};

}  // namespace

// One problem panel: symbol, title and sentence on a soft fill of its colour.
class FreigebenAnsicht::Tafel : public QWidget {
 public:
  // neueNummer: the way out when the relay refused this device's number, offered under its panel.
  explicit Tafel(std::function<void()> neueNummer) {
    auto* reihe = new QHBoxLayout(this);
    reihe->setContentsMargins(12, 9, 12, 9);
    reihe->setSpacing(9);
    symbol_ = new QLabel;
    symbol_->setFont(schrift(13));
    titel_ = new QLabel;
    titel_->setObjectName(QStringLiteral("tafelTitel"));
    titel_->setFont(schrift(12, QFont::DemiBold));
    titel_->setTextFormat(Qt::PlainText);
    satz_ = new QLabel;
    satz_->setObjectName(QStringLiteral("tafelSatz"));
    satz_->setFont(schrift(11));
    satz_->setTextFormat(Qt::PlainText);
    satz_->setWordWrap(true);
    auto* texte = new QVBoxLayout;
    texte->setSpacing(2);
    texte->addWidget(titel_);
    texte->addWidget(satz_);
    neueNummer_ = new QPushButton(QStringLiteral("&Neue Nummer"));
    neueNummer_->setObjectName(QStringLiteral("neueNummer"));
    // The connection takes over the callback and keeps it as long as the button and the panel
    // exist. The callback captures the view, which is fine because the panel sits in the view's
    // layout and is deleted with it.
    connect(neueNummer_, &QPushButton::clicked, this, std::move(neueNummer));
    texte->addWidget(neueNummer_, 0, Qt::AlignLeft);
    reihe->addWidget(symbol_, 0, Qt::AlignTop);
    reihe->addLayout(texte, 1);
  }
  void zeigen(const Tafelinhalt& t) {
    // Stored because painting happens later: paintEvent has no access to the Tafelinhalt and mixes
    // its soft fill from this colour.
    farbe_ = t.farbe;
    symbolSetzen(*symbol_, t.symbol);
    textfarbe(*symbol_, t.farbe);
    titel_->setText(t.titel);
    satz_->setText(t.satz);
    // Derived from the palette at the moment of the call. It follows a change of scheme because
    // the view's changeEvent runs auffrischen, which calls zeigen again for a visible problem.
    textfarbe(*satz_, g::mitDeckung(palette().color(QPalette::WindowText), 0.6));
    // The name changes with the problem, so a lookup by object name finds the panel under the
    // problem it showed last, even while it is hidden.
    setObjectName(t.kennung);
    neueNummer_->setVisible(t.kennung == u"idBelegt");
    setAccessibleName(t.titel + QStringLiteral(". ") + t.satz);
    // The fill is drawn by this class itself, and the setters above repaint the labels, not the
    // panel. Without this call a change from orange to red could leave the old ground standing.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath form;
    form.addRoundedRect(QRectF(rect()), 9, 9);
    p.fillPath(form, g::mitDeckung(farbe_, 0.1));
  }

 private:
  QColor farbe_;
  QLabel* symbol_;
  QLabel* titel_;
  QLabel* satz_;
  QPushButton* neueNummer_;
};

QSize FreigebenAnsicht::minimumSizeHint() const { return mindestgroesse(*this, bildschirmboden()); }

FreigebenAnsicht::FreigebenAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern) : QWidget(eltern), modell_(modell) {
  setObjectName(QStringLiteral("FreigebenAnsicht"));

  titel_ = new QLabel;
  titel_->setObjectName(QStringLiteral("freigabeTitel"));
  titel_->setFont(schrift(16.5, QFont::DemiBold));
  titel_->setAlignment(Qt::AlignCenter);
  titel_->setWordWrap(true);
  titel_->setTextFormat(Qt::PlainText);
  untertitel_ = new QLabel;
  untertitel_->setObjectName(QStringLiteral("freigabeUntertitel"));
  untertitel_->setFont(schrift(12));
  untertitel_->setAlignment(Qt::AlignCenter);
  untertitel_->setWordWrap(true);
  untertitel_->setTextFormat(Qt::PlainText);
  kopf_ = new FreigabeKopf(modell_);
  // Each capsule gets its own lock button, and with it its own popover, because a widget can have
  // just one parent. Code and line below start empty; auffrischen fills them at the end of this
  // constructor.
  einmalcode_ = new EinmalcodeFeld(
      QString(), QString(), [this] { modell_.passwortNeu(); },
      new FreigabeartKnopf(modell_, Farbwelt::farbe(Farbwelt::bereitgruen(), this)));
  festes_ = new FestesPasswortKapsel(false, QString(), new FreigabeartKnopf(modell_, std::nullopt));
  tafel_ = new Tafel([this] { modell_.neueNummer(); });

  auto* spalte = new QVBoxLayout;
  spalte->setContentsMargins(30, 0, 30, 0);
  spalte->setSpacing(0);
  // This stretch and its twin at the end share the spare height equally, which keeps the column in
  // the middle of a tall window.
  spalte->addStretch(1);
  spalte->addSpacing(8);
  spalte->addWidget(new Programmbild, 0, Qt::AlignHCenter);
  spalte->addSpacing(20);
  spalte->addWidget(titel_);
  spalte->addSpacing(3);
  spalte->addWidget(untertitel_);
  spalte->addSpacing(20);
  spalte->addWidget(kopf_);
  spalte->addSpacing(16);
  spalte->addWidget(einmalcode_);
  spalte->addWidget(festes_);
  spalte->addSpacing(14);
  spalte->addWidget(tafel_);
  spalte->addSpacing(8);
  spalte->addStretch(1);

  // Has to run before the root layout and the role hint below, which are both handed fusszeile_.
  fusszeileBauen();
  // The brand band across the footer's top edge, in its ready variant while waiting.
  bandBereit_ = new Farbwelt::Markenband(true, 2.5);
  bandWartend_ = new Farbwelt::Markenband(false, 2.5);

  auto* wurzel = new QVBoxLayout(this);
  wurzel->setContentsMargins(0, 0, 0, 0);
  wurzel->setSpacing(0);
  wurzel->addLayout(spalte, 1);
  wurzel->addWidget(bandBereit_);
  wurzel->addWidget(bandWartend_);
  wurzel->addWidget(fusszeile_);
  new Rollenhinweisauflage(modell_, fusszeile_);

  // The loop works because the listed signals share one class and one signature, and so one
  // pointer type. A signal with other parameters needs its own connect, as the ones from the
  // access part and the lock clock have.
  for (auto signal : {&kern::Sitzungsmodell::zugangsdateiLiegtVorGeaendert, &kern::Sitzungsmodell::rolleGeaendert}) {
    connect(&modell_, signal, this, &FreigebenAnsicht::auffrischen);
  }
  for (auto signal : {&kern::Sitzungswerte::sitzungstexteGeaendert, &kern::Sitzungswerte::maschineGeaendert,
                      &kern::Sitzungswerte::uebertragungenGeaendert}) {
    connect(&modell_.werte(), signal, this, &FreigebenAnsicht::auffrischen);
  }
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::sitzungspasswortGeaendert, this, &FreigebenAnsicht::auffrischen);
  connect(&modell_.sperruhr(), &kern::Sperruhr::sperreGeaendert, this, &FreigebenAnsicht::auffrischen);
  // The model restarts the wait on a new kind itself, whether or not this screen is visible.
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::geraetGeaendert, this, &FreigebenAnsicht::auffrischen);
  FreigabeBlatt::anbinden(modell_, *this);
  // The signals report changes to come, not the state the model is already in, so the first fill
  // has to be made by hand. The same goes for the edge below: the property may have been read by
  // nobody yet.
  auffrischen();
  randFolgen();
}

void FreigebenAnsicht::fusszeileBauen() {
  fusszeile_ = new QWidget;
  fusszeile_->setObjectName(QStringLiteral("zustand"));
  // Without this a plain QWidget would not paint the Window colour that auffrischen puts into its
  // palette, and the footer would show the ground behind it.
  fusszeile_->setAutoFillBackground(true);
  fusszeile_->setMinimumHeight(static_cast<int>(std::round(skaliert(40))));
  auto* fuss = new QHBoxLayout(fusszeile_);
  fuss->setContentsMargins(0, 0, 0, 0);
  fuss->setSpacing(7);
  punkt_ = new QLabel;
  punkt_->setFont(schrift(7));
  symbolSetzen(*punkt_, QStringLiteral("circle.fill"));
  zustand_ = new g::Kappzeile;
  zustand_->setObjectName(QStringLiteral("zustandText"));
  zustand_->setFont(schrift(11));
  zustand_->setTextFormat(Qt::PlainText);
  zustand_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // An empty spacer at the right end whose width randFolgen sets. The two stretches centre dot and
  // text in what is left: with a footer 600 wide and a spacer of 100, the text is centred in
  // roughly the left 500, clear of whatever occupies the edge.
  randHalter_ = new QWidget;
  randHalter_->setFixedWidth(0);
  randHalter_->setObjectName(QStringLiteral("fusszeilenrand"));
  fuss->addStretch(1);
  fuss->addWidget(punkt_);
  fuss->addWidget(zustand_);
  fuss->addStretch(1);
  fuss->addWidget(randHalter_);
}

void FreigebenAnsicht::randFolgen() {
  // A negative value is taken as 0, since a widget cannot have a negative width. Fractions are
  // rounded up, 84.2 to 85, so the spacer is never narrower than the room asked for.
  randHalter_->setFixedWidth(static_cast<int>(std::ceil(std::max(0.0, Fusszeilenrand::lesen(this)))));
}

void FreigebenAnsicht::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A spontaneous show, such as a restore from the minimised state, is no new visit to this screen
  // and must not begin the wait again.
  if (e->spontaneous()) return;
  // Looked up afresh, as the file may have come or gone while the screen was hidden, and set
  // before the wait begins so that the model then holds the current answer.
  modell_.setzeZugangsdateiLiegtVor(modell_.kern().zugangsdateiVorhanden());
  modell_.wartenBeginnen();
}

void FreigebenAnsicht::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) auffrischen();
}

bool FreigebenAnsicht::event(QEvent* e) {
  // The main window announces the room its capsule row needs as a property of its screen.
  if (e->type() == QEvent::DynamicPropertyChange) randFolgen();
  return QWidget::event(e);
}

void FreigebenAnsicht::auffrischen() {
  const Zugangsart art = modell_.zugangsteil().freigabeart();
  // There is no default branch, so a new kind of access added without a case here would leave the
  // previous title and subtitle standing.
  switch (art) {
    case Zugangsart::festesPasswort:
      titel_->setText(QStringLiteral("Dieser Rechner ist unbeaufsichtigt freigegeben"));
      untertitel_->setText(QStringLiteral("Für diese Sitzung wird kein Passwort erzeugt."));
      break;
    case Zugangsart::einmalcode:
      titel_->setText(QStringLiteral("Dieser Rechner wartet auf eine Verbindung"));
      untertitel_->setText(QStringLiteral("Gib beides durch: Nummer und Passwort."));
      break;
    case Zugangsart::beides:
      titel_->setText(QStringLiteral("Dieser Rechner wartet — und ist freigegeben"));
      untertitel_->setText(QStringLiteral("Beides gilt: das Passwort dieser Sitzung und das feste."));
      break;
  }
  // Another machine holds the number: this one does not wait, whatever its kind promises.
  if (!modell_.werte().texte().idBelegt.isEmpty()) {
    titel_->setText(QStringLiteral("Dieser Rechner wartet nicht"));
    untertitel_->setText(QStringLiteral("Bis das unten gelöst ist, kann ihn niemand anrufen."));
  } else if (!modell_.werte().texte().vermittlungWeg.isEmpty()) {
    titel_->setText(QStringLiteral("Dieser Rechner wartet nicht"));
    untertitel_->setText(QStringLiteral("Die Vermittlung ist nicht erreichbar — bis dahin kann ihn niemand anrufen."));
  }
  textfarbe(*titel_, Farbwelt::farbe(Farbwelt::tinte(), this));
  textfarbe(*untertitel_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));

  const bool fest = art == Zugangsart::festesPasswort;
  // With beides the session password's capsule is shown and the fixed password appears just in the
  // line below it; exactly one capsule is visible for each kind.
  einmalcode_->setVisible(!fest);
  festes_->setVisible(fest);
  // Both capsules are filled whichever is visible, so a hidden one holds no old code or text when
  // the kind changes.
  einmalcode_->setzeCode(modell_.sitzungspasswortWennGueltig());
  einmalcode_->setzeUnterzeile(
      art == Zugangsart::beides
          ? QStringLiteral("Passwort dieser Sitzung · gilt, bis Du sie beendest · das feste gilt daneben")
          : QStringLiteral("Passwort dieser Sitzung · gilt, bis Du sie beendest"));
  festes_->setzeLiegtVor(modell_.zugangsdateiLiegtVor());
  festes_->setzeUnterzeile(
      modell_.zugangsdateiLiegtVor()
          ? QStringLiteral("Kein Sitzungspasswort · die Gegenstelle kennt das feste")
          : QStringLiteral("Kein Sitzungspasswort · und noch kein festes — so lässt dieser Rechner "
                           "niemanden herein"));

  const auto tafel = tafelFuer(modell_);
  tafel_->setVisible(tafel.has_value());
  // Without a problem the panel keeps its last content, which cannot be seen because it is hidden
  // in the line before.
  if (tafel) tafel_->zeigen(*tafel);

  const Sitzungszustand z = modell_.werte().zustand();
  // The grey is the answer for each state not named below. The two tests exclude each other, so
  // their order does not matter.
  QColor farbe = Farbwelt::farbe(Farbwelt::zweitrangig(), this);
  if (z == Sitzungszustand::abgewiesen || z == Sitzungszustand::gesperrt) farbe = g::orange();
  if (z == Sitzungszustand::wartet) farbe = Farbwelt::farbe(Farbwelt::bereitgruen(), this);
  const QString text = modell_.zustandstext();
  zustand_->setText(text);
  fusszeile_->setAccessibleName(text);
  textfarbe(*zustand_, farbe);
  textfarbe(*punkt_, farbe);
  // Changes a copy of the footer's palette, so its other colours stay. The new palette is set on
  // the child and not on the view, so a refresh started by the view's PaletteChange does not start
  // the next one.
  QPalette grund = fusszeile_->palette();
  grund.setColor(QPalette::Window, Farbwelt::farbe(Farbwelt::fussgrund(), this));
  fusszeile_->setPalette(grund);
  // The two conditions are opposites, so one band is always shown and the footer keeps its edge
  // line when the state changes.
  bandBereit_->setVisible(z == Sitzungszustand::wartet);
  bandWartend_->setVisible(z != Sitzungszustand::wartet);
}

}  // namespace telvarin::ansichten
