/*
 * Lets the user choose which password kind admits callers and store a fixed password, in a popover
 * opened from a button. The ticks live in wahl_, which converts to and from the model's kind. A
 * tick goes through hakenUebernehmen, which saves at once when the model raises no objection; a
 * typed password goes through sichern. Both end in auffrischen, the one place that derives the
 * ticks, locks, hint line and footnote from wahl_, fehler_, gilt_ and the model. The button builds
 * a new popover for each opening and reports opening and closing through offenGeaendert.
 */
#include "host/freigabeart.hpp"

#include "gestaltung/kaestchen.hpp"

#include "gestaltung/hostgestalt.hpp"
#include "gestaltung/popover.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"

#include <kern/quandelkernecht.hpp>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace telvarin::ansichten {

namespace g = gestalt;
using kern::Zugangsart;
using kern::Zugangsdateiergebnis;

// Without the fixed password the result is einmalcode whatever sitzung says, so even two empty
// ticks map to a valid kind.
kern::Zugangsart Freigabeartwahl::art() const {
  if (!fest) return Zugangsart::einmalcode;
  return sitzung ? Zugangsart::beides : Zugangsart::festesPasswort;
}

Freigabeartwahl Freigabeartwahl::aus(kern::Zugangsart art) {
  switch (art) {
    case Zugangsart::festesPasswort: return {false, true};
    case Zugangsart::einmalcode: return {true, false};
    case Zugangsart::beides: return {true, true};
  }
  // Reached just by a value outside the enumerators; there is no default label, so compilers can
  // warn about a kind added later.
  return {};
}

namespace {

QLabel* klein(const QString& text, bool umbrechen = true) {
  auto* l = new QLabel(text);
  // Hints and error messages are set on these labels later; plain text keeps Qt from reading
  // markup into them.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(umbrechen);
  l->setFont(schrift(11));
  return l;
}

}  // namespace

FreigabeartPopover::FreigabeartPopover(kern::Sitzungsmodell& modell, std::function<void()> schliessen, QWidget* eltern)
    : QWidget(eltern, Qt::Popup), modell_(modell), schliessen_(std::move(schliessen)) {
  setObjectName(QStringLiteral("freigabeartPopover"));
  setFixedWidth(static_cast<int>(std::round(skaliert(328))));
  auto* stapel = new QVBoxLayout(this);
  stapel->setContentsMargins(16, 16, 16, 16);
  stapel->setSpacing(0);

  auto* titel = new QLabel(QStringLiteral("Was gilt für diese Freigabe?"));
  QFont tf = schrift(10.5, QFont::DemiBold);
  // The capitals come from the font, so the label's text itself keeps its normal spelling.
  tf.setCapitalization(QFont::AllUppercase);
  tf.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  titel->setFont(tf);
  textfarbe(*titel, g::zweitrangig(*this));
  stapel->addWidget(titel);
  stapel->addSpacing(10);
  stapel->addWidget(kaestchen(QStringLiteral("Passwort dieser Sitzung"), QStringLiteral("je Sitzung neu"), sitzung_,
                              QStringLiteral("freigabeartSitzung")));
  stapel->addWidget(kaestchen(QStringLiteral("Festes Passwort"), QStringLiteral("gilt dauerhaft"), fest_,
                              QStringLiteral("freigabeartFest")));
  stapel->addSpacing(11);
  auto* linie = new QFrame;
  linie->setFrameShape(QFrame::HLine);
  linie->setFrameShadow(QFrame::Sunken);
  stapel->addWidget(linie);
  stapel->addSpacing(11);
  auto* ueber = new QLabel(QStringLiteral("Neues festes Passwort"));
  ueber->setFont(schrift(11.5));
  textfarbe(*ueber, g::zweitrangig(*this));
  stapel->addWidget(ueber);
  stapel->addSpacing(5);

  auto* eingabe = new QHBoxLayout;
  eingabe->setSpacing(8);
  passwort_ = new QLineEdit;
  passwort_->setObjectName(QStringLiteral("festesPasswort"));
  passwort_->setAccessibleName(QStringLiteral("Festes Passwort"));
  passwort_->setEchoMode(QLineEdit::Password);
  sichernKnopf_ = new QPushButton(QStringLiteral("Sichern"));
  sichernKnopf_->setObjectName(QStringLiteral("freigabeartSichern"));
  sichernKnopf_->setDefault(true);
  eingabe->addWidget(passwort_, 1);
  eingabe->addWidget(sichernKnopf_);
  stapel->addLayout(eingabe);
  stapel->addSpacing(8);

  hinweiszeile_ = new QWidget;
  hinweiszeile_->setObjectName(QStringLiteral("freigabeartHinweis"));
  auto* hz = new QHBoxLayout(hinweiszeile_);
  hz->setContentsMargins(0, 0, 0, 0);
  hz->setSpacing(6);
  hinweisSymbol_ = klein(QString(), false);
  hinweis_ = klein(QString());
  hz->addWidget(hinweisSymbol_, 0, Qt::AlignTop);
  hz->addWidget(hinweis_, 1);
  stapel->addWidget(hinweiszeile_);
  fussnote_ =
      klein(QStringLiteral("Beide Haken zugleich sind erlaubt — dann bleibt die grüne Kapsel stehen. "
                           "Gespeichert wird nur eine Ableitung; anzeigen lässt es sich nie wieder."));
  fussnote_->setObjectName(QStringLiteral("freigabeartFussnote"));
  textfarbe(*fussnote_, g::zweitrangig(*this));
  stapel->addWidget(fussnote_);

  // toggled also fires on setChecked from code, which is why auffrischen blocks the signals of the
  // boxes while it sets them.
  connect(sitzung_, &QCheckBox::toggled, this, [this](bool an) {
    wahl_.sitzung = an;
    hakenUebernehmen();
  });
  connect(fest_, &QCheckBox::toggled, this, [this](bool an) {
    wahl_.fest = an;
    hakenUebernehmen();
  });
  connect(passwort_, &QLineEdit::textChanged, this, &FreigabeartPopover::auffrischen);
  // Qt lets a default button react to Return only inside a QDialog, and this is a plain popup, so
  // Return is wired by hand. It needs its own check because a disabled button does not stop it.
  connect(passwort_, &QLineEdit::returnPressed, this, [this] {
    if (sicherbar()) sichern();
  });
  connect(sichernKnopf_, &QPushButton::clicked, this, &FreigabeartPopover::sichern);
  connect(&modell_, &kern::Sitzungsmodell::zugangsdateiLiegtVorGeaendert, this, &FreigabeartPopover::auffrischen);
  // Has to stay last: it touches the boxes, the field, the button, the hint line and the footnote,
  // which must exist by then.
  auffrischen();
}

// Builds one row and hands the box back through feld, so the constructor fills sitzung_ and fest_
// this way. The box must remain a direct child of the row: auffrischen reaches the row through
// parentWidget and styles it by its object name, such as "freigabeartSitzungZeile".
QWidget* FreigabeartPopover::kaestchen(const QString& titel, const QString& rechts, QCheckBox*& feld,
                                       const QString& kennung) {
  auto* zeile = new QFrame;
  zeile->setObjectName(kennung + QStringLiteral("Zeile"));
  auto* reihe = new QHBoxLayout(zeile);
  reihe->setContentsMargins(8, 6, 8, 6);
  reihe->setSpacing(8);
  feld = new Kaestchen(titel);
  feld->setObjectName(kennung);
  reihe->addWidget(feld);
  reihe->addStretch(1);
  // Whole on one line: the popover grows for it rather than break "je Sitzung neu" apart.
  auto* r = klein(rechts, false);
  r->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  textfarbe(*r, g::zweitrangig(*this));
  reihe->addWidget(r);
  return zeile;
}

// The model's hint doubles as the permission: no hint means the choice and the text typed so far
// can be saved. The hint line shows the result of the same query.
bool FreigabeartPopover::sicherbar() const {
  return !modell_.freigabeHinweis(wahl_.art(), passwort_->text()).has_value();
}

// An empty optional stands for success. keinKern leaves the switch for the final text, so a value
// outside the enumerators also yields a message and is not taken for a success.
std::optional<QString> FreigabeartPopover::fehlertext(Zugangsdateiergebnis ergebnis) {
  switch (ergebnis) {
    case Zugangsdateiergebnis::gesichert: return std::nullopt;
    case Zugangsdateiergebnis::leer: return QStringLiteral("Das Feld war leer.");
    case Zugangsdateiergebnis::ableitung:
      return QStringLiteral("Die Ableitung ist fehlgeschlagen. Bitte noch einmal versuchen.");
    case Zugangsdateiergebnis::schreiben:
      return QStringLiteral("Die Zugangsdatei ließ sich nicht schreiben — Rechte oder Platz prüfen.");
    case Zugangsdateiergebnis::abbruch:
      return QStringLiteral("Unerwarteter Abbruch im Kern. Das alte Passwort gilt weiter.");
    case Zugangsdateiergebnis::keinKern: break;
  }
  return QStringLiteral("Diese Fassung läuft ohne ") + QString::fromLatin1(kern::QuandelKernEcht::kennungstext) +
         QStringLiteral(" (Attrappe) — es wurde nichts geschrieben.");
}

void FreigabeartPopover::sichern() {
  const Zugangsdateiergebnis ergebnis = modell_.freigabeSichern(wahl_.art(), passwort_->text());
  // The field is emptied after a failure too, so the password has to be typed again. Clearing
  // typed text emits textChanged and thus runs auffrischen with the former fehler_, hence the
  // further call once the new text is set.
  passwort_->clear();
  if (const auto text = fehlertext(ergebnis)) {
    fehler_ = *text;
    auffrischen();
    return;
  }
  // No member is touched after this call, because it closes the popover, which the button has
  // marked for deletion on close.
  if (schliessen_) schliessen_();
}

QString FreigabeartPopover::giltText(Zugangsart art) {
  switch (art) {
    case Zugangsart::festesPasswort: return QStringLiteral("Gilt ab jetzt: nur das feste Passwort.");
    case Zugangsart::einmalcode: return QStringLiteral("Gilt ab jetzt: nur ein neues Passwort dieser Sitzung.");
    case Zugangsart::beides: break;
  }
  return QStringLiteral("Gilt ab jetzt: das feste Passwort und ein neues Passwort dieser Sitzung.");
}

void FreigabeartPopover::hakenUebernehmen() {
  // A tick is in force at once when the kind it makes needs nothing missing: a popover closed with
  // Esc or a click outside loses nothing the host believes is let in. A kind that still lacks its
  // fixed password waits for "Sichern"; the hint says so meanwhile.
  const Zugangsart art = wahl_.art();
  // Say einmalcode is saved and the second box gets ticked, which makes beides. Without a hint for
  // an empty password it is saved right here and gilt_ brings up the confirmation; with a hint the
  // model stays as it is. The empty string is passed even if something is typed, so a tick never
  // stores a half-typed password.
  if (art != modell_.zugangsteil().freigabeart() && !modell_.freigabeHinweis(art, QString())) {
    // Nothing to write: the saved kind follows at once, and a new kind brings a new session password.
    if (modell_.freigabeSichern(art, QString()) == Zugangsdateiergebnis::gesichert) {
      fehler_.clear();
      gilt_ = art;
    }
  } else if (art != modell_.zugangsteil().freigabeart()) {
    // An earlier confirmation would otherwise come back as soon as the hint disappears, naming a
    // kind that no longer matches the ticks.
    gilt_.reset();
  }
  auffrischen();
}

void FreigabeartPopover::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a window, and
  // must not wipe what has been typed.
  if (e->spontaneous()) return;
  // Every appearance starts from the model.
  modell_.setzeZugangsdateiLiegtVor(modell_.kern().zugangsdateiVorhanden());
  wahl_ = Freigabeartwahl::aus(modell_.zugangsteil().freigabeart());
  // Clearing typed text already triggers an auffrischen while fehler_ and gilt_ still hold old
  // values; the explicit call after the resets draws the final state.
  passwort_->clear();
  fehler_.clear();
  gilt_.reset();
  auffrischen();
  adjustSize();
  if (wahl_.fest) passwort_->setFocus(Qt::PopupFocusReason);
}

void FreigabeartPopover::auffrischen() {
  const QColor akzent = g::mitDeckung(palette().color(QPalette::Highlight), 0.14);
  const auto zeileSetzen = [&](QCheckBox* feld, bool an, bool gesperrt) {
    // Without the blocker setChecked would emit toggled, which runs hakenUebernehmen and from
    // there this method again.
    const QSignalBlocker sperre(feld);
    feld->setChecked(an);
    feld->setEnabled(!gesperrt);
    feld->setToolTip(gesperrt ? QStringLiteral("Mindestens eines von beiden muss gelten — sonst käme niemand mehr "
                                               "herein. Setze zuerst den anderen Haken.")
                              : QStringLiteral("Gilt dieses Geheimnis für Anrufe auf diesen Rechner?"));
    // The selector names the row because QLabel is itself a QFrame, and a bare QFrame rule would
    // tint the caption inside as well. HexArgb keeps the alpha value in the colour; an empty sheet
    // removes the tint.
    feld->parentWidget()->setStyleSheet(an ? QStringLiteral("QFrame#%1 { background: %2; border-radius: 7px; }")
                                                 .arg(feld->parentWidget()->objectName(), akzent.name(QColor::HexArgb))
                                           : QString());
  };
  // Each box is locked while the other is off, so the last tick cannot be taken away. With just
  // the session password chosen, sitzung_ is locked and fest_ is free.
  zeileSetzen(sitzung_, wahl_.sitzung, !wahl_.fest);
  zeileSetzen(fest_, wahl_.fest, !wahl_.sitzung);
  passwort_->setPlaceholderText(modell_.zugangsdateiLiegtVor()
                                    ? QStringLiteral("gespeichert — neu eintippen zum Ersetzen")
                                    : QStringLiteral("noch nicht gespeichert"));
  sichernKnopf_->setEnabled(sicherbar());

  const auto modellHinweis = modell_.freigabeHinweis(wahl_.art(), passwort_->text());
  const bool mitFehler = !fehler_.isEmpty();
  // The order of precedence is error, then the model's hint, then the confirmation. The footnote
  // shows when none of them applies, so one of the two lines is always set visible and never both.
  const bool giltZeile = !mitFehler && !modellHinweis && gilt_;
  hinweiszeile_->setVisible(mitFehler || modellHinweis || giltZeile);
  fussnote_->setVisible(!mitFehler && !modellHinweis && !giltZeile);
  if (mitFehler || modellHinweis) {
    symbolSetzen(*hinweisSymbol_, mitFehler ? QStringLiteral("exclamationmark.triangle.fill")
                                            : QStringLiteral("exclamationmark.circle.fill"));
    hinweis_->setText(mitFehler ? fehler_ : *modellHinweis);
    textfarbe(*hinweisSymbol_, g::orange());
    textfarbe(*hinweis_, g::orange());
  } else if (giltZeile) {
    symbolSetzen(*hinweisSymbol_, QStringLiteral("checkmark.circle"));
    hinweis_->setText(giltText(*gilt_));
    textfarbe(*hinweisSymbol_, g::systemgruen());
    textfarbe(*hinweis_, g::systemgruen());
  }
  // isVisibleTo asks whether the line would show along with the popover; isVisible would be false
  // here during construction, before the popover is on screen.
  hinweiszeile_->setAccessibleName(hinweiszeile_->isVisibleTo(this) ? hinweis_->text() : QString());
  // The footer line changes height with its text.
  if (isVisible()) adjustSize();
}

// ---- FreigabeartKnopf

FreigabeartKnopf::FreigabeartKnopf(kern::Sitzungsmodell& modell, std::optional<QColor> toenung, QWidget* eltern)
    : Kapselknopf(QStringLiteral("lock"),
                  QStringLiteral("Legt fest, womit dieser Rechner Leute hereinlässt — Passwort dieser Sitzung, festes "
                                 "Passwort oder beides. Hier steht auch das feste Passwort."),
                  QStringLiteral("Freigabeart und festes Passwort"), QStringLiteral("freigabeartKnopf"), toenung, {},
                  eltern),
      modell_(modell) {
  connect(this, &QAbstractButton::clicked, this, &FreigabeartKnopf::oeffnen);
}

void FreigabeartKnopf::oeffnen() {
  // A second click must not build another popover and overwrite the pointers to the open one.
  if (offen()) return;
  // Every opening starts afresh from the model.
  auto* p = new FreigabeartPopover(
      modell_,
      [this] {
        if (popover_) popover_->close();
      },
      this);
  // Closing destroys the popover, so typed text and old messages cannot survive into the next
  // opening.
  p->setAttribute(Qt::WA_DeleteOnClose);
  // A successful save closes it; so does the system, e.g. on a click outside.
  p->installEventFilter(this);
  popover_ = p;
  // Kept as a plain QObject pointer for the comparison in eventFilter; it is set before the
  // popover is shown, so a Hide event finds it in place.
  popoverObjekt_ = p;
  popoverZeigen(*p, *this, Popoverseite::unten);
  emit offenGeaendert();
}

// The Hide event arrives however the popover was closed, by a save, Esc or a click outside, so
// this one spot reports the closing for them all.
bool FreigabeartKnopf::eventFilter(QObject* ziel, QEvent* e) {
  // Compared as QObject: the popover may be half destroyed here, and a downcast of it is undefined.
  if (e->type() == QEvent::Hide && ziel == static_cast<QObject*>(popoverObjekt_)) emit offenGeaendert();
  return Kapselknopf::eventFilter(ziel, e);
}

}  // namespace telvarin::ansichten
