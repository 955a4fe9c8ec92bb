/*
 * Shows a session's file transfers behind one toolbar button, in a separate window holding one row
 * for each transfer. A change in the model reaches list and button by separate connections: the
 * list matches its rows to the entries by id, while the button updates its text, compares ids to
 * spot a new reception and opens the list or plans its closing. Whether the list is open is kept
 * in the button's offen_. Each way of closing, be it a click, the timer or the window system, ends
 * in setzeOffen(false), which has to bear being called again from the list's own hiding.
 */
#include "sitzung/uebertragungenknopf.hpp"

#include "gestaltung/popover.hpp"
#include "gestaltung/sitzungsgestalt.hpp"
#include "gestaltung/texte.hpp"

#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace telvarin::ansichten {

using namespace viewer;

using kern::Dateiphase;
using kern::Uebertragung;

namespace {

bool laeuft(const Uebertragung& u) { return u.phase == Dateiphase::beginnt || u.phase == Dateiphase::fortschritt; }

QPushButton* verweis(const QString& titel, QWidget* eltern) {
  auto* k =
      new QPushButton(glyphe(QStringLiteral("folder"), Zeichensatz::betrachter) + QStringLiteral(" ") + titel, eltern);
  k->setFlat(true);
  k->setProperty("symbol", QStringLiteral("folder"));
  k->setCursor(Qt::PointingHandCursor);
  return k;
}

// The progress bar takes whole numbers only. A thousand steps move more smoothly than percent: a
// share of 0.4567 becomes step 456 instead of 45.
constexpr int balkenStufen = 1000;

// Long enough to read the received file's line and reach for its link.
constexpr auto nachlauf = std::chrono::seconds(5);

}  // namespace

QString Uebertragungszeile::richtungssymbol(const Uebertragung& u) {
  return u.richtung == kern::Uebertragungsrichtung::versand ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down");
}

// There is no default branch, so a compiler that checks enum switches can point out a phase added
// later. The empty result after the switch is for values outside the enumerators.
QString Uebertragungszeile::phasensymbol(const Uebertragung& u) {
  switch (u.phase) {
    case Dateiphase::beginnt:
    case Dateiphase::fortschritt: return QStringLiteral("arrow.down.circle");
    case Dateiphase::empfangen:
    case Dateiphase::gesendet: return QStringLiteral("checkmark.circle");
    case Dateiphase::abgelehnt: return QStringLiteral("exclamationmark.triangle");
  }
  return {};
}

// A total of 0 means the size is unknown and also must not be divided by. The cap covers more
// bytes than announced: 150 of 100 gives 1.0, not 1.5. The phase is not looked at here; callers
// that want the share only for a running transfer test that themselves.
std::optional<double> Uebertragungszeile::anteil(const Uebertragung& u) {
  if (u.gesamt == 0) return std::nullopt;
  return std::min(static_cast<double>(u.bytes) / static_cast<double>(u.gesamt), 1.0);
}

// Sending 50 of 200 bytes of a.txt gives "richtung=versand stand=laeuft anteil=25 name=a.txt". The
// share is cut and not rounded, so 99.9 % reads 99, and it is "-" once the transfer is over or
// while its total is unknown. The name stands last because it may contain spaces.
QString Uebertragungszeile::gezeigt(const Uebertragung& u) {
  QString stand;
  switch (u.phase) {
    case Dateiphase::beginnt:
    case Dateiphase::fortschritt: stand = QStringLiteral("laeuft"); break;
    case Dateiphase::empfangen: stand = QStringLiteral("empfangen"); break;
    case Dateiphase::gesendet: stand = QStringLiteral("gesendet"); break;
    case Dateiphase::abgelehnt: stand = QStringLiteral("abgelehnt"); break;
  }
  const auto p = anteil(u);
  return QStringLiteral("richtung=") +
         (u.richtung == kern::Uebertragungsrichtung::versand ? QStringLiteral("versand") : QStringLiteral("empfang")) +
         QStringLiteral(" stand=") + stand + QStringLiteral(" anteil=") +
         (laeuft(u) && p ? QString::number(static_cast<int>(*p * 100)) : QStringLiteral("-")) +
         QStringLiteral(" name=") + u.name;
}

// Creates the parts empty; setzen fills them and finds them by the object names given here, so a
// name changed in one place must be changed in the other as well.
Uebertragungszeile::Uebertragungszeile(kern::Sitzungsmodell& modell, QWidget* parent)
    : QWidget(parent), modell_(modell) {
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(4);
  auto* kopf = new QHBoxLayout;
  kopf->setSpacing(6);
  auto* richtung = new Symbol(QString(), Zeichensatz::betrachter, this);
  richtung->setObjectName(QStringLiteral("richtung"));
  richtung->setForegroundRole(QPalette::PlaceholderText);
  auto* name = new QLabel(this);
  name->setObjectName(QStringLiteral("name"));
  name->setMinimumWidth(0);
  // An ignored width hint keeps a long file name from widening the row; the label takes the space
  // the two symbols leave.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* phase = new Symbol(QString(), Zeichensatz::betrachter, this);
  phase->setObjectName(QStringLiteral("phase"));
  kopf->addWidget(richtung);
  kopf->addWidget(name, 1);
  kopf->addWidget(phase);
  spalte->addLayout(kopf);
  auto* balken = new QProgressBar(this);
  balken->setObjectName(QStringLiteral("fortschritt"));
  balken->setTextVisible(false);
  balken->setMaximumHeight(6);
  spalte->addWidget(balken);
  auto* zusatz = new QLabel(this);
  zusatz->setObjectName(QStringLiteral("zusatz"));
  zusatz->setFont(schrift(10));
  zusatz->setForegroundRole(QPalette::PlaceholderText);
  spalte->addWidget(zusatz);
  auto* finder = verweis(QStringLiteral("Im Dateimanager zeigen"), this);
  finder->setObjectName(QStringLiteral("imFinderZeigen"));
  finder->setFont(schrift(10));
  // Reads u_ at the moment of the click, so the link refers to the transfer as last set.
  connect(finder, &QPushButton::clicked, this, [this] { modell_.imFinderZeigen(u_); });
  spalte->addWidget(finder, 0, Qt::AlignLeft);
}

void Uebertragungszeile::setzen(const Uebertragung& u) {
  // Has to be compared before u_ is overwritten. For another transfer the bar jumps to its value
  // instead of gliding there from the previous one's.
  const bool neu = u_.id != u.id;
  u_ = u;
  findChild<Symbol*>(QStringLiteral("richtung"))->setzen(richtungssymbol(u));
  auto* name = findChild<QLabel*>(QStringLiteral("name"));
  const QString text = u.name.isEmpty() ? QStringLiteral("(ohne Namen)") : u.name;
  // Keeps the whole name, as the visible text may be shortened. Eliding in the middle leaves the
  // start and the file extension readable.
  name->setProperty("voll", text);
  name->setText(QFontMetrics(name->font()).elidedText(text, Qt::ElideMiddle, static_cast<int>(skaliert(300))));
  auto* phase = findChild<Symbol*>(QStringLiteral("phase"));
  phase->setzen(phasensymbol(u));
  // Both branches set a colour because the row is reused across phases and would otherwise keep
  // the earlier one.
  if (u.phase == Dateiphase::abgelehnt) {
    textfarbe(*phase, Farbwelt::farbe(Farbwelt::orange(), this));
  } else {
    textfarbe(*phase, palette().color(QPalette::PlaceholderText));
  }
  auto* balken = findChild<QProgressBar*>(QStringLiteral("fortschritt"));
  balken->setVisible(laeuft(u));
  if (laeuft(u)) {
    if (const auto p = anteil(u)) {
      // The range comes before the value, since QProgressBar ignores a value outside its range and
      // may still be in the endless state set below.
      balken->setRange(0, balkenStufen);
      const int ziel = static_cast<int>(*p * balkenStufen);
      if (neu || wenigerBewegung()) {
        balken->setValue(ziel);
      } else {
        // Without a start value the animation begins at the bar's present position. If a further
        // report arrives within the 300 ms, starting its animation stops this one and carries on
        // from there. The bar is its parent, so it cannot outlive the row.
        auto* gang = new QPropertyAnimation(balken, "value", balken);
        gang->setDuration(300);
        gang->setEndValue(ziel);
        gang->start(QAbstractAnimation::DeleteWhenStopped);
      }
    } else {
      // A range of 0 to 0 makes Qt show a busy bar without a share, for a transfer of unknown
      // size.
      balken->setRange(0, 0);
    }
  }
  findChild<QLabel*>(QStringLiteral("zusatz"))->setText(u.zusatz());
  findChild<QPushButton*>(QStringLiteral("imFinderZeigen"))->setVisible(u.phase == Dateiphase::empfangen);
}

Uebertragungsliste::Uebertragungsliste(kern::Sitzungsmodell& modell, QWidget* parent)
    : QFrame(parent, Qt::Popup), modell_(modell) {
  setObjectName(QStringLiteral("uebertragungsliste"));
  // Named like its heading, for the desktop's window lists and tools.
  setWindowTitle(QStringLiteral("Übertragungen"));
  setFrameShape(QFrame::StyledPanel);
  setFixedWidth(static_cast<int>(skaliert(380)));
  // A click on the button that closes the list must not open it again.
  setAttribute(Qt::WA_NoMouseReplay);
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(16, 16, 16, 16);
  spalte->setSpacing(12);
  auto* kopf = new QLabel(QStringLiteral("Übertragungen"), this);
  kopf->setFont(schrift(13, QFont::Bold));
  spalte->addWidget(kopf);
  // A layout of its own for the rows, so that they can be taken out and appended again without
  // moving the heading or the link below.
  reihen_ = new QVBoxLayout;
  reihen_->setSpacing(12);
  spalte->addLayout(reihen_);
  auto* linie = new QFrame(this);
  linie->setFrameShape(QFrame::HLine);
  spalte->addWidget(linie);
  auto* ordner = verweis(QStringLiteral("Empfangsordner im Dateimanager zeigen"), this);
  ordner->setObjectName(QStringLiteral("empfangsordnerZeigen"));
  // Under the heading, it grows with it at a larger text scale.
  schriftBeiGrossschrift(ordner);
  connect(ordner, &QPushButton::clicked, this, [this] { modell_.empfangsordnerZeigen(); });
  spalte->addWidget(ordner, 0, Qt::AlignLeft);
  connect(&modell_.werte(), &kern::Sitzungswerte::uebertragungenGeaendert, this, &Uebertragungsliste::aktualisieren);
  aktualisieren();
}

// Walks the model's entries from back to front and moves each row still needed from zeilen_ to
// bleiben; what is left in zeilen_ has no entry any more and is deleted. With rows for A and B and
// the entries B, C, a row is made for C, B's is kept, A's goes, and the display reads C, B. This
// relies on ids being unique among the entries.
void Uebertragungsliste::aktualisieren() {
  const auto& eintraege = modell_.werte().uebertragungen().eintraege;
  std::map<QUuid, Uebertragungszeile*> bleiben;
  for (auto it = eintraege.rbegin(); it != eintraege.rend(); ++it) {
    auto gefunden = zeilen_.find(it->id);
    Uebertragungszeile* zeile = nullptr;
    if (gefunden != zeilen_.end()) {
      zeile = gefunden->second;
      zeilen_.erase(gefunden);
    } else {
      zeile = new Uebertragungszeile(modell_, this);
    }
    zeile->setzen(*it);
    // Taking a kept row out and appending it again puts it behind those already handled, so the
    // layout ends up in the order of the loop.
    reihen_->removeWidget(zeile);
    reihen_->addWidget(zeile);
    bleiben.emplace(it->id, zeile);
  }
  for (auto& [id, zeile] : zeilen_) delete zeile;
  zeilen_ = std::move(bleiben);
  // The list is a top-level window, which no outer layout resizes when rows come or go.
  adjustSize();
  if (isVisible()) gezeigtMelden();
}

void Uebertragungsliste::gezeigtMelden() {
  for (auto* zeile : zeilen()) {
    const auto& u = zeile->uebertragung();
    // A running transfer is written again at each quarter of its bar: its reports come many a second.
    const auto p = Uebertragungszeile::anteil(u);
    // The key is coarser than the line written: 30 % gives 0.3 × 4 = 1.2, hence "laeuft 1", and
    // nothing more is written until 50 % makes it "laeuft 2". An unknown total stays at -1 and is
    // written once.
    const QString stand = u.offen() ? QStringLiteral("laeuft ") + QString::number(p ? static_cast<int>(*p * 4) : -1)
                                    : QString::number(static_cast<int>(u.phase));
    // For a transfer not written yet this creates an empty entry, which differs from every key, so
    // its first state is always written.
    auto& alt = gemeldet_[u.id];
    if (alt == stand) continue;
    alt = stand;
    ausgeben(QStringLiteral("UEBERTRAGUNGSLISTE ") + Uebertragungszeile::gezeigt(u));
  }
}

void Uebertragungsliste::showEvent(QShowEvent* e) {
  QFrame::showEvent(e);
  // Forgetting what was written makes every showing start with a line for each row, even if
  // nothing changed while the list was hidden.
  gemeldet_.clear();
  gezeigtMelden();
}

// Reads the layout because zeilen_ is sorted by id and does not know the display order.
std::vector<Uebertragungszeile*> Uebertragungsliste::zeilen() const {
  std::vector<Uebertragungszeile*> z;
  for (int i = 0; i < reihen_->count(); ++i) {
    if (auto* w = qobject_cast<Uebertragungszeile*>(reihen_->itemAt(i)->widget())) z.push_back(w);
  }
  return z;
}

void Uebertragungsliste::setzeVonSelbst(bool vonSelbst) {
  vonSelbst_ = vonSelbst;
  // A popup grabs keyboard and mouse: the keys typed for the host would go to the list and the next
  // click would only close it. A tooltip window neither grabs nor takes the focus: on X11 an
  // override-redirect window like the popup, on Wayland an xdg_popup without a grab.
  const Qt::WindowFlags art =
      vonSelbst ? Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus : Qt::WindowFlags(Qt::Popup);
  // Setting window flags hides a visible widget, which would report the list as closed through
  // hideEvent. The comparison also spares making the window anew when the kind stays the same.
  if (windowFlags() != art) setWindowFlags(art);
  setAttribute(Qt::WA_ShowWithoutActivating, vonSelbst);
}

// Runs for every hiding, whether by the button's own hide() or by Qt closing the popup, so the
// button needs only this one signal.
void Uebertragungsliste::hideEvent(QHideEvent* e) {
  QFrame::hideEvent(e);
  emit geschlossen();
}

// Running transfers take precedence over the total: of five transfers with two running, only the
// two are mentioned.
QString UebertragungenKnopf::titel(const kern::Empfangsliste& liste) {
  const auto offene = liste.offene().size();
  if (offene >= 1) return QStringLiteral("Übertragungen (") + QString::number(offene) + QStringLiteral(" laufen)");
  if (liste.eintraege.empty()) return QStringLiteral("Keine Übertragungen");
  return QStringLiteral("Übertragungen (") + QString::number(liste.eintraege.size()) + u')';
}

UebertragungenKnopf::UebertragungenKnopf(kern::Sitzungsmodell& modell, std::optional<QString> wort, QWidget* parent)
    : QToolButton(parent),
      modell_(modell),
      wort_(std::move(wort)),
      // A window of its own, not the button's child: the button is disabled while the list is
      // empty, and a child would be disabled with it.
      liste_(std::make_unique<Uebertragungsliste>(modell)),
      schliessen_(new QTimer(this)) {
  schliessen_->setSingleShot(true);
  schliessen_->setInterval(nachlauf);
  connect(schliessen_, &QTimer::timeout, this, [this] {
    // The timer closes only a list that opened by itself; one the user opened stays.
    if (!offen_ || !liste_->vonSelbst()) return;
    // The user reads it or reaches for a link: it waits for the pointer to leave.
    if (liste_->geometry().contains(QCursor::pos())) {
      // The timer is single-shot, so it is started again for another full interval as long as the
      // pointer stays inside.
      schliessen_->start();
    } else {
      setzeOffen(false);
    }
  });
  setObjectName(QStringLiteral("uebertragungen"));
  setProperty("symbol", QStringLiteral("arrow.up.arrow.down.circle"));
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(this, &QToolButton::clicked, this, [this] { setzeOffen(!offen_); });
  // A click outside closes the list; the flag follows.
  connect(liste_.get(), &Uebertragungsliste::geschlossen, this, [this] { setzeOffen(false); });
  // Called for its side effect alone: it records the transfers already present, so that the first
  // change signal does not mistake them for new receptions.
  neuerEmpfang();
  connect(&modell_.werte(), &kern::Sitzungswerte::uebertragungenGeaendert, this, [this] {
    aktualisieren();
    if (neuerEmpfang()) vonSelbstOeffnen();
    // Also needed when nothing was opened just now: this is how a list opened earlier learns that
    // the last running transfer has ended.
    schliessenPlanen();
  });
  aktualisieren();
}

// Replaces bekannt_ with the present ids, so asking twice in a row gives false the second time.
// Sent files are recorded too but do not count as new. An id that leaves the list is forgotten and
// would count again if it returned.
bool UebertragungenKnopf::neuerEmpfang() {
  std::set<QUuid> jetzt;
  bool neu = false;
  for (const auto& u : modell_.werte().uebertragungen().eintraege) {
    jetzt.insert(u.id);
    if (u.richtung == kern::Uebertragungsrichtung::empfang && !bekannt_.contains(u.id)) neu = true;
  }
  bekannt_ = std::move(jetzt);
  return neu;
}

UebertragungenKnopf::~UebertragungenKnopf() {
  // The list goes first; its closing must not call back into this half-destroyed button.
  liste_->disconnect(this);
}

void UebertragungenKnopf::setzeWort(std::optional<QString> wort) {
  wort_ = std::move(wort);
  aktualisieren();
}

void UebertragungenKnopf::setzeOffen(bool offen) {
  if (offen == offen_) return;
  if (offen) {
    zeigen(false);
    return;
  }
  // Cleared before hiding: hide() leads through hideEvent and geschlossen straight back into this
  // method, where the comparison at the top then ends the round, and offenGeaendert is emitted
  // once.
  offen_ = false;
  schliessen_->stop();
  liste_->hide();
  emit offenGeaendert(false);
}

// A list that is already open keeps its kind, so a user's popup does not lose its input when a
// reception starts. The closing is planned at once because a small file may already be complete,
// with no later change to trigger it.
void UebertragungenKnopf::vonSelbstOeffnen() {
  if (offen_) return;
  zeigen(true);
  schliessenPlanen();
}

// The order matters: choosing the kind may make the window anew, so it precedes winId(), which
// forces the native window into being; without that windowHandle() could be null and no transient
// parent could be set before showing.
void UebertragungenKnopf::zeigen(bool vonSelbst) {
  offen_ = true;
  liste_->setzeVonSelbst(vonSelbst);
  // On Wayland a popup is placed against the window it belongs to; the list is a window of its own.
  liste_->winId();
  if (QWindow* eigen = liste_->windowHandle(); eigen != nullptr && window()->windowHandle() != nullptr)
    eigen->setTransientParent(window()->windowHandle());
  // Rows and size are brought up to date before the list is placed, so that it is positioned with
  // the size it will have.
  liste_->aktualisieren();
  popoverZeigen(*liste_, *this, Popoverseite::unten);
  emit offenGeaendert(true);
}

// A running transfer stops the countdown; otherwise it starts, unless it is already going. A
// further change 3 seconds in therefore does not prolong it: the list still closes after 5
// seconds, not 8. A new transfer in that time cancels it, and the full interval begins again once
// that one ends.
void UebertragungenKnopf::schliessenPlanen() {
  if (!offen_ || !liste_->vonSelbst()) return;
  if (!modell_.werte().uebertragungen().offene().empty()) {
    schliessen_->stop();
  } else if (!schliessen_->isActive()) {
    schliessen_->start();
  }
}

void UebertragungenKnopf::aktualisieren() {
  const QString t = titel(modell_.werte().uebertragungen());
  const QString symbol = glyphe(QStringLiteral("arrow.up.arrow.down.circle"), Zeichensatz::betrachter);
  setText(wort_ ? symbol + QStringLiteral(" ") + *wort_ : symbol);
  // Without a word the button shows just a glyph, so the full title serves as its accessible name.
  setAccessibleName(wort_ ? *wort_ : t);
  setToolTip(t);
  setEnabled(!modell_.werte().uebertragungen().eintraege.empty());
}

}  // namespace telvarin::ansichten
