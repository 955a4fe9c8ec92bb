/*
 * Builds a small panel once and from then on only rewrites it. The constructor stacks the header,
 * two value cards, the role switch, the update tile, the hint and the command rows in one column,
 * and keeps pointers to the widgets that change. It then ties the model signals to one refresh
 * method, which takes a new snapshot and sets texts, colours and visibility; the stored pointers
 * must be set before its first run. Clicks go the other way, to the models, the clipboard or the
 * callbacks in handlungen_. Copies and command rows also leave a log line.
 */
#include "shell/menueleistentafel.hpp"

#include "ansichten/menueleistensymbol.hpp"
#include "gestaltung/farbwelt.hpp"
#include "gestaltung/mindestgroesse.hpp"
#include "gestaltung/rahmenflaeche.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/segmentknopf.hpp"
#include "gestaltung/symbole.hpp"
#include "gestaltung/texte.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/fassung.hpp"
#include "kern/kennungen.hpp"
#include "kern/sitzungsmodell.hpp"
#include "kern/updatetext.hpp"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace telvarin::ansichten {

using kern::Schriftmass::mass;

namespace {

// The panel's designed width; it grows where its content needs more.
int entwurfsbreite() { return static_cast<int>(std::max(mass(290), 290.0)); }

// Copies and command rows both report through here, so the printed line and the entry in the log
// book carry the same text.
void protokolliereUndDrucke(kern::Sitzungsmodell& modell, const QString& zeile) {
  ausgeben(zeile);
  modell.protokollbuch().protokolliere(zeile, kern::Protokollzeile::Stufe::hinweis);
}

// The spoken form of a shown value: every character on its own, one blank apart.
QString buchstabiert(const QString& wert) {
  // "A1 7" has four characters, and its blank counts as one, so the result is "A 1   7" with three
  // blanks before the 7.
  QStringList zeichen;
  for (QChar c : wert) zeichen << QString(c);
  return zeichen.join(u' ');
}

// Gives the word for the log line, so copying the password is recorded as "kopiert=passwort"
// without its value. Whatever is not nummer comes out as passwort; a third target would need a
// case of its own.
QString rohwert(Menueleistentafel::Kopierziel ziel) {
  return ziel == Menueleistentafel::Kopierziel::nummer ? QStringLiteral("nummer") : QStringLiteral("passwort");
}

// The command rows light up under the pointer and more while pressed.
QString zeilenstil(Erscheinung e) {
  // Resolves the tint for one appearance and writes it as #AARRGGBB, so the opacity survives
  // inside the style sheet text.
  auto licht = [e](double deckung) {
    return Farbwelt::farbe(Farbwelt::Ton{"0b74cc", deckung, "4fb3f7", deckung}, e).name(QColor::HexArgb);
  };
  // A pressed row under the pointer matches both rules. They weigh the same and the later one
  // wins, so the pressed rule has to stay last.
  return QStringLiteral(
             "QPushButton { border: none; background: transparent; }"
             "QPushButton:hover { background: %1; } QPushButton:pressed { background: %2; }")
      .arg(licht(0.12), licht(0.22));
}

// The half-point line between two command rows, in the hairline colour.
class Haarlinie final : public QWidget {
 public:
  explicit Haarlinie(QWidget* eltern) : QWidget(eltern) {
    // Widget heights are whole numbers, so the line occupies one unit and paints only its upper
    // half. At a device pixel ratio of 2 that half is exactly one physical pixel row; at 1,
    // antialiasing turns it into a fainter full row.
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter maler(this);
    maler.setRenderHint(QPainter::Antialiasing);
    maler.fillRect(QRectF(0, 0, width(), 0.5), Farbwelt::farbe(Farbwelt::haarlinie(), this));
  }
};

// A row's symbol on a small tile (tile colour, hairline-free), hidden from accessibility.
QWidget* symbolkachel(const QString& symbol, QWidget* eltern) {
  Rahmenwerte kachel;
  kachel.fuellung = Farbwelt::flaeche();
  auto* flaeche = new Rahmenflaeche(kachel, 6, eltern);
  const int seite = static_cast<int>(mass(22));
  flaeche->setFixedSize(seite, seite);
  // Lets presses and hovering pass through the tile and its label to the row's button underneath;
  // otherwise the symbol would be a dead spot in the row.
  flaeche->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* lage = new QHBoxLayout(flaeche);
  lage->setContentsMargins(0, 0, 0, 0);
  QLabel* zeichen = symbolLabel(symbol, 11.5, flaeche);
  zeichen->setAlignment(Qt::AlignCenter);
  textfarbe(zeichen, Farbwelt::zweitrangig());
  lage->addWidget(zeichen);
  return flaeche;
}

}  // namespace

// Logs first, so the line is written even if the action ends the program or the row has no action
// here. The pointer picks one callback out of h without copying it.
void zeileAusfuehren(const Tafelzeile& zeile, kern::Sitzungsmodell& modell, const Tafelhandlungen& h) {
  protokolliereUndDrucke(modell, QStringLiteral("MENUELEISTE zeile=") + zeile.id());
  const std::function<void()>* handlung = nullptr;
  switch (zeile.handlung) {
    case Tafelhandlung::fensterZeigen: handlung = &h.fensterZeigen; break;
    case Tafelhandlung::netzblatt: handlung = &h.einstellungen; break;
    case Tafelhandlung::beenden: handlung = &h.beenden; break;
    case Tafelhandlung::rolle:
    // These two kinds leave early: no callback runs and the panel stays open.
    case Tafelhandlung::kopieren: return;
  }
  // An unset callback is skipped, yet the panel still closes. For the netzblatt row the order is:
  // log line, einstellungen, schliessen.
  if (*handlung) (*handlung)();
  if (h.schliessen) h.schliessen();
}

// Both models are held by reference and must outlive the panel, while the timer service is shared
// and may live longer than it. The order of the build steps is the order of the parts from top to
// bottom.
Menueleistentafel::Menueleistentafel(kern::Sitzungsmodell& modell, kern::Aktualisierungsmodell& aktualisierung,
                                     Tafelhandlungen handlungen, std::shared_ptr<kern::Wecker> wecker, QWidget* eltern)
    : QWidget(eltern),
      modell_(modell),
      aktualisierung_(aktualisierung),
      handlungen_(std::move(handlungen)),
      wecker_(std::move(wecker)) {
  setObjectName(QStringLiteral("menueleistentafel"));
  setFixedWidth(entwurfsbreite());
  auto* spalte = new QVBoxLayout(this);
  const int rand = static_cast<int>(mass(12));
  spalte->setContentsMargins(rand, rand, rand, rand);
  spalte->setSpacing(static_cast<int>(mass(9)));

  kopfBauen(spalte);

  // karte() fills nummer_ and nummerKnopf_ through its reference parameters. The number card
  // itself is not kept, since nothing hides it later; the password card is, because the refresh
  // switches its visibility.
  spalte->addWidget(karte(QStringLiteral("Meine Nummer"), QStringLiteral("tafelNummer"), Kopierziel::nummer,
                          QStringLiteral("Nummer kopieren"), nummer_, nummerKnopf_, false));
  passwortkarte_ = karte(QStringLiteral("Passwort dieser Sitzung"), QStringLiteral("tafelPasswort"),
                         Kopierziel::passwort, QStringLiteral("Passwort kopieren"), passwort_, passwortKnopf_, true);
  spalte->addWidget(passwortkarte_);

  rollenumschalterBauen(spalte);
  updatekachelBauen(spalte);

  rollenhinweis_ = new QLabel(this);
  rollenhinweis_->setObjectName(QStringLiteral("tafelRollenhinweis"));
  rollenhinweis_->setWordWrap(true);
  schriftSetzen(rollenhinweis_, 11.5);
  textfarbe(rollenhinweis_, Farbwelt::tinte());
  spalte->addWidget(rollenhinweis_);

  befehlszeilenBauen(spalte);

  // The connections below all lead to the same full refresh, so no signal needs to say what
  // changed. Having this as receiver ends them when the panel is destroyed.
  connect(&modell_, &kern::Sitzungsmodell::rolleGeaendert, this, &Menueleistentafel::aktualisieren);
  // The loop works because both signals have the same member pointer type; a signal with other
  // parameters needs its own connect.
  for (auto signal : {&kern::Sitzungswerte::maschineGeaendert, &kern::Sitzungswerte::sitzungstexteGeaendert}) {
    connect(&modell_.werte(), signal, this, &Menueleistentafel::aktualisieren);
  }
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::sitzungspasswortGeaendert, this,
          &Menueleistentafel::aktualisieren);
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::geraetGeaendert, this, &Menueleistentafel::aktualisieren);
  connect(&modell_.sperruhr(), &kern::Sperruhr::sperreGeaendert, this, &Menueleistentafel::aktualisieren);
  for (auto signal :
       {&kern::Aktualisierungsmodell::lageGeaendert, &kern::Aktualisierungsmodell::gefundeneVersionGeaendert}) {
    connect(&aktualisierung_, signal, this, &Menueleistentafel::aktualisieren);
  }
  // Signals report only later changes, so this call fills the panel for the first time. It must
  // follow the build steps, because it uses the pointers they set.
  aktualisieren();
}

void Menueleistentafel::kopfBauen(QVBoxLayout* spalte) {
  // Header: ring mark, product name, state dot and word.
  auto* kopf = new QHBoxLayout;
  kopf->setSpacing(static_cast<int>(mass(8)));
  auto* ring = new QLabel(this);
  ring->setPixmap(Menueleistensymbol::ringbild(static_cast<int>(mass(16))).pixmap(static_cast<int>(mass(16))));
  kopf->addWidget(ring);
  auto* name = new QLabel(QStringLiteral("Telvarin"), this);
  schriftSetzen(name, 13, QFont::DemiBold);
  textfarbe(name, Farbwelt::tinte());
  kopf->addWidget(name);
  kopf->addStretch(1);
  // Dot and word sit in a widget of their own so that the refresh can give the pair a single
  // accessible name.
  zustandsgruppe_ = new QWidget(this);
  auto* gruppe = new QHBoxLayout(zustandsgruppe_);
  gruppe->setContentsMargins(0, 0, 0, 0);
  gruppe->setSpacing(static_cast<int>(mass(5)));
  punkt_ = new QLabel(QStringLiteral("●"), zustandsgruppe_);
  schriftSetzen(punkt_, 7);
  wort_ = new QLabel(zustandsgruppe_);
  wort_->setObjectName(QStringLiteral("tafelZustandswort"));
  schriftSetzen(wort_, 11, QFont::DemiBold);
  gruppe->addWidget(punkt_);
  gruppe->addWidget(wort_);
  kopf->addWidget(zustandsgruppe_);
  spalte->addLayout(kopf);
}

void Menueleistentafel::rollenumschalterBauen(QVBoxLayout* spalte) {
  // Role switch: a tile-coloured track; the chosen segment stands on a list-ground plate.
  auto* umschalter = new Rahmenflaeche(flaechenrahmen(false, false), 7, this);
  umschalter->setObjectName(QStringLiteral("tafelRolle"));
  auto* segmente = new QHBoxLayout(umschalter);
  segmente->setContentsMargins(2, 2, 2, 2);
  segmente->setSpacing(2);
  Rahmenwerte platte;
  platte.fuellung = Farbwelt::fussgrund();
  platte.schatten = {{Farbwelt::Ton::einfach(QStringLiteral("000000"), 0.18), 1, {0, 1}}};
  const int segmenthoehe = static_cast<int>(mass(3));
  // Builds both segments in the order host, viewer. The last statement of the loop uses the
  // conditional expression as an assignment target, so each button lands in the member that
  // belongs to its role.
  for (kern::Sitzungsrolle rolle : {kern::Sitzungsrolle::host, kern::Sitzungsrolle::viewer}) {
    const bool host = rolle == kern::Sitzungsrolle::host;
    // The side margins can be zero because the stretch factor of 1 given to both segments shares
    // out the width of the track.
    auto* segment = new Segmentknopf(host ? QStringLiteral("Freigeben") : QStringLiteral("Zugreifen"), platte, 5,
                                     QMargins(0, segmenthoehe, 0, segmenthoehe), umschalter);
    segment->setObjectName(host ? QStringLiteral("tafelFreigeben") : QStringLiteral("tafelZugreifen"));
    schriftSetzen(segment, 12);
    // Refreshes directly instead of relying on rolleGeaendert: if the model keeps its role, the
    // switch is still redrawn to match it and the current hint is read.
    connect(segment, &QPushButton::clicked, this, [this, rolle] {
      modell_.rolleWaehlen(rolle);
      aktualisieren();
    });
    segmente->addWidget(segment, 1);
    (host ? freigeben_ : zugreifen_) = segment;
  }
  spalte->addWidget(umschalter);
}

void Menueleistentafel::updatekachelBauen(QVBoxLayout* spalte) {
  // Update tile.
  Rahmenwerte kachelwerte;
  kachelwerte.fuellung = Farbwelt::Ton{"1e9cf0", 0.12, "1e9cf0", 0.18};
  kachelwerte.rand = Farbwelt::Ton{"1e9cf0", 0.3, "1e9cf0", 0.4};
  kachelwerte.randbreite = 0.5;
  auto* kachel = new Rahmenflaeche(kachelwerte, 8, this);
  kachel->setObjectName(QStringLiteral("tafelUpdate"));
  auto* kachelspalte = new QVBoxLayout(kachel);
  kachelspalte->setSpacing(static_cast<int>(mass(5)));
  auto* kachelzeile = new QHBoxLayout;
  updatewort_ = new QLabel(kachel);
  schriftSetzen(updatewort_, 12, QFont::Medium);
  textfarbe(updatewort_, Farbwelt::tinte());
  installieren_ = new QPushButton(QStringLiteral("Installieren"), kachel);
  installieren_->setObjectName(QStringLiteral("tafelInstallieren"));
  // The disabled state repeats the same blue, #0b74cc being 11, 116, 204, with an alpha of 140 out
  // of 255, about 55 percent. The two placeholders take the scaled padding, vertical first.
  installieren_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #0b74cc; border: none; "
                                              "border-radius: 6px; padding: %1px %2px; font-weight: 600; }"
                                              "QPushButton:disabled { color: rgba(255,255,255,140); "
                                              "background: rgba(11,116,204,140); }")
                                   .arg(static_cast<int>(mass(3)))
                                   .arg(static_cast<int>(mass(9))));
  // Hands over to the update model and closes the panel at once; the outcome is not awaited here.
  // While an update is locked the refresh disables the button, so no click arrives.
  connect(installieren_, &QPushButton::clicked, this, [this] {
    aktualisierung_.jetztPruefen();
    if (handlungen_.schliessen) handlungen_.schliessen();
  });
  kachelzeile->addWidget(updatewort_);
  kachelzeile->addStretch(1);
  kachelzeile->addWidget(installieren_);
  kachelspalte->addLayout(kachelzeile);
  // The sentence is fixed, so the refresh only shows or hides this label, together with disabling
  // the button above.
  updatesperre_ = new QLabel(
      QStringLiteral("Es läuft gerade eine Fernsitzung. Telvarin aktualisiert sich erst, wenn sie beendet ist."),
      kachel);
  updatesperre_->setObjectName(QStringLiteral("tafelUpdateSperre"));
  updatesperre_->setWordWrap(true);
  schriftSetzen(updatesperre_, 10.5);
  textfarbe(updatesperre_, Farbwelt::zweitrangig());
  kachelspalte->addWidget(updatesperre_);
  updatekachel_ = kachel;
  spalte->addWidget(kachel);
}

void Menueleistentafel::befehlszeilenBauen(QVBoxLayout* spalte) {
  // Command rows.
  auto* zeilen = new Rahmenflaeche(flaechenrahmen(false, true), 9, this);
  zeilen->setObjectName(QStringLiteral("tafelMenuezeilen"));
  auto* zeilenspalte = new QVBoxLayout(zeilen);
  zeilenspalte->setContentsMargins(0, 0, 0, 0);
  zeilenspalte->setSpacing(0);
  // With three rows this gives row, line, row, line, row: no line at the top and none at the
  // bottom.
  bool erste = true;
  for (const Tafelzeile& z : tafelzeilen()) {
    // Every row but the first follows a hairline.
    if (!erste) zeilenspalte->addWidget(new Haarlinie(zeilen));
    erste = false;
    // The whole row is one button and the symbol, word and shortcut are laid out inside it. The
    // button has no text of its own, which is why the accessible name is set explicitly.
    auto* knopf = new QPushButton(zeilen);
    knopf->setObjectName(z.kennung);
    knopf->setFlat(true);
    knopf->setAccessibleName(z.wort);
    // A row without a shortcut gets an empty description, and further down no shortcut label is
    // created for it.
    knopf->setAccessibleDescription(z.kuerzel.value_or(QString()));
    knopf->setFixedHeight(static_cast<int>(mass(30)));
    knopf->setStyleSheet(zeilenstil(Farbwelt::erscheinung(this)));
    auto* reihe = new QHBoxLayout(knopf);
    reihe->setContentsMargins(static_cast<int>(mass(10)), 0, static_cast<int>(mass(10)), 0);
    reihe->setSpacing(static_cast<int>(mass(9)));
    reihe->addWidget(symbolkachel(z.symbol, knopf));
    auto* wort = new QLabel(z.wort, knopf);
    schriftSetzen(wort, 12.5);
    textfarbe(wort, Farbwelt::tinte());
    reihe->addWidget(wort);
    reihe->addStretch(1);
    if (z.kuerzel) {
      auto* kuerzel = new QLabel(*z.kuerzel, knopf);
      schriftSetzen(kuerzel, 11);
      textfarbe(kuerzel, Farbwelt::zweitrangig());
      reihe->addWidget(kuerzel);
    }
    // Captures the row by value, because z is only a reference to the loop's current element and
    // the click comes long after the loop has ended.
    connect(knopf, &QPushButton::clicked, this, [this, z] { zeileAusfuehren(z, modell_, handlungen_); });
    zeilenspalte->addWidget(knopf);
  }
  spalte->addWidget(zeilen);
}

// Builds one card and returns it without adding it to the column; the caller does that. The label
// and button are handed back through wertLabel and knopf, and the label stays empty until the
// first refresh.
QWidget* Menueleistentafel::karte(const QString& titel, const QString& kennung, Kopierziel ziel, const QString& hilfe,
                                  QLabel*& wertLabel, QPushButton*& knopf, bool passwort) {
  // The password card's surface has the capsule's colours in a rounded rectangle, without its
  // highlight and shadow.
  Rahmenwerte werte = passwort ? passwortrahmen() : flaechenrahmen(false, true);
  if (passwort) {
    werte.lichtkante.reset();
    werte.schatten.clear();
  }
  auto* karte = new Rahmenflaeche(werte, 9, this);
  auto* zeile = new QHBoxLayout(karte);
  zeile->setContentsMargins(static_cast<int>(mass(10)), static_cast<int>(mass(8)), static_cast<int>(mass(10)),
                            static_cast<int>(mass(8)));
  zeile->setSpacing(static_cast<int>(mass(10)));
  auto* texte = new QVBoxLayout;
  texte->setSpacing(1);
  auto* titelLabel = new QLabel(titel, karte);
  schriftSetzen(titelLabel, 10.5);
  textfarbe(titelLabel, Farbwelt::zweitrangig());
  // Must be assigned before the click handler further down is connected, since that handler stores
  // the pointer as it is at that moment.
  wertLabel = new QLabel(karte);
  wertLabel->setObjectName(kennung);
  wertLabel->setProperty("titel", titel);
  wertLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont fest = schrift(17, QFont::DemiBold, true);
  fest.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  wertLabel->setFont(fest);
  textfarbe(wertLabel, Farbwelt::tinte());
  texte->addWidget(titelLabel);
  texte->addWidget(wertLabel);
  zeile->addLayout(texte);
  zeile->addStretch(1);
  // The copy button: its symbol on a tile with a hairline border.
  auto* kachel = new Rahmenflaeche(flaechenrahmen(false, false), 6, karte);
  const int seite = static_cast<int>(mass(24));
  kachel->setFixedSize(seite, seite);
  auto* kachellage = new QHBoxLayout(kachel);
  kachellage->setContentsMargins(0, 0, 0, 0);
  knopf = new QPushButton(kachel);
  kachellage->addWidget(knopf);
  knopf->setFlat(true);
  knopf->setCursor(Qt::PointingHandCursor);
  knopf->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
  schriftSetzen(knopf, 11, QFont::DemiBold);
  knopf->setObjectName(ziel == Kopierziel::nummer ? QStringLiteral("tafelNummerKopieren")
                                                  : QStringLiteral("tafelPasswortKopieren"));
  knopf->setToolTip(hilfe);
  knopf->setAccessibleName(hilfe);
  knopf->setFixedSize(seite, seite);
  // Reads the label when clicked, not when built, so the copy is the text on display at that time,
  // in its readable form. The capture copies the pointer, not the reference parameter.
  connect(knopf, &QPushButton::clicked, this, [this, ziel, wertLabel] { kopieren(ziel, wertLabel->text()); });
  zeile->addWidget(kachel);
  return karte;
}

// Computed anew on each call and not cached, so a snapshot kept by a caller does not follow later
// changes.
Menueleistenmodell Menueleistentafel::stand() const { return Menueleistenmodell::aus(modell_, aktualisierung_); }

void Menueleistentafel::kopieren(Kopierziel ziel, const QString& wert) {
  QClipboard* ablage = QGuiApplication::clipboard();
  ablage->clear();
  ablage->setText(wert);
  // Set before the refresh, which reads it to choose the check mark. A second copy simply replaces
  // the first receipt, so at most one button shows it.
  quittung_ = ziel;
  aktualisieren();
  protokolliereUndDrucke(modell_, QStringLiteral("MENUELEISTE kopiert=") + rohwert(ziel));
  // Whichever copy is shown then, the first timer clears it.
  wecker_->nach(quittungsdauer, [tafel = QPointer<Menueleistentafel>(this)] {
    if (!tafel) return;
    tafel->quittung_.reset();
    tafel->aktualisieren();
  });
}

// Only the width is adjusted here, with the designed width passed along; the request then goes on
// to the base class like any other event.
bool Menueleistentafel::event(QEvent* e) {
  // A child's new size hint reaches this layout as a posted request: the width follows it.
  if (e->type() == QEvent::LayoutRequest) setFixedWidth(breiteNachInhalt(*this, entwurfsbreite()));
  return QWidget::event(e);
}

// Rewrites everything that can change, whichever signal came, so running it twice does no harm.
// The parts taken from the snapshot agree with each other; number, password and hint are read from
// the model directly.
void Menueleistentafel::aktualisieren() {
  const Menueleistenmodell s = stand();
  // Header word and colour.
  Farbwelt::Ton ton = Farbwelt::zweitrangig();
  // The secondary colour set above stays for any state other than these two.
  if (s.punkt() == Zustandspunkt::bereit) ton = Farbwelt::bereitgruen();
  if (s.punkt() == Zustandspunkt::verbunden) ton = Farbwelt::Ton::einfach(QStringLiteral("1e9cf0"));
  wort_->setText(s.kurzwort());
  textfarbe(wort_, ton);
  textfarbe(punkt_, ton);
  zustandsgruppe_->setAccessibleName(s.tooltip());

  // The formatted text serves three purposes: it is shown, it is spelled out for screen readers,
  // and the copy button takes it from the label.
  const QString nummer = kern::Kennungen::idLesbar(modell_.zugangsteil().eigeneId());
  nummer_->setText(nummer);
  nummer_->setAccessibleName(QStringLiteral("Meine Nummer: ") + buchstabiert(nummer));
  // Hides the card as a whole; the password label is still kept current, so the card is right as
  // soon as it reappears.
  passwortkarte_->setVisible(s.zeigtPasswortkarte());
  const QString passwort = kern::Kennungen::passwortLesbar(modell_.zugangsteil().sitzungspasswort());
  passwort_->setText(passwort);
  passwort_->setAccessibleName(QStringLiteral("Passwort dieser Sitzung: ") + buchstabiert(passwort));
  for (auto [knopf, ziel] :
       {std::pair{nummerKnopf_, Kopierziel::nummer}, std::pair{passwortKnopf_, Kopierziel::passwort}}) {
    // An empty receipt equals neither target, so both buttons then show the copy symbol. After
    // copying the number only nummerKnopf_ gets the green check mark.
    const bool quittiert = quittung_ == ziel;
    symbolSetzen(*knopf, quittiert ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    textfarbe(knopf, quittiert ? Farbwelt::bereitgruen() : Farbwelt::zweitrangig());
  }

  // Exactly one segment is chosen: any role other than host selects the Zugreifen segment.
  const bool host = s.rolle == kern::Sitzungsrolle::host;
  for (auto [segment, gewaehlt] : {std::pair{freigeben_, host}, std::pair{zugreifen_, !host}}) {
    segment->setzen(gewaehlt, gewaehlt ? QFont::DemiBold : QFont::Normal,
                    gewaehlt ? Farbwelt::tinte() : Farbwelt::zweitrangig());
  }

  updatekachel_->setVisible(s.gefundeneVersion.has_value());
  // Without a version the tile is hidden and its contents may stay as they were; they are
  // rewritten before it matters again.
  if (s.gefundeneVersion) {
    updatewort_->setText(kern::Updatetext::tafelwort(*s.gefundeneVersion));
    installieren_->setToolTip(kern::Updatetext::aktionssatz(*s.gefundeneVersion));
    installieren_->setAccessibleName(kern::Updatetext::aktionssatz(*s.gefundeneVersion));
    installieren_->setEnabled(!s.updateGesperrt);
    updatesperre_->setVisible(s.updateGesperrt);
  }

  const auto& hinweis = modell_.rollenstand().hinweis;
  rollenhinweis_->setVisible(hinweis.has_value());
  // Without a hint the label holds just the symbol and a blank, which nobody sees because it was
  // hidden one line earlier.
  rollenhinweis_->setText(glyphe(QStringLiteral("pause.circle")) + u' ' + hinweis.value_or(QString()));
  // Comes last because the texts and visibilities set above decide how tall the panel has to be.
  adjustSize();
}

}  // namespace telvarin::ansichten
