/*
 * Turns the session model's snapshots into a few short texts and shows them in a footer bar. The
 * free functions pick words and numbers from their arguments alone; the widget reads the model and
 * the clock, gets its texts from inhalt() and writes them into its labels. A role change, new
 * snapshots and the bar's own timer all lead to aktualisieren(), which re-arms that timer each
 * time. Value fields survive between calls as long as their number stays the same, so a value's
 * position in Inhalt is its identity.
 */
#include "sitzung/fussleiste.hpp"

#include "gestaltung/kappzeile.hpp"
#include "gestaltung/sitzungsgestalt.hpp"
#include "sitzung/rollenhinweis.hpp"
#include "sitzung/verlaufsbild.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace telvarin::ansichten {

using namespace viewer;

namespace Fussleistentext {

namespace {

const QString strich = QStringLiteral("—");

QString endworte(const QString& art) {
  if (art == u"abbau") return QStringLiteral("beendet · abgebaut");
  if (art == u"budget") return QStringLiteral("beendet · Budget");
  return QStringLiteral("beendet");
}

// Halves away from zero; a value that is not finite or does not fit shows as the dash.
QString ganzzahlGerundet(double wert) {
  // The range is checked first because std::llround has no usable result beyond 64 bits; 9.2e18
  // lies just below 2^63, about 9.223e18. A value of 12.5 becomes 13.
  if (!std::isfinite(wert) || std::fabs(wert) >= 9.2e18) return strich;
  return QString::number(std::llround(wert));
}

}  // namespace

QString dezimal(double wert) {
  if (!std::isfinite(wert)) return strich;
  // The format yields one dot and no grouping, so swapping that character is enough: 59.94 becomes
  // 59.9 and then 59,9.
  return QString::asprintf("%.1f", wert).replace(u'.', u',');
}

QString uhrzeit(double sekunden) {
  // Not positive (also not a number) counts as zero; beyond 64 bits the clock stops at the top.
  const double x = sekunden > 0 ? std::min(sekunden, 9.2e18) : 0;
  // The cast cuts the fraction off, so a second shows only once it has fully passed: 75.9 gives n
  // = 75 and the text 1:15, and 3725 gives 62:05. The clamp above keeps the value within the range
  // the cast is defined for.
  const auto n = static_cast<std::int64_t>(x);
  return QString::asprintf("%lld:%02lld", static_cast<long long>(n / 60), static_cast<long long>(n % 60));
}

Inhalt viewer(const std::optional<kern::EmpfaengerZwischenstand>& z, std::optional<double> laufzeit,
              const QString& sitzungsendeArt) {
  // Once an end kind is set, the running time is ignored and the balance takes over. Both forms
  // yield three values, so the bar keeps its fields when the session ends.
  if (!sitzungsendeArt.isEmpty()) return viewerBilanz(z, sitzungsendeArt);
  Inhalt i;
  // The session's clock counts from the admission, as the host's does (not from the first picture,
  // which comes seconds later); a value not measured (yet) is a dimmed dash that says why.
  i.zeit = laufzeit ? uhrzeit(*laufzeit) : strich;
  i.werte.push_back(z && z->fps ? Wert{dezimal(*z->fps), QStringLiteral("fps"), false, {}}
                                : Wert{strich, QStringLiteral("fps · misst noch"), true, {}});
  // The latency needs the capture-time strip in the picture, which the application's sessions
  // do not carry: without it the dash stays for the whole session, and says so.
  i.werte.push_back(z && z->latMedMs ? Wert{dezimal(*z->latMedMs), QStringLiteral("ms"), false, {}}
                                     : Wert{strich, QStringLiteral("ms · Messbalken aus"), true, {}});
  i.werte.push_back(z ? Wert{QString::number(z->decoded), QStringLiteral("Bilder"), false, {}}
                      : Wert{strich, QStringLiteral("Bilder"), true, {}});
  return i;
}

Inhalt viewerBilanz(const std::optional<kern::EmpfaengerZwischenstand>& z, const QString& sitzungsendeArt) {
  Inhalt i;
  i.zeit = endworte(sitzungsendeArt);
  i.beendet = true;
  i.werte.push_back(z && z->fps ? Wert{dezimal(*z->fps), QStringLiteral("fps im Mittel"), false, {}}
                                : Wert{strich, QStringLiteral("fps im Mittel"), true, {}});
  i.werte.push_back(z ? Wert{QString::number(z->decoded), QStringLiteral("Bilder"), false, {}}
                      : Wert{strich, QStringLiteral("Bilder"), true, {}});
  i.werte.push_back(z ? Wert{ganzzahlGerundet(z->dauerS), QStringLiteral("s"), false, {}}
                      : Wert{strich, QStringLiteral("s"), true, {}});
  return i;
}

// A missing snapshot counts as zero, so the host side shows a dimmed 0 where the viewer shows a
// dash. Two values come out whether the session runs or has ended.
Inhalt host(const std::optional<kern::HostZwischenstand>& z, double laufzeit, const QString& sitzungsendeArt) {
  const bool ende = !sitzungsendeArt.isEmpty();
  const std::int64_t injizierte = z ? z->injizierte : 0;
  const std::int64_t zeichen = z ? z->zeichen : 0;
  Inhalt i;
  i.zeit = ende ? endworte(sitzungsendeArt) : uhrzeit(laufzeit);
  i.beendet = ende;
  // After the end no value carries a symbol, and aktualisieren() hides the symbol widgets.
  auto symbol = [ende](const char* name) { return ende ? std::nullopt : std::optional(QString::fromLatin1(name)); };
  i.werte.push_back(
      {QString::number(injizierte), QStringLiteral("Mausereignisse"), injizierte == 0, symbol("cursorarrow")});
  i.werte.push_back({QString::number(zeichen), QStringLiteral("Zeichen"), zeichen == 0, symbol("keyboard")});
  return i;
}

QString verlaufVorgelesen(const std::vector<std::optional<double>>& werte) {
  // Only slots that hold a value are counted, not the length of the chart: five slots with two
  // gaps read as 3 Takte.
  const auto n = std::count_if(werte.begin(), werte.end(), [](const auto& w) { return w.has_value(); });
  if (n == 0) return QStringLiteral("Verlauf der letzten Minute: noch keine Werte");
  return QStringLiteral("Verlauf der letzten Minute, ") + QString::number(n) + QStringLiteral(" Takte");
}

}  // namespace Fussleistentext

// Builds the fixed part of the row once; wertreihe_ stays empty until the closing aktualisieren()
// fills it. That call also starts the timer and writes to the widgets made here, so it has to come
// last. An empty clock function is replaced, since uhr_ is called without a check.
Fussleiste::Fussleiste(kern::Sitzungsmodell& modell, QWidget* parent, Uhr uhr)
    : QWidget(parent),
      modell_(modell),
      uhr_(uhr ? std::move(uhr) : Uhr([] { return QDateTime::currentDateTime(); })),
      takt_(new QTimer(this)) {
  setObjectName(QStringLiteral("fussleiste"));
  setMinimumHeight(34);
  auto* reihe = new QHBoxLayout(this);
  reihe->setContentsMargins(14, 0, 14, 0);
  reihe->setSpacing(14);
  haken_ = new Symbol(QStringLiteral("checkmark"), Zeichensatz::betrachter, this);
  haken_->setObjectName(QStringLiteral("haken"));
  haken_->setFont(schrift(11, QFont::Medium));
  zeit_ = new QLabel(this);
  zeit_->setObjectName(QStringLiteral("zeit"));
  zeit_->setFont(schrift(11.5, QFont::Normal, true));
  verlauf_ = new Verlaufsbild({}, false, false, this);
  // The caption is the first to give way when the row runs short: it is cut, never pushed out.
  letzteMinute_ = new Kappzeile(QStringLiteral("letzte Minute"), this);
  letzteMinute_->setObjectName(QStringLiteral("letzteMinute"));
  letzteMinute_->setFont(schrift(11.5, QFont::Normal, true));
  reihe->addWidget(haken_);
  reihe->addWidget(zeit_);
  reihe->addWidget(verlauf_);
  reihe->addWidget(letzteMinute_, 0);
  reihe->addStretch(1);
  reihe->addSpacing(8);
  wertreihe_ = new QHBoxLayout;
  wertreihe_->setSpacing(14);
  reihe->addLayout(wertreihe_);
  band_ = new Farbwelt::Markenband(false, 2.5, this);
  takt_->setSingleShot(true);
  connect(takt_, &QTimer::timeout, this, &Fussleiste::aktualisieren);
  connect(&modell_, &kern::Sitzungsmodell::rolleGeaendert, this, &Fussleiste::aktualisieren);
  connect(&modell_.werte(), &kern::Sitzungswerte::zwischenstaendeGeaendert, this, &Fussleiste::aktualisieren);
  rollenhinweis_ = new Rollenhinweisauflage(modell_, this);
  aktualisieren();
}

Fussleistentext::Inhalt Fussleiste::inhalt() const {
  const kern::Zwischenstaende& z = modell_.werte().zwischenstaende();
  std::optional<double> laufzeit;
  if (const auto& beginn = z.beginn) {
    // A clock that reads earlier than the admission gives a negative span, held at zero. Without
    // an admission laufzeit stays empty, which the viewer's text turns into a dash and the host's
    // into 0:00.
    laufzeit = std::max(0.0, static_cast<double>(beginn->msecsTo(uhr_())) / 1000.0);
  }
  if (modell_.rolle() != kern::Sitzungsrolle::host) {
    return Fussleistentext::viewer(z.empfaenger, laufzeit, z.endeArt);
  }
  return Fussleistentext::host(z.host, laufzeit.value_or(0), z.endeArt);
}

void Fussleiste::aktualisieren() {
  // The next look falls just after the clock's next whole second: both sides' clocks, counted from
  // the same admission, then turn together instead of up to a second apart.
  const kern::Zwischenstaende& z = modell_.werte().zwischenstaende();
  const auto& beginn = z.beginn;
  // The span is negative while the clock is behind the admission, and % keeps the sign, so 1000 is
  // added and the remainder taken again: -300 gives 700, while 12340 gives 340.
  const qint64 imTakt = beginn ? ((beginn->msecsTo(uhr_()) % 1000) + 1000) % 1000 : 0;
  // The delay lies between 6 and 1005 ms. At 340 ms into a second it is 665, which aims 5 ms past
  // the next one, where uhrzeit(), cutting fractions off, shows the new second. Starting a running
  // timer restarts it, so updates from signals add no extra ticks.
  takt_->start(static_cast<int>(1000 - imTakt) + 5);
  const bool host = modell_.rolle() == kern::Sitzungsrolle::host;
  const Fussleistentext::Inhalt i = inhalt();
  const QColor l2 = Farbwelt::farbe(Farbwelt::label2(), this);
  const QColor l3 = Farbwelt::farbe(Farbwelt::label3(), this);
  haken_->setVisible(i.beendet);
  textfarbe(*haken_, l2);
  zeit_->setText(i.zeit);
  zeit_->setAccessibleName(i.beendet ? i.zeit : QStringLiteral("Laufzeit ") + i.zeit);
  textfarbe(*zeit_, l2);
  verlauf_->setzen(z.verlauf.werte, host, i.beendet);
  verlauf_->setAccessibleName(Fussleistentext::verlaufVorgelesen(z.verlauf.werte));
  letzteMinute_->setVisible(!i.beendet);
  textfarbe(*letzteMinute_, l3);

  // Fields are identified by their index, so a changed text changes in place; only a new number
  // of fields (a role change) builds the row anew.
  if (felder_.size() != i.werte.size()) {
    // The layout holds separators as well as fields, and both go. takeAt() hands over the item but
    // does not delete its widget, hence two deletes; felder_ must be cleared along with them, as
    // its pointers are dead afterwards.
    while (QLayoutItem* element = wertreihe_->takeAt(0)) {
      delete element->widget();
      delete element;
    }
    felder_.clear();
  }
  while (felder_.size() < i.werte.size()) {
    const std::size_t index = felder_.size();
    // A separator precedes each field but the first: three values give two separators and five
    // layout items.
    if (index >= 1) {
      auto* trenner = new QWidget(this);
      trenner->setObjectName(QStringLiteral("trenner"));
      trenner->setFixedSize(1, static_cast<int>(skaliert(16)));
      trenner->setAutoFillBackground(true);
      QPalette p = trenner->palette();
      p.setColor(QPalette::Window, Farbwelt::farbe(Farbwelt::trennlinie(), this));
      trenner->setPalette(p);
      wertreihe_->addWidget(trenner);
    }
    auto* feld = new QWidget(this);
    feld->setObjectName(QStringLiteral("wert.") + QString::number(index));
    auto* r = new QHBoxLayout(feld);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(4);
    auto* symbol = new Symbol(QString(), Zeichensatz::betrachter, feld);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setFont(schrift(11));
    auto* zahl = new QLabel(feld);
    zahl->setObjectName(QStringLiteral("zahl"));
    zahl->setFont(schrift(12.5, QFont::DemiBold, true));
    auto* wort = new QLabel(feld);
    wort->setObjectName(QStringLiteral("wort"));
    wort->setFont(schrift(11));
    r->addWidget(symbol);
    r->addWidget(zahl);
    r->addWidget(wort);
    wertreihe_->addWidget(feld);
    felder_.push_back(feld);
  }
  // Runs on every update, for kept and new fields alike. The children are found by the object
  // names given above and used without a check, so a name must change in both places together.
  for (std::size_t k = 0; k < i.werte.size(); ++k) {
    const auto& w = i.werte[k];
    QWidget* feld = felder_[k];
    auto* symbol = feld->findChild<Symbol*>(QStringLiteral("symbol"));
    symbol->setVisible(w.symbol.has_value());
    if (w.symbol) symbol->setzen(*w.symbol);
    textfarbe(*symbol, l2);
    auto* zahl = feld->findChild<QLabel*>(QStringLiteral("zahl"));
    zahl->setText(w.zahl);
    textfarbe(*zahl, w.gedimmt ? l3 : Farbwelt::farbe(Farbwelt::label(), this));
    auto* wort = feld->findChild<QLabel*>(QStringLiteral("wort"));
    wort->setText(w.wort);
    textfarbe(*wort, l2);
    feld->setProperty("gedimmt", w.gedimmt);
    feld->setAccessibleName(w.zahl + u' ' + w.wort);
  }
}

void Fussleiste::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Farbwelt::farbe(Farbwelt::fussgrund(), this));
}

void Fussleiste::resizeEvent(QResizeEvent*) {
  // The band belongs to no layout, so its width is set by hand here; its height stays as it is.
  band_->setGeometry(0, 0, width(), band_->height());
  band_->raise();
}

}  // namespace telvarin::ansichten
