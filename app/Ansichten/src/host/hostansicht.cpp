/*
 * Builds the session screen once and from then on rewrites its contents in place. The constructor
 * lays out toolbar, scrolling content and footer bar, then connects the model's signals to
 * auffrischen, which reads all shown values anew instead of tracking which one changed. The static
 * text functions turn model values into the wording of the rows and the card. Rows are addressed
 * by position, so the table in zeilenBauen and the indices in auffrischen belong together. The
 * open state of the transfers list is kept here and mirrored to the toolbar button through
 * setzeUebertragungenOffen.
 */
#include "host/hostansicht.hpp"

#include "gestaltung/hostgestalt.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"
#include "host/freigabekopf.hpp"
#include "kern/kennungen.hpp"
#include "sitzung/freigabeblatt.hpp"
#include "sitzung/fussleiste.hpp"
#include "sitzung/sicherheitsfeld.hpp"
#include "sitzung/sitzungswerkzeuge.hpp"
#include "sitzung/uebertragungenknopf.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace telvarin::ansichten {

namespace g = gestalt;
using kern::Zugangsart;

namespace {

// The card's leading mark: a green checkmark on a pale green disc.
class Haken : public QWidget {
 public:
  // Rounds the scaled side up to whole pixels. The property names the symbol, because the glyph is
  // painted and no label text would reveal it.
  Haken() {
    const int seite = static_cast<int>(std::ceil(skaliert(34)));
    setFixedSize(seite, seite);
    setProperty("symbol", QStringLiteral("checkmark"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Disc and mark share one green; the disc takes it at 18 percent opacity.
    p.setBrush(g::mitDeckung(g::systemgruen(), 0.18));
    p.drawEllipse(QRectF(rect()));
    p.setPen(g::systemgruen());
    p.setFont(schrift(14, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, glyphe(QStringLiteral("checkmark")));
  }
};

// Creates a label without a parent; the layout it is added to gives it one. Plain text format
// matters because device names and reports from the model are shown: QLabel's automatic detection
// would otherwise interpret markup in them.
QLabel* text(const QString& name, QFont schrift) {
  auto* l = new QLabel;
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setFont(schrift);
  return l;
}

}  // namespace

// The handles to one row's widgets. They are owned by Qt's parent tree, not by this struct, so
// deleting a Zeile deletes no widget. trenner stays null for the first row, which has no line
// above it.
struct HostAnsicht::Zeile {
  QWidget* trenner = nullptr;
  QWidget* reihe = nullptr;
  QLabel* symbol = nullptr;
  QLabel* wert = nullptr;

  void zeigen(const QString& sym, const QString& w, bool sichtbar = true) {
    symbolSetzen(*symbol, sym);
    wert->setText(w);
    reihe->setVisible(sichtbar);
    // The line goes with its row; otherwise hidden rows would leave several lines stacked on each
    // other.
    if (trenner) trenner->setVisible(sichtbar);
  }
};

// letzteZahl_ starts with the transfers that already exist, so entries older than this view do not
// open the list.
HostAnsicht::HostAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern)
    : QWidget(eltern), modell_(modell), letzteZahl_(modell.werte().uebertragungen().eintraege.size()) {
  setObjectName(QStringLiteral("HostAnsicht"));
  auto* inhalt = new QWidget;
  auto* stapel = new QVBoxLayout(inhalt);
  stapel->setContentsMargins(0, 16, 0, 16);
  stapel->setSpacing(14);

  band_ = text(QStringLiteral("fingerprintBand"), schrift(12));
  band_->setWordWrap(true);
  band_->setContentsMargins(14, 8, 14, 8);
  band_->setAutoFillBackground(true);
  stapel->addWidget(band_);
  unterbrechung_ = text(QStringLiteral("unterbrechungsBand"), schrift(12));
  unterbrechung_->setWordWrap(true);
  unterbrechung_->setContentsMargins(14, 8, 14, 8);
  unterbrechung_->setAutoFillBackground(true);
  stapel->addWidget(unterbrechung_);

  kopfBauen(stapel);

  auto* platz = new QVBoxLayout;
  platz->setContentsMargins(16, 0, 16, 0);
  sicherheitsfeld_ = new SicherheitsFeld(modell_.werte().verbindung().sicherheit, false);
  platz->addWidget(sicherheitsfeld_);
  stapel->addLayout(platz);

  zeilenBauen(stapel);
  stapel->addStretch(1);

  auto* rollen = new QScrollArea;
  // Kept as a plain QWidget pointer for the accessor, which does not reveal the scroll area's
  // type.
  zeilenflaeche_ = rollen;
  rollen->setWidget(inhalt);
  rollen->setWidgetResizable(true);
  rollen->setFrameShape(QFrame::NoFrame);
  // A bar that is always there keeps the width for the content the same when rows appear or
  // vanish, so wrapped texts do not reflow because of it.
  rollen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The window's night sky shows behind the rows; the scroll area would paint its own ground.
  rollen->viewport()->setAutoFillBackground(false);
  // Must come after setWidget, because QScrollArea switches automatic background filling on for
  // the widget it takes over.
  inhalt->setAutoFillBackground(false);

  // Has to exist before the first change of the open flag, since setzeUebertragungenOffen passes
  // the flag on to its button.
  werkzeuge_ = new Sitzungswerkzeuge(modell_, 0);
  // The list's own button and this view share one open flag.
  connect(werkzeuge_->uebertragungen(), &UebertragungenKnopf::offenGeaendert, this,
          &HostAnsicht::setzeUebertragungenOffen);

  auto* wurzel = new QVBoxLayout(this);
  wurzel->setContentsMargins(0, 0, 0, 0);
  wurzel->setSpacing(0);
  wurzel->addWidget(werkzeuge_);
  wurzel->addWidget(rollen, 1);
  wurzel->addWidget(new Fussleiste(modell_));

  for (auto signal : {&kern::Sitzungsmodell::zielIdGeaendert, &kern::Sitzungsmodell::rolleGeaendert}) {
    connect(&modell_, signal, this, &HostAnsicht::auffrischen);
  }
  using W = kern::Sitzungswerte;
  for (auto signal : {&W::maschineGeaendert, &W::verbindungGeaendert, &W::hostberichtGeaendert,
                      &W::zwischenablageGeaendert, &W::uebertragungenGeaendert, &W::sitzungstexteGeaendert}) {
    connect(&modell_.werte(), signal, this, &HostAnsicht::auffrischen);
  }
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::geraetGeaendert, this, &HostAnsicht::auffrischen);
  connect(&modell_.sperruhr(), &kern::Sperruhr::sperreGeaendert, this, &HostAnsicht::auffrischen);
  // A second connection to a signal that already leads to auffrischen. Qt calls the slots in the
  // order of connection, so the rows are up to date before the list may open.
  connect(&modell_.werte(), &W::uebertragungenGeaendert, this, &HostAnsicht::zaehlungGeaendert);
  FreigabeBlatt::anbinden(modell_, *this);
  // The first fill comes last, because auffrischen reaches into the bands, the card, the security
  // field and all nine rows without checking for null.
  auffrischen();
}

// Creates the head with its fixed title; satz_ and the card's texts stay empty until auffrischen
// sets them.
void HostAnsicht::kopfBauen(QVBoxLayout* stapel) {
  auto* kopf = new QWidget;
  auto* kopfStapel = new QVBoxLayout(kopf);
  kopfStapel->setContentsMargins(16, 0, 16, 0);
  kopfStapel->setSpacing(0);
  auto* laeuft = text(QStringLiteral("sitzungLaeuft"), schrift(16.5, QFont::DemiBold));
  laeuft->setText(QStringLiteral("Sitzung läuft"));
  laeuft->setAlignment(Qt::AlignCenter);
  kopfStapel->addWidget(laeuft);
  kopfStapel->addSpacing(3);
  satz_ = text(QStringLiteral("sitzungSatz"), schrift(12));
  satz_->setAlignment(Qt::AlignCenter);
  satz_->setWordWrap(true);
  kopfStapel->addWidget(satz_);
  kopfStapel->addSpacing(20);
  kopf_ = new FreigabeKopf(modell_);
  kopfStapel->addWidget(kopf_);
  kopfStapel->addSpacing(16);
  auto* trennen = new QPushButton(glyphe(QStringLiteral("xmark.circle")) + QStringLiteral("  Trennen"));
  trennen->setObjectName(QStringLiteral("trennenKarte"));
  // The visible text begins with a glyph; the accessible name leaves it out, so a screen reader
  // says just the word.
  trennen->setAccessibleName(QStringLiteral("Trennen"));
  trennen->setFont(schrift(12));
  trennen->setMinimumHeight(static_cast<int>(std::ceil(skaliert(28))));
  // Ends the session through the model and changes nothing here; the view follows when the model's
  // signals arrive.
  connect(trennen, &QPushButton::clicked, this, [this] { modell_.trennen(); });
  karte_ = new FreigabeKarte(g::mitDeckung(g::systemgruen(), 0.14), QString(), QString(), new Haken, trennen);
  kopfStapel->addWidget(karte_);
  stapel->addWidget(kopf);
}

void HostAnsicht::zeilenBauen(QVBoxLayout* stapel) {
  auto* aussen = new QVBoxLayout;
  aussen->setContentsMargins(16, 0, 16, 0);
  // The product is an opacity of 0.04, a barely visible tint of the text colour.
  auto* block = new g::Rundflaeche(10, 0.1 * 0.4);
  auto* zeilen = new QVBoxLayout(block);
  zeilen->setContentsMargins(0, 4, 0, 4);
  zeilen->setSpacing(0);
  // The order here fixes the indices 0 to 8 that auffrischen uses, and the figure rows must stay
  // at the end from index 6 on. A row inserted in between shifts both. kennung becomes part of the
  // object names and stays ASCII, while label may hold umlauts and is therefore read as UTF-8.
  const struct {
    const char* kennung;
    const char* label;
  } namen[] = {{"Zustand", "Zustand"},
               {"Bild", "Bild"},
               {"Eingaben", "Eingaben"},
               {"Weg", "Weg"},
               {"Zwischenablage", "Zwischenablage"},
               {"Uebertragungen", "Übertragungen"},
               {"Injektionsflaeche", "Bildschirm"},
               {"BilanzMaus", "Bilanz Maus"},
               {"BilanzTastatur", "Bilanz Tastatur"}};
  bool erste = true;
  for (const auto& n : namen) {
    // zeileBauen returns a bare pointer whose ownership passes to the caller; it is wrapped at
    // once. Every row but the first asks for a separator.
    zeilen_.push_back(std::unique_ptr<Zeile>(
        zeileBauen(*zeilen, QString::fromLatin1(n.kennung), QString::fromUtf8(n.label), !erste)));
    erste = false;
  }
  // The three figure rows show their values in a monospaced caption font.
  for (std::size_t i = 6; i < zeilen_.size(); ++i) zeilen_[i]->wert->setFont(schrift(10, QFont::Normal, true));
  aussen->addWidget(block);
  stapel->addLayout(aussen);
}

// Defined here because zeilen_ holds unique_ptr to Zeile, which the header merely declares.
// Destroying them needs the complete type, so a defaulted destructor in the header would not
// compile.
HostAnsicht::~HostAnsicht() = default;

HostAnsicht::Zeile* HostAnsicht::zeileBauen(QVBoxLayout& block, const QString& kennung, const QString& label,
                                            bool mitTrenner) {
  auto* z = new Zeile;
  if (mitTrenner) {
    auto* linie = new QWidget;
    linie->setFixedHeight(1);
    // A bare QWidget paints nothing by itself; with this flag it fills its single pixel of height
    // with the palette's Window colour set below.
    linie->setAutoFillBackground(true);
    QPalette pal = linie->palette();
    pal.setColor(QPalette::Window, g::mitDeckung(palette().color(QPalette::WindowText), 0.12));
    linie->setPalette(pal);
    linie->setObjectName(QStringLiteral("trenner") + kennung);
    z->trenner = linie;
    block.addWidget(linie);
  }
  z->reihe = new QWidget;
  z->reihe->setObjectName(QStringLiteral("zeile") + kennung);
  auto* reihe = new QHBoxLayout(z->reihe);
  reihe->setContentsMargins(14, 8, 14, 8);
  reihe->setSpacing(10);
  z->symbol = text(QStringLiteral("symbol") + kennung, schrift(10));
  // Fixed widths for symbol and name make the values of all rows begin at the same x position,
  // whatever the length of the label.
  z->symbol->setFixedWidth(static_cast<int>(std::ceil(skaliert(18))));
  z->symbol->setAlignment(Qt::AlignCenter);
  auto* name = text(QStringLiteral("label") + kennung, schrift(13));
  name->setText(label);
  name->setFixedWidth(static_cast<int>(std::ceil(skaliert(130))));
  textfarbe(*z->symbol, g::zweitrangig(*this));
  textfarbe(*name, g::zweitrangig(*this));
  z->wert = text(QStringLiteral("angabe") + kennung, schrift(13));
  // Long values wrap within the remaining width, and symbol and name are aligned to the top so
  // they stay beside the first line. The value can be selected with the mouse for copying.
  z->wert->setWordWrap(true);
  z->wert->setTextInteractionFlags(Qt::TextSelectableByMouse);
  reihe->addWidget(z->symbol, 0, Qt::AlignTop);
  reihe->addWidget(name, 0, Qt::AlignTop);
  reihe->addWidget(z->wert, 1, Qt::AlignTop);
  block.addWidget(z->reihe);
  return z;
}

// Both the toolbar button and zaehlungGeaendert come through here. The flag is stored before the
// button is told, so if the button reports the change back, the comparison ends the round trip and
// the signal goes out once per change.
void HostAnsicht::setzeUebertragungenOffen(bool offen) {
  if (uebertragungenOffen_ == offen) return;
  uebertragungenOffen_ = offen;
  werkzeuge_->uebertragungen()->setzeOffen(offen);
  emit uebertragungenOffenGeaendert(offen);
}

void HostAnsicht::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Changes of height alone are ignored: toolbar and listeners are told about widths.
  if (e->size().width() == e->oldSize().width()) return;
  breite_ = e->size().width();
  werkzeuge_->setzeBreite(breite_);
  emit breiteGemeldet(breite_);
}

void HostAnsicht::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The band colours and the secondary text colour are written into child palettes, so they have
  // to be computed again for the new palette. auffrischen sets palettes on children and not on
  // this widget, which would send the same event again and recurse.
  if (e->type() == QEvent::PaletteChange) auffrischen();
}

// Compares with the count of the previous call: 0 to 2 opens the list, 2 to 3 leaves it alone, and
// after falling back to 0 the next entry opens it again.
void HostAnsicht::zaehlungGeaendert() {
  const std::size_t zahl = modell_.werte().uebertragungen().eintraege.size();
  // Only the first entry after an empty list opens the popover; closing it is the toolbar's.
  if (letzteZahl_ == 0 && zahl > 0) setzeUebertragungenOffen(true);
  letzteZahl_ = zahl;
}

// An entry with an empty name counts as no entry, so the card's title does not begin with a blank.
QString HostAnsicht::gegenstelle(const kern::Sitzungsmodell& m) {
  if (const auto eintrag = m.geraete().eintrag(m.zielId()); eintrag && !eintrag->name.isEmpty()) return eintrag->name;
  if (!m.zielId().isEmpty()) return kern::Kennungen::idLesbar(m.zielId());
  return QStringLiteral("Die Gegenstelle");
}

QString HostAnsicht::bildschirmText(const QString& anzeige) {
  // Matches sizes such as 1920x1080 with an optional word and equals sign in front, standing alone
  // between blanks or at the ends. The trailing blank is looked at but not consumed, because the
  // next match needs it as its beginning.
  static const QRegularExpression masse(QStringLiteral("(?:^|\\s)(?:(\\w+)=)?(\\d+)x(\\d+)(?=\\s|$)"));
  std::optional<QSize> pixel, punkte, erste;
  for (auto treffer = masse.globalMatch(anzeige); treffer.hasNext();) {
    const auto t = treffer.next();
    const QSize groesse(t.captured(2).toInt(), t.captured(3).toInt());
    // For the two known words a later size replaces an earlier one, while of the sizes without a
    // word the first counts. Sizes under another word are passed over.
    if (t.captured(1) == u"pixel") pixel = groesse;
    if (t.captured(1) == u"punkte") punkte = groesse;
    if (!erste && t.captured(1).isEmpty()) erste = groesse;
  }
  const auto text = [](QSize g) {
    return QString::number(g.width()) + QStringLiteral(" × ") + QString::number(g.height());
  };
  // The order of preference is the pixel size, then a bare size, then the point size.
  // "punkte=1440x900 pixel=2880x1800" gives "2880 × 1800 Pixel (1440 × 900 Punkte)", and a plain
  // "1920x1080" gives "1920 × 1080 Pixel".
  if (!pixel) pixel = erste ? erste : punkte;
  if (!pixel) return {};
  QString satz = text(*pixel) + QStringLiteral(" Pixel");
  // The point size is added just when it differs, which also covers the case where it already
  // served as the main size.
  if (punkte && *punkte != *pixel) satz += QStringLiteral(" (") + text(*punkte) + QStringLiteral(" Punkte)");
  return satz;
}

QString HostAnsicht::wegText(const QString& weg, bool ueberRelay) {
  if (weg.isEmpty()) return QStringLiteral("—");
  return (ueberRelay ? QStringLiteral("über Relay (") : QStringLiteral("direkt (")) + weg + QStringLiteral(")");
}

// Joins state, reason and last event, leaving out empty parts along with their separators. The
// reason arrives as a key and is put into words by Zwischenablagegrund.
QString HostAnsicht::zwischenablageText(bool an, const QString& grund, const QString& letzte) {
  QString t = an ? QStringLiteral("wird abgeglichen") : QStringLiteral("wird nicht abgeglichen");
  if (!grund.isEmpty()) t += QStringLiteral(" — ") + kern::Zwischenablagegrund::text(grund);
  if (!letzte.isEmpty()) t += QStringLiteral(". ") + letzte;
  return t;
}

// Open transfers take precedence over the total: five entries with two open read "Übertragungen (2
// laufen)", and with none open "Übertragungen (5)".
QString HostAnsicht::uebertragungenTitel(const kern::Empfangsliste& liste) {
  if (const auto offen = liste.offene().size(); offen > 0) {
    return QStringLiteral("Übertragungen (") + QString::number(offen) + QStringLiteral(" laufen)");
  }
  if (liste.eintraege.empty()) return QStringLiteral("Keine Übertragungen");
  return QStringLiteral("Übertragungen (") + QString::number(liste.eintraege.size()) + QStringLiteral(")");
}

// Writes the complete state each time and keeps nothing between calls, so it may run any number of
// times and in any order of signals. Each optional part is shown or hidden on every pass, so
// nothing from an earlier state stays visible.
void HostAnsicht::auffrischen() {
  const kern::Sitzungswerte& werte = modell_.werte();
  const kern::Verbindungsangaben& verbindung = werte.verbindung();
  const kern::Hostbericht& bericht = werte.hostbericht();
  const kern::Zwischenablagestand& ablage = werte.zwischenablage();
  const auto& sicherheit = verbindung.sicherheit;
  // Without security data this is false, which also guards the access to sicherheit in the block
  // below.
  const bool geaendert = sicherheit && sicherheit->wiedererkennung == kern::Wiedererkennung::geaendert;
  band_->setVisible(geaendert);
  if (geaendert) {
    band_->setProperty("symbol", QStringLiteral("exclamationmark.triangle.fill"));
    const QString satz = QStringLiteral("Der Fingerprint der Gegenstelle hat sich geändert. Die Verbindung bleibt ") +
                         QStringLiteral("bestehen — sprich den Kurzcode ") + sicherheit->sasLesbar() +
                         QStringLiteral(" ") + QStringLiteral("mit der Gegenseite ab.");
    band_->setText(glyphe(QStringLiteral("exclamationmark.triangle.fill")) + QStringLiteral("  ") + satz);
    band_->setAccessibleName(satz);
    QPalette pal = band_->palette();
    pal.setColor(QPalette::Window, g::mitDeckung(g::orange(), 0.16));
    pal.setColor(QPalette::WindowText, g::orange());
    band_->setPalette(pal);
  }
  sicherheitsfeld_->setzeAngaben(sicherheit);
  sicherheitsfeld_->setVisible(sicherheit.has_value());
  // The band says, one line each: a quiet path, that the desktop's dialog waits (or that it asks
  // nobody), that the desktop gives no picture.
  QStringList zeilen;
  // Empty texts are skipped before joining, so the band has no blank lines and disappears when all
  // three are empty.
  for (const QString* t : {&werte.texte().unterbrechung, &werte.texte().freigabeDialog, &werte.texte().bildFehlt})
    if (!t->isEmpty()) zeilen.append(*t);
  const QString unterbrechung = zeilen.join(QLatin1Char('\n'));
  unterbrechung_->setVisible(!unterbrechung.isEmpty());
  unterbrechung_->setText(unterbrechung);
  unterbrechung_->setAccessibleName(unterbrechung);
  {
    // Green needs the whole band text to equal the restored message. As soon as another line joins
    // it, the comparison fails and the band is orange.
    const bool pause = unterbrechung != kern::Sitzungsmodell::wiederhergestelltText();
    QPalette pal = unterbrechung_->palette();
    pal.setColor(QPalette::Window, g::mitDeckung(pause ? g::orange() : g::systemgruen(), 0.16));
    unterbrechung_->setPalette(pal);
  }

  // The session password has let this peer in; once the host ends the session it admits nobody,
  // the next wait shows a new one (a session the viewer ends keeps it: not "used up" here).
  switch (modell_.zugangsteil().freigabeart()) {
    case Zugangsart::festesPasswort: satz_->setText(QStringLiteral("Das feste Passwort gilt weiter.")); break;
    case Zugangsart::einmalcode:
      satz_->setText(QStringLiteral("Das Passwort dieser Sitzung gilt, bis Du trennst."));
      break;
    case Zugangsart::beides:
      satz_->setText(QStringLiteral("Das Passwort dieser Sitzung gilt, bis Du trennst, das feste weiter."));
      break;
  }
  textfarbe(*satz_, g::zweitrangig(*this));
  karte_->setzeTitel(gegenstelle(modell_) + QStringLiteral(" ist verbunden"));
  // The missing picture is checked first, since both other sentences claim that the viewer sees
  // this screen.
  karte_->setzeSatz(!bericht.sendetBild ? QStringLiteral("Verbunden — der Bildstrom läuft noch nicht.")
                    : verbindung.nurAnsicht
                        ? QStringLiteral("Sieht diesen Bildschirm, steuert ihn aber nicht — bis Du trennst.")
                        : QStringLiteral("Sieht diesen Bildschirm und steuert ihn — bis Du trennst."));

  // Holds three states: not reported yet, accepted and not accepted. It has to be tested for
  // presence before its value is read.
  const auto& eingabe = bericht.eingabeBereit;
  zeilen_[0]->zeigen(QStringLiteral("circle.fill"), modell_.zustandstext());
  zeilen_[1]->zeigen(QStringLiteral("rectangle.on.rectangle.angled"), bericht.sendetBild ? QStringLiteral("geht hinaus")
                                                                      : !werte.texte().bildFehlt.isEmpty()
                                                                          ? QStringLiteral("kommt nicht vom Desktop")
                                                                          : QStringLiteral("noch nicht"));
  // View-only comes first, so the row then says nothing about whether input could be accepted.
  zeilen_[2]->zeigen(QStringLiteral("hand.tap"),
                     verbindung.nurAnsicht ? Statuskapsel::nurAnsichtText()
                     : !eingabe            ? QStringLiteral("—")
                     : *eingabe            ? QStringLiteral("werden angenommen")
                                           : QStringLiteral("werden NICHT angenommen (Event-Tap kam nicht zustande)"));
  zeilen_[3]->zeigen(
      verbindung.ueberRelay ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("arrow.left.arrow.right"),
      wegText(verbindung.weg, verbindung.ueberRelay));
  // A current notice takes the place of the last event; the two are not shown together.
  zeilen_[4]->zeigen(
      QStringLiteral("doc.on.clipboard"),
      zwischenablageText(ablage.an, ablage.grund, ablage.hinweis.isEmpty() ? ablage.letzte : ablage.hinweis));
  zeilen_[5]->zeigen(QStringLiteral("arrow.up.arrow.down.circle"), uebertragungenTitel(werte.uebertragungen()));
  // The last three rows vanish when their text is empty, unlike the rows above, which stay and
  // show a dash or a sentence instead.
  const QString bildschirm = bildschirmText(bericht.anzeige);
  zeilen_[6]->zeigen(QStringLiteral("ruler"), bildschirm, !bildschirm.isEmpty());
  zeilen_[7]->zeigen(QStringLiteral("cursorarrow"), bericht.eingabeBilanz, !bericht.eingabeBilanz.isEmpty());
  zeilen_[8]->zeigen(QStringLiteral("keyboard"), bericht.tastaturBilanz, !bericht.tastaturBilanz.isEmpty());
}

}  // namespace telvarin::ansichten
