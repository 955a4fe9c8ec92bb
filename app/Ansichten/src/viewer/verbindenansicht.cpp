/*
 * Builds the form for a peer's number and secret, starts connections from it and shows how the
 * last one ended. The constructor assembles the widgets through the builder methods and connects
 * the model's change signals to aktualisieren, which rereads the model and resets all
 * state-dependent parts at once. Input runs the other way, from the widgets into the model. The
 * arrow, Return in the number field and the capsule's callback meet in verbindenAusloesen, which
 * kannVerbinden gates. The peer's name is the exception: it waits in name_ until nameSichern
 * stores it. The model is held by reference and must outlive the view.
 */
#include "viewer/verbindenansicht.hpp"

#include "gestaltung/rahmenflaeche.hpp"

#include "gestaltung/fusszeilenrand.hpp"
#include "gestaltung/kaestchen.hpp"
#include "gestaltung/mindestgroesse.hpp"
#include "gestaltung/popover.hpp"
#include "gestaltung/rundknopf.hpp"
#include "gestaltung/sitzungsgestalt.hpp"
#include "sitzung/freigabeblatt.hpp"
#include "sitzung/rollenhinweis.hpp"
#include "sitzung/sicherheitsfeld.hpp"
#include "viewer/geraetemenue.hpp"
#include "viewer/passwortkapsel.hpp"

#include <kern/fassung.hpp>
#include <kern/kennungen.hpp>
#include <kern/schluesselbund.hpp>

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace telvarin::ansichten {

using namespace viewer;

using kern::Sitzungszustand;
using kern::Zugangsart;
using Stufe = kern::Protokollzeile::Stufe;

namespace {

// Counts an established session as well, up to bildLaeuft. While this holds, aktualisieren locks
// the number field and the chip, hides the secret capsule and the hint row, and shows the spinner.
// A state that is neither here nor in beendet leaves the form open for input.
bool startend(Sitzungszustand z) {
  return z == Sitzungszustand::signaling || z == Sitzungszustand::wartet || z == Sitzungszustand::prueftZugang ||
         z == Sitzungszustand::verbunden || z == Sitzungszustand::bildLaeuft;
}

// Shares no state with startend. It turns the arrow into "Erneut verbinden", marks the security
// data as those of a past session and adds a log line to the next attempt.
bool beendet(Sitzungszustand z) {
  return z == Sitzungszustand::getrennt || z == Sitzungszustand::abgewiesen || z == Sitzungszustand::gesperrt;
}

// A widget that paints a surface behind its children.
class Flaeche final : public QWidget {
 public:
  // The fill colour counts only until toenen sets a valid tint; the radius serves both ways of
  // painting.
  Flaeche(QWidget* eltern, Farbwelt::Ton fuellung, double radius)
      : QWidget(eltern), fuellung_(fuellung), radius_(radius) {}
  // A tint instead of the surface colour, filled without a border (the state panels).
  void toenen(const QColor& tint) {
    tint_ = tint;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A default-constructed QColor is invalid, so a surface that was never tinted takes this
    // branch.
    if (!tint_.isValid()) {
      flaecheMalen(this, fuellung_, radius_);
      return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = tint_;
    // Replaces the alpha on a copy, so tint_ itself keeps the colour as it was passed and the
    // panel is laid on at 10 percent whatever alpha that colour had.
    c.setAlphaF(0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  Farbwelt::Ton fuellung_;
  double radius_;
  QColor tint_;
};

// The number field takes digits and the blanks between groups, at most nine digits; anything else
// typed or pasted is dropped rather than refused, so a pasted "123-456-789" still arrives whole.
class Ziffernfilter final : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the text in place and answers Acceptable for all input, so QLineEdit takes over the
  // cleaned text instead of rejecting the edit. This also keeps returnPressed working, which a
  // line edit emits only for acceptable text. "123-456-789" with the cursor at 11 becomes
  // "123456789" with the cursor at 9.
  State validate(QString& eingabe, int& stelle) const override {
    QString behalten;
    int ziffern = 0;
    int neueStelle = 0;
    for (qsizetype i = 0; i < eingabe.size(); ++i) {
      const QChar c = eingabe[i];
      const bool ziffer = c >= u'0' && c <= u'9';
      // Only digits count towards the nine: "123 456 789" keeps its 11 characters, while
      // "1234567890" loses the 0. The range test admits ASCII digits alone; digits of other
      // scripts are dropped.
      if ((ziffer && ziffern < 9) || c == u' ') {
        behalten += c;
        ziffern += ziffer ? 1 : 0;
        // The new cursor position is the number of kept characters that stood before the old one.
        // In "12a3" with the cursor at 3, the a goes and the cursor lands at 2, still in front of
        // the 3.
        if (i < stelle) ++neueStelle;
      }
    }
    eingabe = behalten;
    stelle = neueStelle;
    return Acceptable;
  }
};

// The footer's plain background.
class Fussgrund final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Farbwelt::farbe(Farbwelt::fussgrund(), this));
  }
};

}  // namespace

QSize VerbindenAnsicht::minimumSizeHint() const { return mindestgroesse(*this, bildschirmboden()); }

// The order of the addWidget calls is the order on screen. aktualisieren must stay last, because
// it touches widgets from nearly every builder, the popover's chip row and the footer included.
VerbindenAnsicht::VerbindenAnsicht(kern::Sitzungsmodell& modell, QWidget* parent) : QWidget(parent), modell_(modell) {
  setObjectName(QStringLiteral("VerbindenAnsicht"));
  auto* aussen = new QVBoxLayout(this);
  aussen->setContentsMargins(0, 0, 0, 0);
  aussen->setSpacing(0);
  auto* inhalt = new QWidget(this);
  spalte_ = new QVBoxLayout(inhalt);
  spalte_->setContentsMargins(28, 4, 28, 0);
  spalte_->setSpacing(0);

  auto* zeichen = new QLabel(inhalt);
  zeichen->setObjectName(QStringLiteral("appZeichen"));
  zeichen->setPixmap(QApplication::windowIcon().pixmap(128, 128));
  zeichen->setFixedSize(128, 128);
  spalte_->addWidget(zeichen, 0, Qt::AlignHCenter);
  spalte_->addSpacing(14);
  spalte_->addWidget(zielFeldBauen());

  bekannt_ = new QLabel(inhalt);
  bekannt_->setObjectName(QStringLiteral("bekannteGegenstelle"));
  bekannt_->setFont(schrift(12));
  bekannt_->setContentsMargins(16, 9, 0, 0);
  textfarbe(*bekannt_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
  spalte_->addWidget(bekannt_);

  // The capsule gets the connect step as a callback, so a connection started from the secret
  // passes the same check as one started with the arrow.
  kapsel_ = new PasswortKapsel(
      modell_, [this] { verbindenAusloesen(); }, inhalt);
  kapsel_->setContentsMargins(0, 0, 0, 0);
  spalte_->addSpacing(16);
  spalte_->addWidget(kapsel_);

  vorrat_ = new QLabel(inhalt);
  vorrat_->setObjectName(QStringLiteral("vorratshinweis"));
  vorrat_->setFont(schrift(11));
  vorrat_->setWordWrap(true);
  vorrat_->setContentsMargins(0, 8, 0, 0);
  textfarbe(*vorrat_, Farbwelt::farbe(Farbwelt::orange(), this));
  spalte_->addWidget(vorrat_);

  spalte_->addWidget(hinweisreiheBauen());
  sicherheit_ = new SicherheitsFeld(std::nullopt, false, inhalt);
  sicherheit_->setContentsMargins(0, 16, 0, 0);
  spalte_->addWidget(sicherheit_);
  spalte_->addWidget(fehlerbildBauen());
  // The stretch takes all spare height and pushes the chip row, which is added after it, to the
  // bottom edge. The fixed 20 pixels remain as a gap when there is no height to spare.
  spalte_->addStretch(1);
  spalte_->addSpacing(20);

  // Appends to spalte_ itself instead of returning a widget, so it has to run after the column
  // exists and after the stretch above.
  chipreiheBauen(inhalt);
  aussen->addWidget(inhalt, 1);
  aussen->addWidget(fusszeileBauen());
  angabenBlattBauen();

  // One list can hold these signals because their pointers have the same type. Each of them causes
  // a full refresh, so aktualisieren has to bear being called many times with nothing changed.
  for (auto signal : {&kern::Sitzungsmodell::zielIdGeaendert, &kern::Sitzungsmodell::rolleGeaendert}) {
    connect(&modell_, signal, this, &VerbindenAnsicht::aktualisieren);
  }
  for (auto signal : {&kern::Sitzungswerte::maschineGeaendert, &kern::Sitzungswerte::sitzungstexteGeaendert,
                      &kern::Sitzungswerte::verbindungGeaendert}) {
    connect(&modell_.werte(), signal, this, &VerbindenAnsicht::aktualisieren);
  }
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::zugangGeaendert, this, &VerbindenAnsicht::aktualisieren);
  connect(&modell_.sperruhr(), &kern::Sperruhr::sperreGeaendert, this, &VerbindenAnsicht::aktualisieren);
  // The name in the popover belongs to the current number. Without this reload, nameSichern would
  // write the previous peer's name under the new number.
  connect(&modell_, &kern::Sitzungsmodell::zielIdGeaendert, this, &VerbindenAnsicht::nameNachziehen);
  // The permission sheet comes and goes with the model's notice; closing it clears the notice.
  FreigabeBlatt::anbinden(modell_, *this);
  // On the application, the filter sees key presses for widgets of the whole program, which the
  // Return handling in eventFilter needs. It is installed after the builders since it reads
  // widgets they create. Events of the number field and the footer pass through it twice, as both
  // carry the filter themselves; those branches only set a state and can repeat.
  qApp->installEventFilter(this);
  aktualisieren();
}

void VerbindenAnsicht::chipreiheBauen(QWidget* inhalt) {
  chipReihe_ = new QWidget(inhalt);
  auto* chips = new QHBoxLayout(chipReihe_);
  chips->setContentsMargins(0, 0, 0, 26);
  chips->setSpacing(9);
  // The chip: a plain button on the surface look in a rounded rectangle of radius 8.
  auto* chipflaeche = new Rahmenflaeche(flaechenrahmen(true, true), 8, chipReihe_);
  auto* chipinnen = new QHBoxLayout(chipflaeche);
  chipinnen->setContentsMargins(0, 0, 0, 0);
  chip_ = new QToolButton(chipflaeche);
  kennzeichnen(chip_, QStringLiteral("weitereAngaben"), QStringLiteral("Weitere Angaben"));
  chip_->setText(QStringLiteral("Weitere Angaben ") + glyphe(QStringLiteral("chevron.down"), Zeichensatz::betrachter));
  chip_->setFont(schrift(12));
  chip_->setAutoRaise(true);
  chip_->setMinimumHeight(static_cast<int>(skaliert(28)));
  // Toggles: the click asks for the opposite of what is on screen now. This relies on the popover
  // not swallowing and then replaying the press that closed it, see angabenBlattBauen.
  connect(chip_, &QToolButton::clicked, this, [this] { angabenOeffnen(!angabenOffen()); });
  chipinnen->addWidget(chip_);
  chips->addStretch();
  chips->addWidget(chipflaeche);
  chips->addStretch();
  spalte_->addWidget(chipReihe_);
}

// Menu, number and arrow are children of one widget, so aktualisieren locks all three with a
// single setEnabled on zielFeld_. The focus ring lies over it outside the layout and is switched
// by setzeFokus and eventFilter.
QWidget* VerbindenAnsicht::zielFeldBauen() {
  zielFeld_ = new Flaeche(this, Farbwelt::fussgrund(), 0);
  zielFeld_->setObjectName(QStringLiteral("zielFeld"));
  zielFeld_->setMinimumHeight(static_cast<int>(skaliert(50)));
  auto* reihe = new QHBoxLayout(zielFeld_);
  reihe->setContentsMargins(12, 0, 6, 0);
  reihe->setSpacing(10);
  menue_ = new GeraeteMenue(
      {}, {},
      [this](const kern::Geraeteeintrag& e) {
        modell_.geraetWaehlen(e);
        // Reads the secret after the choice has been made. If it is still empty, the cursor goes
        // to the secret field; otherwise the focus is taken away, because nothing is left to type.
        setzeFokus(modell_.zugangsteil().geheimnis().isEmpty() ? std::optional(Feld::geheimnis) : std::nullopt);
      },
      [this](const kern::Geraeteeintrag& e) {
        modell_.geraete().entfernen(e.zielId);
        // No signal of the device list is connected in this view, so a change to the list has to
        // refresh the form by hand. nameSichern does the same after renaming.
        aktualisieren();
      },
      [this] {
        modell_.setzeZielId({});
        modell_.zugangsteil().setzeGeheimnis({});
        setzeFokus(Feld::ziel);
      },
      zielFeld_);
  // Fills the menu again at the moment it opens, so it also shows devices stored since the last
  // refresh.
  connect(menue_, &GeraeteMenue::oeffnet, this,
          [this] { menue_->setzen(modell_.geraete().geraete(), modell_.zielId()); });
  reihe->addWidget(menue_);
  zielEingabe_ = new QLineEdit(zielFeld_);
  kennzeichnen(zielEingabe_, QStringLiteral("zielId"), QStringLiteral("Ziel-ID"));
  zielEingabe_->setPlaceholderText(QStringLiteral("Nummer der Gegenstelle"));
  zielEingabe_->setFrame(false);
  zielEingabe_->setValidator(new Ziffernfilter(zielEingabe_));
  QFont f = schrift(21, QFont::DemiBold, true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  zielEingabe_->setFont(f);
  // textEdited reports only the user's typing, not setText. The grouped text that zielGeschrieben
  // and aktualisieren write into the field therefore does not come back here.
  connect(zielEingabe_, &QLineEdit::textEdited, this, &VerbindenAnsicht::zielGeschrieben);
  connect(zielEingabe_, &QLineEdit::returnPressed, this, &VerbindenAnsicht::verbindenAusloesen);
  reihe->addWidget(zielEingabe_, 1);
  pfeil_ = new Rundknopf(zielFeld_);
  pfeil_->setObjectName(QStringLiteral("verbinden"));
  pfeil_->setFont(schrift(15, QFont::DemiBold));
  pfeil_->setFixedSize(static_cast<int>(skaliert(36)), static_cast<int>(skaliert(36)));
  connect(pfeil_, &QToolButton::clicked, this, &VerbindenAnsicht::verbindenAusloesen);
  reihe->addWidget(pfeil_);
  zielRing_ = new Fokusring(zielFeld_);
  zielEingabe_->installEventFilter(this);
  return zielFeld_;
}

QWidget* VerbindenAnsicht::hinweisreiheBauen() {
  hinweisreihe_ = new QWidget(this);
  hinweisreihe_->setObjectName(QStringLiteral("hinweisreihe"));
  // From a text scale of 1.2 the checkbox moves below the hint, since both no longer fit side by
  // side. The scale is read once while building; the arrangement then stays for the life of the
  // view.
  const bool gestapelt = kern::Schriftmass::faktor() >= 1.2;
  // The casts give both branches the common base type; the conditional operator cannot find it
  // from two sibling pointer types.
  QBoxLayout* reihe = gestapelt ? static_cast<QBoxLayout*>(new QVBoxLayout(hinweisreihe_))
                                : static_cast<QBoxLayout*>(new QHBoxLayout(hinweisreihe_));
  reihe->setContentsMargins(0, 14, 0, 0);
  reihe->setSpacing(gestapelt ? 9 : 12);
  auto* zeile = new QWidget(hinweisreihe_);
  zeile->setObjectName(QStringLiteral("hinweiszeile"));
  auto* zeilenreihe = new QHBoxLayout(zeile);
  zeilenreihe->setContentsMargins(0, 0, 0, 0);
  zeilenreihe->setSpacing(5);
  hinweisSymbol_ = new Symbol(QString(), Zeichensatz::betrachter, zeile);
  hinweis_ = new QLabel(zeile);
  hinweis_->setObjectName(QStringLiteral("hinweis"));
  hinweis_->setWordWrap(true);
  for (QWidget* w : {static_cast<QWidget*>(hinweisSymbol_), static_cast<QWidget*>(hinweis_)}) {
    w->setFont(schrift(11));
    textfarbe(*w, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
  }
  zeilenreihe->addWidget(hinweisSymbol_, 0, Qt::AlignTop);
  zeilenreihe->addWidget(hinweis_, 1);
  reihe->addWidget(zeile, 1);
  if (!gestapelt) reihe->addSpacing(12);
  merken_ = new Kaestchen(QStringLiteral("Im Schlüsselbund merken"), hinweisreihe_);
  merken_->setObjectName(QStringLiteral("merken"));
  merken_->setFont(schrift(11));
  merken_->setToolTip(merkenHilfe());
  textfarbe(*merken_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
  // toggled also fires when aktualisieren sets the box from the model. The value written back is
  // then the one just read from there.
  connect(merken_, &QCheckBox::toggled, this,
          [this](bool an) { modell_.zugangsteil().setzeMerkenImSchluesselbund(an); });
  reihe->addWidget(merken_, 0, gestapelt ? Qt::AlignLeft : Qt::AlignTop);
  return hinweisreihe_;
}

// Two nested widgets: the outer one, tafel_, carries the 16 pixel gap above, so hiding it removes
// the gap too. The inner one is the surface that gets tinted.
QWidget* VerbindenAnsicht::fehlerbildBauen() {
  auto* halter = new QWidget(this);
  auto* aussen = new QVBoxLayout(halter);
  aussen->setContentsMargins(0, 16, 0, 0);
  tafel_ = halter;
  tafel_->setObjectName(QStringLiteral("tafel"));
  auto* innen = new Flaeche(halter, Farbwelt::flaeche(), 10);
  // aktualisieren finds the surface by this name and casts it to Flaeche without a check. The name
  // must stay on a Flaeche below tafel_, and a change here has to be made there as well.
  innen->setObjectName(QStringLiteral("tafelFlaeche"));
  auto* reihe = new QHBoxLayout(innen);
  reihe->setContentsMargins(14, 13, 14, 13);
  reihe->setSpacing(11);
  tafelSymbol_ = new Symbol(QString(), Zeichensatz::betrachter, innen);
  tafelSymbol_->setFont(schrift(15));
  reihe->addWidget(tafelSymbol_, 0, Qt::AlignTop);
  auto* texte = new QVBoxLayout;
  texte->setSpacing(3);
  tafelTitel_ = new QLabel(innen);
  tafelTitel_->setObjectName(QStringLiteral("tafelTitel"));
  tafelTitel_->setFont(schrift(14, QFont::DemiBold));
  tafelText_ = new QLabel(innen);
  tafelText_->setObjectName(QStringLiteral("tafelText"));
  tafelText_->setFont(schrift(12));
  tafelText_->setWordWrap(true);
  tafelText_->setForegroundRole(QPalette::PlaceholderText);
  texte->addWidget(tafelTitel_);
  texte->addWidget(tafelText_);
  // The way out when the relay refused this device's own number.
  neueNummer_ = new QPushButton(QStringLiteral("&Neue Nummer"), innen);
  neueNummer_->setObjectName(QStringLiteral("neueNummer"));
  connect(neueNummer_, &QPushButton::clicked, this, [this] { modell_.neueNummer(); });
  texte->addWidget(neueNummer_, 0, Qt::AlignLeft);
  reihe->addLayout(texte, 1);
  aussen->addWidget(innen);
  return halter;
}

// The stretches on both sides centre the state display. The strip fussRand_ at the right end
// starts without width and is widened by setzeFusszeilenrand. In a footer of 600 pixels with a
// strip of 100, the state is centred in roughly the 500 that are left.
QWidget* VerbindenAnsicht::fusszeileBauen() {
  fusszeile_ = new Fussgrund(this);
  kennzeichnen(fusszeile_, QStringLiteral("zustand"));
  fusszeile_->setMinimumHeight(static_cast<int>(skaliert(40)));
  auto* reihe = new QHBoxLayout(fusszeile_);
  reihe->setContentsMargins(0, 0, 0, 0);
  reihe->setSpacing(7);
  reihe->addStretch();
  drehrad_ = new Drehrad(fusszeile_);
  zustandSymbol_ = new Symbol(QString(), Zeichensatz::betrachter, fusszeile_);
  zustandSymbol_->setFont(schrift(10));
  zustandText_ = new QLabel(fusszeile_);
  zustandText_->setObjectName(QStringLiteral("zustandText"));
  zustandText_->setFont(schrift(11));
  reihe->addWidget(drehrad_);
  reihe->addWidget(zustandSymbol_);
  reihe->addWidget(zustandText_);
  reihe->addStretch();
  fussRand_ = new QWidget(fusszeile_);
  fussRand_->setFixedWidth(0);
  reihe->addWidget(fussRand_);
  // The band is not part of the row's layout. eventFilter stretches it to the footer's width on
  // each resize and finds it by its object name, so the filter and the name belong together.
  auto* band = new Farbwelt::Markenband(false, 2.5, fusszeile_);
  fusszeile_->installEventFilter(this);
  band->setObjectName(QStringLiteral("markenband"));
  rollenhinweis_ = new Rollenhinweisauflage(modell_, fusszeile_);
  return fusszeile_;
}

// The popover is built once and then only shown and closed. Return, leaving the field and closing
// the popover all lead to nameSichern, often several for one edit; the comparison there makes the
// repeats do nothing.
void VerbindenAnsicht::angabenBlattBauen() {
  angabenBlatt_ = new QDialog(this, Qt::Popup);
  angabenBlatt_->setObjectName(QStringLiteral("angabenBlatt"));
  angabenBlatt_->setFixedWidth(static_cast<int>(skaliert(320)));
  // A popup closes on a press outside it, and Qt can then replay that press to the widget
  // underneath. Over the chip this would open the popover again at once, because the chip toggles.
  // The attribute holds the press back.
  angabenBlatt_->setAttribute(Qt::WA_NoMouseReplay);
  auto* form = new QFormLayout(angabenBlatt_);
  nameFeld_ = new QLineEdit(angabenBlatt_);
  kennzeichnen(nameFeld_, QStringLiteral("geraetName"), QStringLiteral("Name dieser Gegenstelle"));
  // Only typing goes through here; a name set by the program reaches name_ through setzeName.
  connect(nameFeld_, &QLineEdit::textEdited, this, [this](const QString& t) { name_ = t; });
  connect(nameFeld_, &QLineEdit::returnPressed, this, &VerbindenAnsicht::nameSichern);
  connect(nameFeld_, &QLineEdit::editingFinished, this, &VerbindenAnsicht::nameSichern);
  form->addRow(QStringLiteral("Name dieser Gegenstelle"), nameFeld_);
  auto* netz = new QPushButton(QStringLiteral("Netz und Vermittlung …  Strg+,"), angabenBlatt_);
  kennzeichnen(netz, QStringLiteral("netz"), QStringLiteral("Netz und Vermittlung"));
  connect(netz, &QPushButton::clicked, this, [this] {
    // Closing comes first: it emits finished, so an edited name is stored before the request for
    // the settings window goes out.
    angabenOeffnen(false);
    emit fensterOeffnen(QStringLiteral("einstellungen"));
  });
  form->addRow(netz);
  // However the popover closes, an edited name is stored.
  connect(angabenBlatt_, &QDialog::finished, this, &VerbindenAnsicht::nameSichern);
}

// For a one-time code the two flags do not matter. Every other kind of access gets the wording for
// a fixed password, where an empty field takes precedence over ausBund.
QString VerbindenAnsicht::hinweistext(Zugangsart art, bool geheimnisLeer, bool ausBund) {
  if (art == Zugangsart::einmalcode)
    return QStringLiteral("Passwort dieser Sitzung · wie beim Gegenüber angezeigt · ↵ verbindet");
  if (geheimnisLeer) return QStringLiteral("Festes Passwort der Gegenstelle · ↵ verbindet");
  if (ausBund) return QStringLiteral("Festes Passwort steht im Schlüsselbund · ↵ verbindet");
  return QStringLiteral("Festes Passwort steht im Feld · ↵ verbindet");
}

QString VerbindenAnsicht::merkenHilfe() {
  return QStringLiteral(
             "Speichert das Passwort nach erfolgreichem Verbinden im Schlüsselbund dieses Rechners (Secret Service) — "
             "unter „") +
         kern::Schluesselbund::dienstZugang() +
         QStringLiteral("“ mit der Ziel-ID als Konto. Beim nächsten Mal füllt die App das Feld selbst.");
}

// Gives the first reason that applies, or an empty text when connecting is possible. With a
// running lock and an empty number, the lock is named. The last return is the remainder: a further
// condition in kannVerbinden needs its own check above it, or the tooltip would blame a missing
// secret.
QString VerbindenAnsicht::pfeilGesperrtWeil(const kern::Sitzungsmodell& m) {
  if (m.kannVerbinden()) return {};
  if (startend(m.werte().zustand())) return QStringLiteral("Eine Verbindung läuft bereits.");
  if (m.sperruhr().sperrRestSekunden() > 0)
    return QStringLiteral("Die Gegenstelle sperrt den Zugang noch — danach ist ein neuer Versuch möglich.");
  if (m.zielId().trimmed().isEmpty()) return QStringLiteral("Zuerst die Nummer der Gegenstelle eintippen.");
  return m.zugangsteil().zugangsart() == Zugangsart::einmalcode
             ? QStringLiteral("Zuerst den Einmalcode der Gegenstelle eintippen.")
             : QStringLiteral("Zuerst das Passwort der Gegenstelle eintippen.");
}

// Chooses the panel from the state alone, with texts from the model; nullopt, for all states not
// listed, hides it. The second value of Tafel selects orange, and false means the grey of
// placeholder text.
std::optional<VerbindenAnsicht::Tafel> VerbindenAnsicht::tafelFuer(const kern::Sitzungsmodell& m) {
  switch (m.werte().zustand()) {
    case Sitzungszustand::abgewiesen: {
      // The reason's code word (falsches_passwort) is for logs; the text below says it in words,
      // without repeating the title.
      static const QString wiederholt = QStringLiteral("Der Zugang wurde verweigert — ");
      QString satz = m.werte().texte().fehlertext.isEmpty()
                         ? QStringLiteral("Prüfe Passwort bzw. Einmalcode und versuche es noch einmal.")
                         : m.werte().texte().fehlertext;
      // Cuts the opening only if something follows it: "Der Zugang wurde verweigert — falsches
      // Passwort" becomes "Falsches Passwort". A text consisting of the opening alone stays whole,
      // so satz[0] below has a character to work on.
      if (satz.startsWith(wiederholt) && satz.size() > wiederholt.size()) {
        satz.remove(0, wiederholt.size());
        satz[0] = satz[0].toUpper();
      }
      return Tafel{QStringLiteral("hand.raised.fill"), true, QStringLiteral("Zugang verweigert"), satz};
    }
    // The state can outlast the countdown. With less than one second left, the panel stays but
    // says that the lock has run out.
    case Sitzungszustand::gesperrt:
      return Tafel{QStringLiteral("lock.fill"), true,
                   m.sperruhr().sperrRestSekunden() >= 1 ? m.zustandstext() : QStringLiteral("Sperre abgelaufen"),
                   m.sperruhr().sperrRestSekunden() >= 1
                       ? QStringLiteral("Nach zu vielen Fehlversuchen sperrt die Gegenstelle den Zugang. Der Zähler "
                                        "läuft; danach ist ein neuer Versuch möglich.")
                       : QStringLiteral("Die Sperre ist abgelaufen — ein neuer Versuch ist möglich.")};
    // The more specific causes come first: a refused own number, then an unreachable relay, and
    // only then the general text. Just this last one is grey, as an ended session is no warning.
    case Sitzungszustand::getrennt:
      if (!m.werte().texte().idBelegt.isEmpty())
        return Tafel{QStringLiteral("exclamationmark.octagon.fill"), true, m.werte().texte().idBelegtTitel,
                     m.werte().texte().idBelegt};
      if (!m.werte().texte().vermittlungWeg.isEmpty())
        return Tafel{QStringLiteral("exclamationmark.triangle.fill"), true,
                     QStringLiteral("Vermittlung nicht erreichbar"), m.werte().texte().vermittlungWeg};
      // Without the peer's security data no connection stood: nothing was disconnected.
      return Tafel{QStringLiteral("bolt.horizontal.circle.fill"), false,
                   m.werte().verbindung().sicherheit ? QStringLiteral("Getrennt") : QStringLiteral("Nicht verbunden"),
                   m.werte().texte().fehlertext.isEmpty()
                       ? QStringLiteral("Die Sitzung ist beendet. ↻ verbindet noch einmal mit denselben Angaben.")
                       : m.werte().texte().fehlertext};
    default: return std::nullopt;
  }
}

std::optional<VerbindenAnsicht::Feld> VerbindenAnsicht::fokus() const {
  if (zielEingabe_->hasFocus()) return Feld::ziel;
  if (kapsel_->hatFokus()) return Feld::geheimnis;
  if (nameFeld_->hasFocus()) return Feld::name;
  return std::nullopt;
}

// Without a field, focus is cleared only if it lies in this view. isAncestorOf does not reach
// across windows, so focus in the popover or elsewhere in the program is left alone.
void VerbindenAnsicht::setzeFokus(std::optional<Feld> feld) {
  if (!feld) {
    if (QWidget* w = QApplication::focusWidget(); w != nullptr && isAncestorOf(w)) w->clearFocus();
  } else if (*feld == Feld::ziel) {
    zielEingabe_->setFocus(Qt::OtherFocusReason);
  } else if (*feld == Feld::geheimnis) {
    kapsel_->fokussieren();
  } else {
    nameFeld_->setFocus(Qt::OtherFocusReason);
  }
  // Asks for the actual focus, not the wish. In an inactive window setFocus does not give the
  // field the focus yet; the ring then appears with the FocusIn event in eventFilter.
  zielRing_->setzeSichtbar(zielEingabe_->hasFocus());
}

// The first field still empty, number before secret: with a number but no secret it is the secret
// field. If both are filled, it is the number.
VerbindenAnsicht::Feld VerbindenAnsicht::einstiegsfeld() const {
  if (modell_.zielId().isEmpty()) return Feld::ziel;
  if (modell_.zugangsteil().geheimnis().isEmpty()) return Feld::geheimnis;
  return Feld::ziel;
}

void VerbindenAnsicht::verbindenAusloesen() {
  // A disabled arrow blocks only its own click. Return in the number field and the capsule's
  // callback arrive here regardless, so the condition is checked again.
  if (!modell_.kannVerbinden()) return;
  // Has to be read before verbinden, which may change the state; afterwards a repeated attempt
  // could not be told from a first one.
  if (beendet(modell_.werte().zustand()))
    modell_.protokollbuch().protokolliere(QStringLiteral("APP erneut verbinden (Klick)"), Stufe::hinweis);
  modell_.verbinden();
}

void VerbindenAnsicht::zielGeschrieben(const QString& text) {
  const QString v = kern::Kennungen::ohneLeerzeichen(text);
  // Taken before storing, since zielId gives the new number afterwards. The comparison uses v and
  // not the typed text, so an edit that leaves the stripped number as it was does not touch the
  // kind of access.
  const QString alt = modell_.zielId();
  modell_.setzeZielId(v);
  if (v != alt) modell_.zugangsartNachziehen();
  // The field shows the grouped form of what was stored.
  const QString anzeige = kern::Kennungen::idTippen(modell_.zielId());
  // setText moves the cursor to the end and clears the undo history, so it is left out when the
  // field already shows the grouped form.
  if (zielEingabe_->text() != anzeige) zielEingabe_->setText(anzeige);
}

// A number without an entry in the device list empties the name.
void VerbindenAnsicht::nameNachziehen() {
  const auto e = modell_.geraete().eintrag(modell_.zielId());
  setzeName(e ? e->name : QString());
}

// Keeps name_ and the field in step, because setText does not emit textEdited and would leave
// name_ behind.
void VerbindenAnsicht::setzeName(const QString& name) {
  name_ = name;
  if (nameFeld_->text() != name) nameFeld_->setText(name);
}

// Stores only for a peer that has an entry, and only a changed name. The blanks at both ends go
// first: " Büro " over a stored "Büro" renames nothing.
void VerbindenAnsicht::nameSichern() {
  const auto e = modell_.geraete().eintrag(modell_.zielId());
  if (!e) return;
  const QString getrimmt = name_.trimmed();
  if (getrimmt != e->name) {
    modell_.geraete().umbenennen(modell_.zielId(), getrimmt);
    aktualisieren();
  }
}

void VerbindenAnsicht::angabenOeffnen(bool offen) {
  if (offen == angabenOffen()) return;
  if (!offen) {
    // Closes through done rather than hide, because done emits finished, and nameSichern hangs on
    // that signal.
    angabenBlatt_->done(QDialog::Rejected);
    return;
  }
  // nameSichern drops a name for a peer without an entry, so the field is locked in that case and
  // its tooltip says why.
  const bool bekannt = modell_.geraete().eintrag(modell_.zielId()).has_value();
  nameFeld_->setEnabled(bekannt);
  nameFeld_->setToolTip(
      bekannt ? QStringLiteral("Der Name steht im Menü links im Feld — statt der Ziel-ID.")
              : QStringLiteral("Steht erst zur Verfügung, wenn diese Gegenstelle einmal erreicht wurde."));
  popoverZeigen(*angabenBlatt_, *chip_, Popoverseite::oben);
}

bool VerbindenAnsicht::angabenOffen() const { return angabenBlatt_->isVisible(); }

void VerbindenAnsicht::setzeFusszeilenrand(double rand) {
  fusszeilenrand_ = rand;
  // The width is cut to whole pixels, 41.7 giving 41; fusszeilenrand_ keeps the exact value.
  fussRand_->setFixedWidth(static_cast<int>(rand));
}

bool VerbindenAnsicht::event(QEvent* e) {
  // The main window tells the screen it shows how much room its capsule row takes.
  if (e->type() == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == Fusszeilenrand::eigenschaft) {
    setzeFusszeilenrand(Fusszeilenrand::lesen(this));
  }
  return QWidget::event(e);
}

void VerbindenAnsicht::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // While the number is typed, the core makes ready what the first picture would wait for.
  modell_.kern().viewerVorbereiten();
  setzeFusszeilenrand(Fusszeilenrand::lesen(this));
  // Name and focus are set up on the first showing only. When the view returns later, a name being
  // edited and the focus stay as they were. Even the first time, a focus already placed in one of
  // the fields is respected.
  if (!erstesZeigen_) return;
  erstesZeigen_ = false;
  nameNachziehen();
  if (!fokus()) setzeFokus(einstiegsfeld());
}

bool VerbindenAnsicht::eventFilter(QObject* o, QEvent* e) {
  if (o == zielEingabe_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
    zielRing_->setzeSichtbar(e->type() == QEvent::FocusIn);
  } else if (o == fusszeile_ && e->type() == QEvent::Resize) {
    if (auto* band = fusszeile_->findChild<Farbwelt::Markenband*>(QStringLiteral("markenband"))) {
      band->setGeometry(0, 0, fusszeile_->width(), band->height());
      band->raise();
    }
  } else if (e->type() == QEvent::KeyPress && isVisible() && pfeil_->isEnabled()) {
    // Return anywhere else in the window presses the arrow button.
    const auto* taste = static_cast<QKeyEvent*>(e);
    // Key events also pass through the filter for objects that are not widgets, such as the
    // window's QWindow; the cast gives null for these and they are let through.
    auto* w = qobject_cast<QWidget*>(o);
    // Line edits are left out because they handle Return themselves; in the name field it stores
    // the name and must not connect. The popover is a window of its own and fails the window test.
    // The focus test limits this to the widget the key was meant for, as Qt offers an unhandled
    // key to the parents too.
    if ((taste->key() == Qt::Key_Return || taste->key() == Qt::Key_Enter) && w != nullptr && w->window() == window() &&
        qobject_cast<QLineEdit*>(w) == nullptr && w->isWidgetType() && w == QApplication::focusWidget()) {
      pfeil_->click();
      return true;
    }
  }
  return false;
}

// Sets all parts from the model without asking what changed, so the order of the incoming signals
// does not matter. A new state-dependent widget needs its line here, including the case in which
// it is hidden again.
void VerbindenAnsicht::aktualisieren() {
  const Sitzungszustand z = modell_.werte().zustand();
  const bool laeuft = startend(z);
  const bool ende = beendet(z);

  menue_->setzen(modell_.geraete().geraete(), modell_.zielId());
  const QString anzeige = kern::Kennungen::idTippen(modell_.zielId());
  if (zielEingabe_->text() != anzeige) zielEingabe_->setText(anzeige);
  const QString symbol = ende ? QStringLiteral("arrow.clockwise") : QStringLiteral("arrow.right");
  pfeil_->setProperty("symbol", symbol);
  pfeil_->setText(glyphe(symbol, Zeichensatz::betrachter));
  pfeil_->setAccessibleName(ende ? QStringLiteral("Erneut verbinden") : QStringLiteral("Verbinden"));
  pfeil_->setEnabled(modell_.kannVerbinden());
  // Empty as soon as connecting is possible. The same text serves as the accessible description,
  // so the reason is not tied to hovering with the mouse.
  pfeil_->setToolTip(pfeilGesperrtWeil(modell_));
  pfeil_->setAccessibleDescription(pfeil_->toolTip());
  // The number stays readable during a connection but is locked along with menu and arrow, while
  // the capsule and the hints below disappear.
  zielFeld_->setEnabled(!laeuft);

  const auto bekannt = modell_.bekannteGegenstelle();
  bekannt_->setVisible(bekannt.has_value());
  if (bekannt) {
    bekannt_->setText(glyphe(QStringLiteral("desktopcomputer"), Zeichensatz::betrachter) + QStringLiteral("  ") +
                      *bekannt);
    bekannt_->setAccessibleName(QStringLiteral("Bekannt: ") + *bekannt);
  }
  kapsel_->setVisible(!laeuft);
  const auto vorrat = modell_.geheimnisVorratshinweis();
  vorrat_->setVisible(!laeuft && vorrat.has_value());
  if (vorrat)
    vorrat_->setText(glyphe(QStringLiteral("exclamationmark.triangle"), Zeichensatz::betrachter) + QStringLiteral(" ") +
                     *vorrat);

  hinweisreihe_->setVisible(!laeuft);
  const Zugangsart art = modell_.zugangsteil().zugangsart();
  hinweisSymbol_->setzen(art == Zugangsart::festesPasswort ? QStringLiteral("key.horizontal")
                         : art == Zugangsart::einmalcode   ? QStringLiteral("key.horizontal.fill")
                                                           : QStringLiteral("lock.shield"));
  hinweis_->setText(hinweistext(art, modell_.zugangsteil().geheimnis().isEmpty(), modell_.geheimnisIstAusBund()));
  // The box is offered for a fixed password only, but its tick is kept in step with the model even
  // while hidden, so it is right when it comes back.
  merken_->setVisible(art == Zugangsart::festesPasswort);
  if (merken_->isChecked() != modell_.zugangsteil().merkenImSchluesselbund())
    merken_->setChecked(modell_.zugangsteil().merkenImSchluesselbund());

  sicherheit_->setVisible(modell_.werte().verbindung().sicherheit.has_value());
  sicherheit_->setzeAngaben(modell_.werte().verbindung().sicherheit);
  // The model keeps the ended session's data (they tell "Getrennt" from "Nicht verbunden"); the form
  // shows them as that session's, not as a code to read out now.
  sicherheit_->setzeBeendet(ende);

  const auto tafel = tafelFuer(modell_);
  tafel_->setVisible(tafel.has_value());
  if (tafel) {
    tafelSymbol_->setzen(tafel->symbol);
    const QColor tint =
        tafel->orange ? Farbwelt::farbe(Farbwelt::orange(), this) : palette().color(QPalette::PlaceholderText);
    textfarbe(*tafelSymbol_, tint);
    static_cast<Flaeche*>(tafel_->findChild<QWidget*>(QStringLiteral("tafelFlaeche")))->toenen(tint);
    tafelTitel_->setText(tafel->titel);
    tafelText_->setText(tafel->text);
    tafel_->setAccessibleName(tafel->titel);
  }
  neueNummer_->setVisible(tafel && !modell_.werte().texte().idBelegt.isEmpty());
  chipReihe_->setEnabled(!laeuft);

  // Spinner and symbol share one place, and exactly one of them is visible. The switch below sets
  // the symbol during a connection too, where it stays hidden.
  drehrad_->setVisible(laeuft);
  zustandSymbol_->setVisible(!laeuft);
  switch (z) {
    case Sitzungszustand::getrennt: zustandSymbol_->setzen(QStringLiteral("bolt.horizontal.circle")); break;
    case Sitzungszustand::abgewiesen: zustandSymbol_->setzen(QStringLiteral("hand.raised")); break;
    case Sitzungszustand::gesperrt: zustandSymbol_->setzen(QStringLiteral("lock")); break;
    default: zustandSymbol_->setzen(QStringLiteral("circle.dashed")); break;
  }
  zustandText_->setText(modell_.zustandstext());
  fusszeile_->setAccessibleName(modell_.zustandstext());
  // Only a refusal and a lock colour the footer orange. After getrennt it stays grey, even if the
  // panel above is orange for a refused number or an unreachable relay.
  const bool warnt = z == Sitzungszustand::abgewiesen || z == Sitzungszustand::gesperrt;
  const QColor fussfarbe =
      warnt ? Farbwelt::farbe(Farbwelt::orange(), this) : Farbwelt::farbe(Farbwelt::zweitrangig(), this);
  for (QWidget* w :
       {static_cast<QWidget*>(zustandSymbol_), static_cast<QWidget*>(zustandText_), static_cast<QWidget*>(drehrad_)}) {
    textfarbe(*w, fussfarbe);
  }
}

}  // namespace telvarin::ansichten
