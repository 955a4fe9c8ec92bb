/*
 * Builds the log view and keeps it in step with the session model. Control runs in a loop: an edit
 * or click calls the model's Protokollbuch, its signals lead to neuZeichnen, and that reads lines,
 * filter and transcript state back from the model into the widgets. zeilenSetzen then patches the
 * text document instead of refilling it where it can, relying on gezeigteIds_ and
 * gezeichneterFilter_ to describe what the document holds. Whatever empties or alters the document
 * must keep those two in step. The widgets have to be built before the first neuZeichnen, which
 * uses them unchecked.
 */
#include "einstellungen/protokollansicht.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/schalter.hpp"
#include "gestaltung/symbole.hpp"
#include "kern/fassung.hpp"
#include "kern/protokollmitschrift.hpp"
#include "kern/sitzungsmodell.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace telvarin::ansichten {

using kern::Protokollzeile;
namespace Protokollfarbe = kern::Protokollfarbe;

namespace {

QFrame* trennlinie(QWidget* eltern) {
  auto* l = new QFrame(eltern);
  l->setFrameShape(QFrame::HLine);
  l->setFrameShadow(QFrame::Plain);
  return l;
}

// The scaled length is a lower bound as well: a scale that shrinks is ignored. For 26, a mass of
// 23.4 still gives 26, while 31.2 gives 31.
int ganzSkaliert(double laenge) {
  return static_cast<int>(std::lround(std::max(laenge, kern::Schriftmass::mass(laenge))));
}

}  // namespace

// The failure level is tested first, so a tag word inside a failure line gets no family colour.
std::vector<ProtokollAnsicht::Stueck> ProtokollAnsicht::zeilentext(const Protokollzeile& zeile) {
  if (zeile.stufe == Protokollzeile::Stufe::fehler) return {{zeile.text, false, Farbrolle::orange, std::nullopt}};
  const Farbrolle basis = zeile.stufe == Protokollzeile::Stufe::hinweis ? Farbrolle::sekundaer : Farbrolle::primaer;
  const QString praefix = Protokollfarbe::praefix(zeile.text);
  if (const auto familie = Protokollfarbe::familie(praefix)) {
    std::vector<Stueck> stuecke{{praefix, true, Farbrolle::familie, familie}};
    // A line made up of the tag word alone yields one piece, not a second empty one.
    if (praefix.size() < zeile.text.size())
      stuecke.push_back({zeile.text.mid(praefix.size()), false, basis, std::nullopt});
    return stuecke;
  }
  return {{zeile.text, false, basis, std::nullopt}};
}

// For example 12 of 340 gives "12 von 340 Zeilen"; a filter that hides nothing gives the short
// form "340 Zeilen".
QString ProtokollAnsicht::zeilenzahl(std::size_t gezeigt, std::size_t gesamt) {
  if (gezeigt == gesamt) return QString::number(gesamt) + QStringLiteral(" Zeilen");
  return QString::number(gezeigt) + QStringLiteral(" von ") + QString::number(gesamt) + QStringLiteral(" Zeilen");
}

// Keeps a reference to the model, which must therefore outlive the view. Three different signals
// share one slot because neuZeichnen works out the whole state itself.
ProtokollAnsicht::ProtokollAnsicht(kern::Sitzungsmodell& modell, QWidget* parent) : QWidget(parent), modell_(modell) {
  aufbauen();
  connect(&modell_.protokollbuch(), &kern::Protokollbuch::protokollGeaendert, this, &ProtokollAnsicht::neuZeichnen);
  connect(&modell_.protokollbuch(), &kern::Protokollbuch::protokollfilterGeaendert, this,
          &ProtokollAnsicht::neuZeichnen);
  connect(&modell_.protokollbuch(), &kern::Protokollbuch::mitschriftAnGeaendert, this, &ProtokollAnsicht::neuZeichnen);
  // The signals report later changes only, so the state the model already has is drawn here.
  neuZeichnen();
}

// Each step appends to the same column, so the order of the calls is the order on screen from top
// to bottom.
void ProtokollAnsicht::aufbauen() {
  setObjectName(QStringLiteral("protokoll"));
  setMinimumSize(ganzSkaliert(560), ganzSkaliert(320));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);

  filterzeileBauen(spalte);
  inhaltBauen(spalte);
  steuerleisteBauen(spalte);
  statuszeileBauen(spalte);
}

void ProtokollAnsicht::filterzeileBauen(QVBoxLayout* spalte) {
  // Filter row.
  auto* filterzeile = new QHBoxLayout;
  filterzeile->setContentsMargins(10, 7, 10, 7);
  filterzeile->setSpacing(10);
  auto* suchfeld = new QFrame(this);
  suchfeld->setFrameShape(QFrame::StyledPanel);
  suchfeld->setToolTip(QStringLiteral(
      "Zeigt nur Zeilen, die diesen Text enthalten. Großbuchstaben im Filter vergleichen exakt, sonst ist die "
      "Schreibung egal. Er gilt auch für „Kopieren\" und für die Mitschrift."));
  auto* such = new QHBoxLayout(suchfeld);
  such->setContentsMargins(8, 5, 8, 5);
  such->setSpacing(6);
  auto* lupe = new QLabel(suchfeld);
  lupe->setPixmap(symbole::lupe(14, Farbwelt::abgeschwaecht(*this, Farbwelt::sekundaerDeckung)));
  such->addWidget(lupe);
  filter_ = new QLineEdit(suchfeld);
  filter_->setObjectName(QStringLiteral("protokollfilter"));
  filter_->setAccessibleName(QStringLiteral("protokollfilter"));
  filter_->setPlaceholderText(QStringLiteral("Filtern"));
  // The surrounding suchfeld draws the border, which makes magnifier, text and clear button look
  // like one field.
  filter_->setFrame(false);
  // textEdited fires for the user's typing but not for setText, so neuZeichnen can write the
  // model's filter back into the field without starting a loop.
  connect(filter_, &QLineEdit::textEdited, &modell_.protokollbuch(), &kern::Protokollbuch::setzeProtokollfilter);
  such->addWidget(filter_, 1);
  filterLoeschen_ = new QToolButton(suchfeld);
  filterLoeschen_->setObjectName(QStringLiteral("filterLoeschen"));
  filterLoeschen_->setAccessibleName(QStringLiteral("Filter löschen"));
  filterLoeschen_->setAutoRaise(true);
  filterLoeschen_->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
  // Clears the filter in the model, not in the field; the field follows when neuZeichnen compares
  // the two.
  connect(filterLoeschen_, &QToolButton::clicked, this,
          [this] { modell_.protokollbuch().setzeProtokollfilter(QString()); });
  such->addWidget(filterLoeschen_);
  filterzeile->addWidget(suchfeld, 1);
  zahl_ = new QLabel(this);
  zahl_->setObjectName(QStringLiteral("zeilenzahl"));
  zahl_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  filterzeile->addWidget(zahl_);
  spalte->addLayout(filterzeile);
  spalte->addWidget(trennlinie(this));
}

// Page 0 of the stack is the empty block, page 1 the list. neuZeichnen picks them by index, so the
// order of the two addWidget calls matters.
void ProtokollAnsicht::inhaltBauen(QVBoxLayout* spalte) {
  // Content: the empty block or the list.
  inhalt_ = new QStackedWidget(this);
  inhalt_->setObjectName(QStringLiteral("inhalt"));
  auto* leer = new QWidget(inhalt_);
  leer->setObjectName(QStringLiteral("leerblock"));
  leer->setAutoFillBackground(true);
  leer->setBackgroundRole(QPalette::Base);
  auto* leerSpalte = new QVBoxLayout(leer);
  leerSpalte->setSpacing(8);
  leerSpalte->addStretch();
  auto* symbol = new QLabel(leer);
  const int s = ganzSkaliert(26);
  symbol->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(s, s));
  symbol->setAlignment(Qt::AlignCenter);
  leerSpalte->addWidget(symbol);
  leertitel_ = new QLabel(leer);
  leertitel_->setObjectName(QStringLiteral("leertitel"));
  leertitel_->setAlignment(Qt::AlignCenter);
  QFont fett = leertitel_->font();
  fett.setBold(true);
  leertitel_->setFont(fett);
  leerSpalte->addWidget(leertitel_);
  leersatz_ = new QLabel(leer);
  leersatz_->setObjectName(QStringLiteral("leersatz"));
  leersatz_->setAlignment(Qt::AlignCenter);
  leerSpalte->addWidget(leersatz_);
  leerSpalte->addStretch();
  inhalt_->addWidget(leer);
  liste_ = new QTextBrowser(inhalt_);
  liste_->setObjectName(QStringLiteral("zeilenliste"));
  liste_->setOpenLinks(false);
  liste_->setFrameShape(QFrame::NoFrame);
  // Also becomes the document's default font, by which zeilenSetzen measures the time column.
  liste_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  inhalt_->addWidget(liste_);
  spalte->addWidget(inhalt_, 1);
  spalte->addWidget(trennlinie(this));
}

void ProtokollAnsicht::steuerleisteBauen(QVBoxLayout* spalte) {
  // Control bar.
  auto* leiste = new QHBoxLayout;
  leiste->setContentsMargins(10, 8, 10, 8);
  leiste->setSpacing(8);
  mitschreiben_ = new Schalter(QStringLiteral("In Datei mitschreiben"), this);
  mitschreiben_->setObjectName(QStringLiteral("mitschreiben"));
  mitschreiben_->setToolTip(
      QStringLiteral("Schreibt die gezeigten Zeilen zusätzlich nach „") +
      kern::Protokollmitschrift::mitTilde(kern::Protokollmitschrift::vorgabewurzel() + QStringLiteral("/") +
                                          QLatin1StringView(kern::Protokollmitschrift::ordnername)) +
      QStringLiteral("\". Geht bei jedem Start der App wieder aus."));
  // The switch asks the model and then shows what the model decided.
  connect(mitschreiben_, &QCheckBox::clicked, this, [this](bool an) {
    modell_.protokollbuch().mitschriftUmschalten(an);
    // The click has already flipped the switch; this sets it back if mitschriftAn() disagrees.
    neuZeichnen();
  });
  leiste->addWidget(mitschreiben_);
  leiste->addStretch(1);
  auto* kopieren = new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Kopieren"), this);
  kopieren->setObjectName(QStringLiteral("kopieren"));
  kopieren->setToolTip(QStringLiteral("Legt genau die gezeigten Zeilen in die Zwischenablage."));
  // Inside a QDialog an auto-default button could be triggered by Return, for instance while
  // typing in the filter.
  kopieren->setAutoDefault(false);
  connect(kopieren, &QPushButton::clicked, this, [this] { modell_.protokollbuch().protokollKopieren(); });
  leiste->addWidget(kopieren);
  auto* leeren = new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), QStringLiteral("Leeren"), this);
  leeren->setObjectName(QStringLiteral("leeren"));
  leeren->setToolTip(QStringLiteral("Leert die Liste im Fenster. Eine laufende Mitschrift bleibt stehen."));
  leeren->setAutoDefault(false);
  connect(leeren, &QPushButton::clicked, this, [this] { modell_.protokollbuch().protokollLeeren(); });
  leiste->addWidget(leeren);
  spalte->addLayout(leiste);
  spalte->addWidget(trennlinie(this));
}

void ProtokollAnsicht::statuszeileBauen(QVBoxLayout* spalte) {
  // Status line.
  auto* statuszeile = new QWidget(this);
  statuszeile->setMinimumHeight(ganzSkaliert(22));
  auto* st = new QHBoxLayout(statuszeile);
  st->setContentsMargins(12, 4, 12, 4);
  st->setSpacing(10);
  status_ = new QLabel(statuszeile);
  status_->setObjectName(QStringLiteral("statuszeile"));
  st->addWidget(status_);
  st->addStretch(1);
  pfad_ = new QLabel(statuszeile);
  pfad_->setObjectName(QStringLiteral("mitschriftpfad"));
  // Lets the path be marked and copied with the mouse.
  pfad_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pfad_->setToolTip(QStringLiteral("Die Datei, in die gerade mitgeschrieben wird."));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(mono.pointSizeF() * 0.85);
  pfad_->setFont(mono);
  st->addWidget(pfad_);
  spalte->addWidget(statuszeile);
}

// Brings the document to the given lines, which must not be empty because front() is read. With A,
// B, C drawn and B, C, D wanted, B is found at index 1: weg is 1, schon is 2, and gezeigt[1] is C,
// the last one drawn. So one block is removed at the front and only D is appended.
void ProtokollAnsicht::zeilenSetzen(const std::vector<Protokollzeile>& gezeigt) {
  QTextDocument& dok = *liste_->document();
  // With the same filter the shown lines only grow at the end and lose lines at the front, so
  // the document is trimmed and extended instead of being rebuilt for every new line.
  std::size_t weg = 0;
  std::size_t schon = 0;
  bool fortsetzen = false;
  // The filter must be unchanged because only the two ends of the overlap are compared. Another
  // filter could keep both ends and choose different lines between them.
  if (gezeichneterFilter_ == modell_.protokollbuch().protokollfilter() && !gezeigteIds_.empty()) {
    const auto it = std::find(gezeigteIds_.begin(), gezeigteIds_.end(), gezeigt.front().id);
    if (it != gezeigteIds_.end()) {
      weg = static_cast<std::size_t>(it - gezeigteIds_.begin());
      schon = gezeigteIds_.size() - weg;
      // schon is at least 1 here, as the line was found, so schon - 1 cannot wrap around. The size
      // test comes first to keep the index within gezeigt.
      fortsetzen = schon <= gezeigt.size() && gezeigt[schon - 1].id == gezeigteIds_.back();
    }
  }
  // No usable overlap: start from an empty document, with both counts at zero so that nothing is
  // trimmed and every line is inserted.
  if (!fortsetzen) {
    dok.clear();
    gezeigteIds_.clear();
    weg = schon = 0;
  }
  QTextCursor c(&dok);
  if (weg > 0) {
    c.movePosition(QTextCursor::Start);
    // Trimming counts one text block for each id. weg is smaller than the number of drawn lines,
    // so a next block exists, and selecting up to its start takes the last dropped line's
    // paragraph break along.
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(weg));
    c.removeSelectedText();
    gezeigteIds_.erase(gezeigteIds_.begin(), gezeigteIds_.begin() + static_cast<std::ptrdiff_t>(weg));
  }

  // The colours are fixed into the text as it is inserted. Lines already in the document keep
  // theirs, which is why changeEvent forces a full redraw.
  const Erscheinung erscheinung = Farbwelt::erscheinung(this);
  const QColor primaer = palette().color(QPalette::Text);
  const QColor sekundaer = Farbwelt::abgeschwaecht(*this, Farbwelt::sekundaerDeckung);
  const QColor tertiaer = Farbwelt::abgeschwaecht(*this, Farbwelt::tertiaerDeckung);
  const QColor orange = Farbwelt::farbe(Farbwelt::orange(), erscheinung);
  QTextBlockFormat absatz;
  absatz.setRightMargin(14);
  absatz.setTopMargin(1);
  absatz.setBottomMargin(1);
  const QFontMetricsF masse(dok.defaultFont());
  c.movePosition(QTextCursor::End);
  for (std::size_t i = schon; i < gezeigt.size(); ++i) {
    const auto& z = gezeigt[i];
    // A wrapped line goes on under its message, not under the time column: a hanging indent of
    // the time's width.
    const QString uhrzeit = kern::Protokollfilter::uhrzeit(z.zeit) + QStringLiteral("  ");
    const double spalte = masse.horizontalAdvance(uhrzeit);
    absatz.setLeftMargin(14 + spalte);
    // The negative indent pulls the first line back to the margin: with a time 70 wide the left
    // margin is 84, the time starts at 14 and wrapped text at 84.
    absatz.setTextIndent(-spalte);
    // i is 0 only after a rebuild. A cleared document still has one empty block, which is used
    // here; inserting another would leave a blank line on top.
    if (i == 0) {
      c.setBlockFormat(absatz);
    } else {
      c.insertBlock(absatz);
    }
    QTextCharFormat zeit;
    zeit.setForeground(tertiaer);
    c.insertText(uhrzeit, zeit);
    for (const auto& st : zeilentext(z)) {
      QTextCharFormat f;
      switch (st.rolle) {
        case Farbrolle::primaer: f.setForeground(primaer); break;
        case Farbrolle::sekundaer: f.setForeground(sekundaer); break;
        case Farbrolle::orange: f.setForeground(orange); break;
        // familie may be dereferenced because zeilentext sets this role only together with a
        // value.
        case Farbrolle::familie: f.setForeground(Protokollfarbe::farbe(*st.familie, erscheinung)); break;
      }
      if (st.fett) f.setFontWeight(QFont::Bold);
      c.insertText(st.text, f);
    }
    gezeigteIds_.push_back(z.id);
  }
  gezeichneterFilter_ = modell_.protokollbuch().protokollfilter();
}

void ProtokollAnsicht::changeEvent(QEvent* ereignis) {
  // New colours: draw every line afresh.
  if (ereignis->type() == QEvent::PaletteChange && liste_) {
    // Without known ids zeilenSetzen cannot continue and rebuilds. The test for liste_ covers
    // palette changes that arrive before the list is built.
    gezeigteIds_.clear();
    neuZeichnen();
  }
  QWidget::changeEvent(ereignis);
}

void ProtokollAnsicht::neuZeichnen() {
  const auto& alle = modell_.protokollbuch().protokoll();
  const kern::Protokollfilter filter{modell_.protokollbuch().protokollfilter()};
  const auto gezeigt = filter.anwenden(alle);

  // Setting the text moves the cursor to the end, so it is skipped when the field already matches,
  // as it does while the user types.
  if (filter_->text() != modell_.protokollbuch().protokollfilter())
    filter_->setText(modell_.protokollbuch().protokollfilter());
  filterLoeschen_->setVisible(!modell_.protokollbuch().protokollfilter().isEmpty());
  const QString zahl = zeilenzahl(gezeigt.size(), alle.size());
  zahl_->setText(zahl);

  // Handled apart from the list because zeilenSetzen needs at least one line. The text tells an
  // empty log from a filter without a match.
  if (gezeigt.empty()) {
    inhalt_->setCurrentIndex(0);
    if (alle.empty()) {
      leertitel_->setText(QStringLiteral("Noch keine Zeilen"));
      leersatz_->setText(QStringLiteral("Sobald eine Sitzung läuft, schreibt der Kern hier mit."));
    } else {
      leertitel_->setText(QStringLiteral("Kein Treffer"));
      leersatz_->setText(QStringLiteral("Keine der ") + QString::number(alle.size()) +
                         QStringLiteral(" Zeilen enthält diesen Text."));
    }
    liste_->clear();
    // Goes with clearing the list: ids left behind would make the next call trim blocks that are
    // gone.
    gezeigteIds_.clear();
  } else {
    inhalt_->setCurrentIndex(1);
    QScrollBar* leiste = liste_->verticalScrollBar();
    // Read before the document changes, since a rebuild or trimming can move the scroll bar.
    const int stand = leiste->value();
    zeilenSetzen(gezeigt);
    // A new last line is brought into view; otherwise the reader's place is kept.
    if (gezeigt.back().id != letzteId_) {
      leiste->setValue(leiste->maximum());
    } else {
      leiste->setValue(stand);
    }
  }
  // With no line shown the id is empty, so the next line to appear counts as new and is scrolled
  // to.
  letzteId_ = gezeigt.empty() ? std::nullopt : std::optional(gezeigt.back().id);

  if (mitschreiben_->isChecked() != modell_.protokollbuch().mitschriftAn())
    mitschreiben_->setChecked(modell_.protokollbuch().mitschriftAn());
  status_->setText(zahl + QStringLiteral(" · ") + modell_.kern().kennung());
  const auto& datei = modell_.protokollbuch().mitschrift().datei();
  // Both are needed: a file still known after switching off is not shown, nor is an empty path
  // while there is no file.
  const bool pfadZeigen = modell_.protokollbuch().mitschriftAn() && datei.has_value();
  pfad_->setText(pfadZeigen ? kern::Protokollmitschrift::mitTilde(*datei) : QString());
  pfad_->setVisible(pfadZeigen);
}

}  // namespace telvarin::ansichten
