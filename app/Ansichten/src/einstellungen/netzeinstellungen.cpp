/*
 * Builds the settings form for network, signalling, updates, launch at login and screen sharing,
 * and keeps it in step with the models behind it. Typed text goes to the access model at once, the
 * model's change signals lead back to modellZeigen, and that refreshes the widgets without setting
 * off another edit. The TURN password and a change to the KWin grant wait in the view until
 * sichern stores them. The constructor must run aufbauen before it mirrors anything, since the
 * mirroring methods use the widgets created there. Launch at login has its own mirror,
 * anmeldungSpiegeln.
 */
#include "einstellungen/netzeinstellungen.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/mindestgroesse.hpp"
#include "gestaltung/schalter.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/einstellungen.hpp"
#include "kern/fassung.hpp"
#include "kern/freigabe.hpp"
#include "kern/protokollmitschrift.hpp"
#include "kern/schluesselbund.hpp"
#include "kern/sitzungsmodell.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <system_error>
#include <utility>

namespace telvarin::ansichten {

using kern::Updatekanal;
using kern::Zugangsart;

namespace {

QString stunVorgabe() { return QString::fromLatin1(kern::vorgabeServer) + QStringLiteral(":3479"); }
QString turnVorgabe() { return QString::fromLatin1(kern::vorgabeServer) + QStringLiteral(":3478"); }

QString kanalText(Updatekanal k) {
  switch (k) {
    case Updatekanal::fragen: return QStringLiteral("Prüfen und fragen");
    case Updatekanal::still: return QStringLiteral("Still aktualisieren");
    case Updatekanal::aus: return QStringLiteral("Nicht automatisch");
  }
  // Reached only by a value outside the three cases; leaving out a default branch lets the
  // compiler warn when a new channel has no text here.
  return {};
}

QString kanalErklaerung(Updatekanal k) {
  switch (k) {
    case Updatekanal::fragen:
      return QStringLiteral(
          "Prüfen und fragen: Die App sucht täglich nach einer neuen Version und fragt, bevor sie etwas lädt oder "
          "installiert.");
    case Updatekanal::still:
      return QStringLiteral(
          "Still aktualisieren: Die App lädt die neue Version von selbst und setzt sie beim nächsten Beenden oder "
          "Neustart ein — ohne Rückfrage.");
    case Updatekanal::aus:
      return QStringLiteral(
          "Nicht automatisch: Die App sucht von sich aus nichts. „Nach Aktualisierungen suchen …“ im Programm-Menü "
          "geht weiterhin.");
  }
  return {};
}

// The picker, the refusal text and the message in sichern all take the name of a kind from here,
// so the wording the user compares stays the same.
QString freigabeText(Zugangsart a) {
  switch (a) {
    case Zugangsart::festesPasswort: return QStringLiteral("Festes Passwort");
    case Zugangsart::einmalcode: return QStringLiteral("Passwort dieser Sitzung");
    case Zugangsart::beides: return QStringLiteral("Sitzungspasswort und festes Passwort");
  }
  return {};
}

QFont monoKoerper() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

// A help text under a section: wrapped, secondary colour.
QLabel* hilfetext(const QString& text, QWidget* eltern) {
  auto* l = new QLabel(text, eltern);
  l->setWordWrap(true);
  l->setContentsMargins(0, 4, 0, 0);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

QVBoxLayout* abschnitt(QVBoxLayout* spalte, const QString& titel, QWidget* eltern) {
  auto* gruppe = new QGroupBox(titel, eltern);
  auto* innen = new QVBoxLayout(gruppe);
  spalte->addWidget(gruppe);
  return innen;
}

// Sets a field's text only when it differs, so that the cursor of the field being typed in stays.
void zeigen(QLineEdit* feld, const QString& text) {
  // A keystroke can come back here through the model: textEdited sets the model, whose change
  // signal calls modellZeigen. Text the model kept as typed compares equal then and the field is
  // left alone; setText would move the cursor to the end.
  if (feld->text() != text) feld->setText(text);
}

}  // namespace

// The two models are held by reference and must outlive the view. Either entry of anschluesse may
// be empty, in which case the real autostart entry and the real keyring are used instead.
NetzEinstellungenAnsicht::NetzEinstellungenAnsicht(kern::Sitzungsmodell& modell,
                                                   kern::Aktualisierungsmodell& aktualisierung, Anschluesse anschluesse,
                                                   QWidget* parent)
    : QWidget(parent),
      modell_(modell),
      aktualisierung_(aktualisierung),
      anmeldestart_(std::move(anschluesse.anmeldestart)),
      turnGespeichert_(std::move(anschluesse.turnGespeichert)) {
  // Until the form is shown, the launch-at-login model's lines go nowhere.
  if (!anmeldestart_) {
    anmeldestart_ = std::make_unique<Anmeldestartmodell>(std::make_unique<Systemanmelderand>(), [](const QString&) {});
  }
  if (!turnGespeichert_) {
    turnGespeichert_ = [](const QString& benutzer) {
      return kern::Schluesselbund::lesenMitWeg(kern::Schluesselbund::dienstTurn(), benutzer).wert.has_value();
    };
  }
  aufbauen();
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::geraetGeaendert, this, &NetzEinstellungenAnsicht::modellZeigen);
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::netzGeaendert, this, &NetzEinstellungenAnsicht::modellZeigen);
  connect(&modell_, &kern::Sitzungsmodell::zugangsdateiLiegtVorGeaendert, this,
          &NetzEinstellungenAnsicht::modellZeigen);
  connect(&aktualisierung_, &kern::Aktualisierungsmodell::kanalGeaendert, this,
          &NetzEinstellungenAnsicht::modellZeigen);
  // Coming back to the program re-reads launch at login: an approval or removal made elsewhere shows.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) return;
    anmeldestart_->nachlesen();
    anmeldungSpiegeln();
  });
  modellZeigen();
  anmeldungSpiegeln();
}

NetzEinstellungenAnsicht::~NetzEinstellungenAnsicht() = default;

// The section methods create the widgets and store the ones needed later in members. What follows
// them here relies on that: the Return connections need the seven text fields, and the closing
// meldungSetzen needs the labels from fusszeileBauen.
void NetzEinstellungenAnsicht::aufbauen() {
  setObjectName(QStringLiteral("einstellungen"));
  setWindowTitle(QStringLiteral("Netz und Vermittlung"));
  auto* aussen = new QVBoxLayout(this);
  aussen->setContentsMargins(0, 0, 0, 0);
  aussen->setSpacing(0);
  auto* flaeche = new QScrollArea(this);
  flaeche->setWidgetResizable(true);
  flaeche->setFrameShape(QFrame::NoFrame);
  auto* inhalt = new QWidget(flaeche);
  auto* spalte = new QVBoxLayout(inhalt);
  flaeche->setWidget(inhalt);
  aussen->addWidget(flaeche, 1);

  rechnerAbschnitt(spalte, inhalt);
  vermittlungAbschnitt(spalte, inhalt);
  wegeAbschnitt(spalte, inhalt);
  updateAbschnitt(spalte, inhalt);
  anmeldeAbschnitt(spalte, inhalt);
  bildschirmfreigabeAbschnitt(spalte, inhalt);
  spalte->addStretch(1);

  fusszeileBauen(aussen);
  // The designed width, or wider where a row in the desktop's own font needs more: nothing hides
  // beyond a sideways scroll.
  const int leiste = flaeche->verticalScrollBar()->sizeHint().width();
  // The scroll bar's width is taken off before the content is measured and added again afterwards.
  // With 460 from mass and a bar 14 wide, breiteNachInhalt gets 446; an answer of 446 gives the
  // view 460, an answer of 500 gives it 514.
  const int entwurf = static_cast<int>(std::lround(kern::Schriftmass::mass(460)));
  // Its height is the window's: the sections scroll where the screen is lower than they are.
  setFixedWidth(breiteNachInhalt(*inhalt, entwurf - leiste) + leiste);
  // Return in any text row saves, as the default button of a dialog would.
  for (QLineEdit* feld : {eigeneId_, geraeteName_, adresse_, stun_, turn_, turnBenutzer_, turnPasswort_}) {
    connect(feld, &QLineEdit::returnPressed, this, &NetzEinstellungenAnsicht::sichern);
  }
  meldungSetzen(QString(), false);
}

void NetzEinstellungenAnsicht::rechnerAbschnitt(QVBoxLayout* spalte, QWidget* inhalt) {
  // This machine.
  auto* mac = abschnitt(spalte, QStringLiteral("Dieser Rechner"), inhalt);
  auto* macForm = new QFormLayout;
  eigeneId_ = new QLineEdit(inhalt);
  eigeneId_->setObjectName(QStringLiteral("eigeneId"));
  eigeneId_->setPlaceholderText(QStringLiteral("neun Ziffern"));
  eigeneId_->setFont(monoKoerper());
  // textEdited fires for typing, not for setText, so modellZeigen can fill the field without
  // writing back into the model. The other text fields bound to the model are wired the same way.
  connect(eigeneId_, &QLineEdit::textEdited, &modell_.zugangsteil(), &kern::Zugangsteil::setzeEigeneId);
  macForm->addRow(QStringLiteral("Meine Nummer"), eigeneId_);
  geraeteName_ = new QLineEdit(inhalt);
  geraeteName_->setObjectName(QStringLiteral("geraeteNameEinstellung"));
  geraeteName_->setPlaceholderText(kern::Geraeteangaben::systemname().value_or(QString()));
  connect(geraeteName_, &QLineEdit::textEdited, &modell_.zugangsteil(), &kern::Zugangsteil::setzeGeraeteName);
  macForm->addRow(QStringLiteral("Beschreibung"), geraeteName_);
  freigabe_ = new QComboBox(inhalt);
  freigabe_->setObjectName(QStringLiteral("zugangsartFreigabe"));
  for (Zugangsart a : kern::Faelle<Zugangsart>::alle) freigabe_->addItem(freigabeText(a), kern::rohwert(a));
  // activated reports a choice by the user and stays silent for setCurrentIndex, so the reset of
  // the picker in modellZeigen does not run this again.
  connect(freigabe_, &QComboBox::activated, this, [this](int i) {
    const auto a = kern::ausRohwert<Zugangsart>(freigabe_->itemData(i).toInt());
    if (!a) return;
    // A kind that would admit nobody is refused here, once, with its reason; the wait keeps the old one.
    const auto grund = modell_.freigabeartEinstellen(*a);
    // The appended name is read after the refused attempt and so is the kind still in force. If
    // the fixed password is picked and refused while the session password applies, the text names
    // „Passwort dieser Sitzung“.
    freigabeGrund_->setText(grund ? *grund +
                                        QStringLiteral(" Lege es in der Freigeben-Ansicht fest — "
                                                       "Schlossknopf in der Kapsel. Die Freigabe bleibt bei „") +
                                        freigabeText(modell_.zugangsteil().freigabeart()) + QStringLiteral("“.")
                                  : QString());
    freigabeGrund_->setVisible(grund.has_value());
    // The refusal holds while the kind it kept is in force; an earlier "Gesichert." no longer
    // speaks for what the picker shows.
    ablehnungBei_ = grund ? std::optional(modell_.zugangsteil().freigabeart()) : std::nullopt;
    if (grund) meldungSetzen(QString(), false);
    // The box already shows the refused choice at this point; the refresh puts it back to the kind
    // the model kept. ablehnungBei_ has to be current by then: an old value that differs from the
    // kind in force would make modellZeigen wipe the reason just shown.
    modellZeigen();
  });
  macForm->addRow(QStringLiteral("Freigabe"), freigabe_);
  freigabeGrund_ = new QLabel(inhalt);
  freigabeGrund_->setObjectName(QStringLiteral("freigabeGrund"));
  freigabeGrund_->setWordWrap(true);
  freigabeGrund_->setVisible(false);
  macForm->addRow(QString(), freigabeGrund_);
  mac->addLayout(macForm);
  mac->addWidget(hilfetext(
      QStringLiteral(
          "Die Nummer liest Du der Gegenstelle vor. Sie zu ändern heißt: Wer die alte kennt, erreicht diesen Rechner "
          "nicht "
          "mehr — die Gegenstelle braucht dann die neue. „Festes Passwort“ gibt diesen Rechner unbeaufsichtigt frei; "
          "dann "
          "erzeugt keine Sitzung ein eigenes Passwort. „Sitzungspasswort und festes Passwort“ lässt beide gelten. Das "
          "feste selbst legst Du in der Freigeben-Ansicht fest — Schlossknopf in der Kapsel."),
      inhalt));
}

void NetzEinstellungenAnsicht::vermittlungAbschnitt(QVBoxLayout* spalte, QWidget* inhalt) {
  // Signalling.
  auto* vermittlung = abschnitt(spalte, QStringLiteral("Vermittlung"), inhalt);
  auto* vForm = new QFormLayout;
  adresse_ = new QLineEdit(inhalt);
  adresse_->setObjectName(QStringLiteral("adresse"));
  adresse_->setFont(monoKoerper());
  connect(adresse_, &QLineEdit::textEdited, &modell_.zugangsteil(), &kern::Zugangsteil::setzeSignalingUrl);
  vForm->addRow(QStringLiteral("Adresse"), adresse_);
  vermittlung->addLayout(vForm);
}

void NetzEinstellungenAnsicht::wegeAbschnitt(QVBoxLayout* spalte, QWidget* inhalt) {
  // STUN and TURN: each edit changes one text of the model's network settings.
  auto* wege = abschnitt(spalte, QStringLiteral("Verbindungswege"), inhalt);
  auto* wForm = new QFormLayout;
  // Builds one row's field and ties it to the text member given by teil. The outer lambda captures
  // by reference because it runs only inside this method; the inner one lives as long as the
  // connection and therefore copies teil.
  auto netzfeld = [&](const char* name, const QString& prompt, bool mono, QString kern::Netzeinstellungen::*teil) {
    auto* feld = new QLineEdit(inhalt);
    feld->setObjectName(QString::fromLatin1(name));
    feld->setPlaceholderText(prompt);
    if (mono) feld->setFont(monoKoerper());
    connect(feld, &QLineEdit::textEdited, this, [this, teil](const QString& text) {
      kern::Netzeinstellungen n = modell_.zugangsteil().netz();
      n.*teil = text;
      modell_.zugangsteil().setzeNetz(n);
    });
    return feld;
  };
  // The prompts say what goes in; a server name there would read as one that answers.
  stun_ = netzfeld("stun", QStringLiteral("Name oder Adresse:Port"), true, &kern::Netzeinstellungen::stun);
  wForm->addRow(QStringLiteral("STUN"), stun_);
  turn_ = netzfeld("turn", QStringLiteral("Name oder Adresse:Port"), true, &kern::Netzeinstellungen::turn);
  wForm->addRow(QStringLiteral("TURN"), turn_);
  turnBenutzer_ = netzfeld("turnBenutzer", QStringLiteral("Benutzername beim TURN-Server"), false,
                           &kern::Netzeinstellungen::turnBenutzer);
  wForm->addRow(QStringLiteral("TURN-Benutzer"), turnBenutzer_);
  // Not built by netzfeld, as the password is no part of the network settings: it stays in this
  // field until sichern hands it to turnPasswortAblegen. A stored password is not filled in here;
  // modellZeigen tells through the placeholder whether there is one.
  turnPasswort_ = new QLineEdit(inhalt);
  turnPasswort_->setObjectName(QStringLiteral("turnPasswort"));
  turnPasswort_->setEchoMode(QLineEdit::Password);
  wForm->addRow(QStringLiteral("TURN-Passwort"), turnPasswort_);
  wege->addLayout(wForm);
  wege->addWidget(
      hilfetext(QStringLiteral("Leer heißt „keiner“. Ohne STUN findet die App nur Gegenstellen im selben Netz; ohne "
                               "TURN-Passwort läuft die Sitzung ohne Relay weiter."),
                inhalt));
  wege->addWidget(
      hilfetext(QStringLiteral("Das TURN-Passwort geht in den Schlüsselbund dieses Rechners (Secret Service, „") +
                    kern::Schluesselbund::dienstTurn() + QStringLiteral("“), nicht in die Einstellungsdatei."),
                inhalt));
}

void NetzEinstellungenAnsicht::updateAbschnitt(QVBoxLayout* spalte, QWidget* inhalt) {
  // Updates: the channel takes effect at once.
  auto* updates = abschnitt(spalte, QStringLiteral("Aktualisierungen"), inhalt);
  auto* uForm = new QFormLayout;
  kanal_ = new QComboBox(inhalt);
  kanal_->setObjectName(QStringLiteral("updateKanal"));
  for (Updatekanal k : kern::alleUpdatekanaele) kanal_->addItem(kanalText(k), kern::rohwert(k));
  connect(kanal_, &QComboBox::activated, this,
          [this](int i) { aktualisierung_.kanalWaehlen(kern::updatekanalAus(kanal_->itemData(i).toString())); });
  uForm->addRow(QStringLiteral("Kanal"), kanal_);
  updates->addLayout(uForm);
  for (Updatekanal k : kern::alleUpdatekanaele) updates->addWidget(hilfetext(kanalErklaerung(k), inhalt));
  updates->addWidget(hilfetext(
      QStringLiteral("Nie während einer laufenden Sitzung: Solange jemand anruft oder verbunden ist, prüft, lädt und "
                     "installiert Telvarin nichts — es holt das nach, sobald die Sitzung beendet ist. Das gilt in "
                     "jedem Kanal."),
      inhalt));
}

void NetzEinstellungenAnsicht::anmeldeAbschnitt(QVBoxLayout* spalte, QWidget* inhalt) {
  // Launch at login.
  auto* anmelden = abschnitt(spalte, QStringLiteral("Beim Anmelden"), inhalt);
  anmelden_ = new Schalter(QStringLiteral("Beim Anmelden im Hintergrund starten"), inhalt);
  anmelden_->setObjectName(QStringLiteral("anmeldestart"));
  // clicked comes from the user; setChecked in anmeldungSpiegeln does not raise it. After the
  // attempt the switch is set from the state the model reports, so a change that did not take hold
  // does not stay on show.
  connect(anmelden_, &QCheckBox::clicked, this, [this](bool an) {
    anmeldestart_->setzen(an);
    anmeldungSpiegeln();
  });
  anmelden->addWidget(anmelden_);
  anmeldehinweis_ = new QLabel(inhalt);
  anmeldehinweis_->setObjectName(QStringLiteral("anmeldehinweis"));
  anmeldehinweis_->setWordWrap(true);
  anmeldehinweis_->setForegroundRole(QPalette::PlaceholderText);
  anmelden->addWidget(anmeldehinweis_);
  systemeinstellungen_ = new QPushButton(QStringLiteral("Autostart-Ordner öffnen"), inhalt);
  systemeinstellungen_->setObjectName(QStringLiteral("anmeldestartSystemeinstellungen"));
  systemeinstellungen_->setAutoDefault(false);
  connect(systemeinstellungen_, &QPushButton::clicked, this, [this] {
    if (anmeldestart_->melden()) anmeldestart_->melden()(QStringLiteral("ANMELDESTART systemeinstellungen=geoeffnet"));
    QDesktopServices::openUrl(QUrl::fromLocalFile(Systemanmelderand::autostartordner()));
  });
  anmelden->addWidget(systemeinstellungen_, 0, Qt::AlignLeft);
  anmeldefehlerText_ = new QLabel(inhalt);
  anmeldefehlerText_->setObjectName(QStringLiteral("anmeldefehler"));
  anmeldefehlerText_->setWordWrap(true);
  anmelden->addWidget(anmeldefehlerText_);
  anmelden->addWidget(hilfetext(
      QStringLiteral("Startet Telvarin nach dem Anmelden ohne Fenster; erreichbar bleibt der Rechner über das Symbol "
                     "im Statusbereich. Der Eintrag liegt als Datei im Autostart-Ordner „") +
          kern::Protokollmitschrift::mitTilde(Systemanmelderand::autostartordner()) + QStringLiteral("“."),
      inhalt));
}

void NetzEinstellungenAnsicht::fusszeileBauen(QVBoxLayout* aussen) {
  // Bottom bar.
  auto* leiste = new QWidget(this);
  leiste->setObjectName(QStringLiteral("fusszeile"));
  leiste->setAutoFillBackground(true);
  leiste->setBackgroundRole(QPalette::Window);
  auto* zeile = new QHBoxLayout(leiste);
  zeile->setContentsMargins(16, 16, 16, 16);
  zeile->setSpacing(12);
  meldungSymbol_ = new QLabel(leiste);
  meldungSymbol_->setObjectName(QStringLiteral("meldungSymbol"));
  zeile->addWidget(meldungSymbol_);
  meldungText_ = new QLabel(leiste);
  meldungText_->setObjectName(QStringLiteral("meldung"));
  meldungText_->setWordWrap(true);
  zeile->addWidget(meldungText_, 1);
  // Without a message the buttons keep their size at the trailing end instead of taking its room.
  zeile->addStretch(0);
  zeile->addSpacing(8);
  auto* vorgaben = new QPushButton(QStringLiteral("Vorgaben"), leiste);
  vorgaben->setObjectName(QStringLiteral("vorgaben"));
  vorgaben->setAutoDefault(false);
  connect(vorgaben, &QPushButton::clicked, this, &NetzEinstellungenAnsicht::vorgabenSetzen);
  zeile->addWidget(vorgaben);
  auto* sichern = new QPushButton(QStringLiteral("Sichern"), leiste);
  sichern->setObjectName(QStringLiteral("sichern"));
  sichern->setDefault(true);
  connect(sichern, &QPushButton::clicked, this, &NetzEinstellungenAnsicht::sichern);
  zeile->addWidget(sichern);
  aussen->addWidget(leiste);
}

// Brings the widgets in line with the access and update models. It can run in the middle of
// typing, because zeigen leaves equal texts alone and the two combo boxes do not report
// setCurrentIndex as a choice. Launch at login and the screen sharing section are not refreshed
// here.
void NetzEinstellungenAnsicht::modellZeigen() {
  // A refusal is stale once the kind was changed elsewhere or the fixed password it asked for exists.
  if (ablehnungBei_ && (*ablehnungBei_ != modell_.zugangsteil().freigabeart() || modell_.zugangsdateiLiegtVor())) {
    // The kept kind is forgotten together with the text, since sichern takes a filled
    // ablehnungBei_ as a sign that the last choice was refused.
    ablehnungBei_.reset();
    freigabeGrund_->clear();
    freigabeGrund_->setVisible(false);
  }
  zeigen(eigeneId_, modell_.zugangsteil().eigeneId());
  zeigen(geraeteName_, modell_.zugangsteil().geraeteName());
  // findData gives -1 for a value that is not in the list, and the box then shows no selection.
  freigabe_->setCurrentIndex(freigabe_->findData(kern::rohwert(modell_.zugangsteil().freigabeart())));
  zeigen(adresse_, modell_.zugangsteil().signalingUrl());
  zeigen(stun_, modell_.zugangsteil().netz().stun);
  zeigen(turn_, modell_.zugangsteil().netz().turn);
  zeigen(turnBenutzer_, modell_.zugangsteil().netz().turnBenutzer);
  // turnStehtSchon is asked on each refresh, so the prompt follows both a new user name and a
  // password stored a moment ago. Being a placeholder, it is visible only while the field is
  // empty.
  turnPasswort_->setPlaceholderText(turnStehtSchon() ? QStringLiteral("gespeichert — neu eintippen zum Ersetzen")
                                                     : QStringLiteral("noch nicht gespeichert"));
  kanal_->setCurrentIndex(kanal_->findData(kern::rohwert(aktualisierung_.kanal())));
}

void NetzEinstellungenAnsicht::anmeldungSpiegeln() {
  anmeldelage_ = anmeldestart_->lage();
  anmeldefehler_ = anmeldestart_->fehlertext();
  anmelden_->setChecked(schalterAn(anmeldelage_));
  if (anmeldelage_ == Anmeldelage::freigabeNoetig) {
    anmeldehinweis_->setText(QStringLiteral(
        "Der Desktop hat den Eintrag noch nicht erlaubt. Bis dahin startet Telvarin beim Anmelden nicht."));
  } else if (anmeldelage_ == Anmeldelage::unbekannt) {
    anmeldehinweis_->setText(QStringLiteral(
        "Der Autostart-Eintrag von Telvarin lässt sich nicht lesen — die Rechte im Autostart-Ordner prüfen."));
  }
  anmeldehinweis_->setVisible(anmeldelage_ == Anmeldelage::freigabeNoetig || anmeldelage_ == Anmeldelage::unbekannt);
  systemeinstellungen_->setVisible(anmeldelage_ == Anmeldelage::freigabeNoetig);
  anmeldefehlerText_->setText(anmeldefehler_.value_or(QString()));
  anmeldefehlerText_->setVisible(anmeldefehler_.has_value());
  // palette() hands out a const reference, so a copy is changed and set again. The orange is
  // picked anew for this widget on each call instead of being fixed when the form is built.
  QPalette p = anmeldefehlerText_->palette();
  p.setColor(QPalette::WindowText, Farbwelt::farbe(Farbwelt::orange(), this));
  anmeldefehlerText_->setPalette(p);
}

void NetzEinstellungenAnsicht::bildschirmfreigabeAbschnitt(QVBoxLayout* spalte, QWidget* inhalt) {
  // The Wayland desktop's kept approval (its dialog asked once): withdrawn here, the next share asks again.
  auto* freigabe = abschnitt(spalte, QStringLiteral("Bildschirmfreigabe"), inhalt);
  bildschirmfreigabeText_ = new QLabel(inhalt);
  bildschirmfreigabeText_->setObjectName(QStringLiteral("bildschirmfreigabeStand"));
  bildschirmfreigabeText_->setWordWrap(true);
  freigabe->addWidget(bildschirmfreigabeText_);
  bildschirmfreigabeZuruecknehmen_ = new QPushButton(QStringLiteral("Freigabe zurücknehmen"), inhalt);
  bildschirmfreigabeZuruecknehmen_->setObjectName(QStringLiteral("freigabeZuruecknehmen"));
  bildschirmfreigabeZuruecknehmen_->setAutoDefault(false);
  connect(bildschirmfreigabeZuruecknehmen_, &QPushButton::clicked, this, [this] {
    const bool weg = kern::Freigabepruefung::freigabeZuruecknehmen();
    const QString zeile = QStringLiteral("APP bildschirmfreigabe zurueckgenommen=") +
                          (weg ? QStringLiteral("ja") : QStringLiteral("nein"));
    // The bytes stay in a named variable because constData points into them; the flush brings the
    // line out at once even when standard output is a file or pipe and therefore buffered.
    const QByteArray z = zeile.toUtf8() + '\n';
    std::fwrite(z.constData(), 1, static_cast<std::size_t>(z.size()), stdout);
    std::fflush(stdout);
    modell_.protokollbuch().protokolliere(
        zeile, weg ? kern::Protokollzeile::Stufe::hinweis : kern::Protokollzeile::Stufe::fehler);
    bildschirmfreigabeZeigen();
  });
  freigabe->addWidget(bildschirmfreigabeZuruecknehmen_, 0, Qt::AlignLeft);
  // Unattended KDE hosts: off unless the user switches it on and saves, with what it grants said beside it.
  kwinFreigabe_ = new Schalter(QStringLiteral("Unbeaufsichtigt auf KDE Plasma"), inhalt);
  kwinFreigabe_->setObjectName(QStringLiteral("kwinFreigabe"));
  freigabe->addWidget(kwinFreigabe_);
  // Only the file's name and folder are used. Both go into the text through one arg call, which
  // fills the places in a single pass, so a percent sign in the path is not taken for another
  // place.
  const QFileInfo datei(kern::KwinFreigabe::datei());
  auto* kwinText = new QLabel(
      QStringLiteral(
          "Erlaubt Telvarin über die Datei %1 in %2, KWins eigene Bildschirmaufnahme und Eingabe ohne "
          "jeden Dialog zu nutzen: wer mit Nummer und Passwort eine Sitzung mit diesem Rechner aufbaut, sieht "
          "und bedient ihn, ohne dass hier jemand zustimmt oder Plasma etwas anzeigt — und jedes Programm, "
          "das als diese Telvarin-Datei läuft, darf das auch. Nur für einen Rechner, an dem niemand sitzt. "
          "Aus (Vorgabe) fragt Plasma über das Desktop-Portal in jeder Sitzung. Eingeschaltet und gesichert gilt es "
          "ab dem nächsten Start von Telvarin; ausgeschaltet und gesichert sperrt KWin Telvarin binnen Sekunden.")
          .arg(datei.fileName(), datei.path()),
      inhalt);
  kwinText->setObjectName(QStringLiteral("kwinFreigabeText"));
  kwinText->setWordWrap(true);
  freigabe->addWidget(kwinText);
  kwinStand_ = new QLabel(inhalt);
  kwinStand_->setObjectName(QStringLiteral("kwinFreigabeStand"));
  kwinStand_->setWordWrap(true);
  freigabe->addWidget(kwinStand_);
  // The desktop alone decides (no X server asked): KWin's grant means something only to KDE Plasma on Wayland.
  kdePlasma_ = kern::Freigabepruefung::lage(QString()).kde;
  kwinFreigabe_->setVisible(kdePlasma_);
  kwinText->setVisible(kdePlasma_);
  connect(kwinFreigabe_, &QCheckBox::clicked, this, [this](bool an) {
    // Only marked here; "Sichern" writes it.
    if (!kdePlasma_) return;
    const auto stand = kern::KwinFreigabe::lesen(kern::KwinFreigabe::programm()).stand;
    // Another program's grant counts as a change in both directions: switched on it is to be
    // replaced, switched off it is to be removed. For this program's own grant, switching off
    // marks false, and switching on again matches the file and clears the mark.
    const bool wieJetzt = an ? stand == kern::KwinFreigabe::Stand::eigene : stand == kern::KwinFreigabe::Stand::keine;
    // Three states: empty means nothing to save, true means write the grant, false means remove
    // it. An optional holding false still counts as filled, so testing kwinVorhaben_ in a
    // condition asks whether a choice is pending, not which one.
    kwinVorhaben_ = wieJetzt ? std::nullopt : std::optional(an);
    if (kwinVorhaben_)
      meldungSetzen(QStringLiteral("Unbeaufsichtigt auf KDE Plasma geändert — noch nicht gesichert."), false);
    kwinZeigen();
  });
  kwinZeigen();
  bildschirmfreigabeZeigen();
}

void NetzEinstellungenAnsicht::bildschirmfreigabeZeigen() {
  const auto lage = kern::Freigabepruefung::lage();
  // The order of the tests matters. A remembered approval wins on any desktop; wlroots comes
  // before wayland because a desktop such as sway is a Wayland one too and would otherwise get the
  // text about a dialog; what is left is taken for X11.
  bildschirmfreigabeText_->setText(
      lage.freigabe_gemerkt
          ? QStringLiteral("Der Desktop hat Telvarin das Teilen des Bildschirms erlaubt und die Zustimmung ist "
                           "gemerkt: Telvarin teilt ohne Nachfrage, auch unbeaufsichtigt. Zurückgenommen fragt der "
                           "Desktop beim nächsten Teilen wieder in seinem Dialog.")
      : lage.wlroots ? QStringLiteral("Dieser Desktop (wlroots, etwa sway) teilt ohne eigenen Dialog; es ist keine "
                                      "Zustimmung gemerkt.")
      : lage.wayland ? QStringLiteral("Keine gemerkte Zustimmung: beim nächsten Teilen fragt der Desktop in seinem "
                                      "Dialog, welchen Bildschirm Telvarin zeigen darf.")
                     : QStringLiteral("In dieser X11-Sitzung fragt kein Desktop-Dialog; es ist keine Zustimmung "
                                      "gemerkt."));
  bildschirmfreigabeZuruecknehmen_->setEnabled(lage.freigabe_gemerkt);
}

// On KDE Plasma the switch stands for the pending choice if there is one, otherwise for the file,
// while the line below speaks only of a grant that does not belong to this program. In any other
// session that line stays visible and says why there is nothing to switch.
void NetzEinstellungenAnsicht::kwinZeigen() {
  if (!kdePlasma_) {
    kwinStand_->setText(
        QStringLiteral("„Unbeaufsichtigt auf KDE Plasma“ gibt es nur in einer Wayland-Sitzung von KDE "
                       "Plasma; diese Sitzung ist keine."));
    return;
  }
  const auto lage = kern::KwinFreigabe::lesen(kern::KwinFreigabe::programm());
  // Mirroring is no action of the user: until the method returns, the switch sends no signals,
  // toggled included.
  const QSignalBlocker still(kwinFreigabe_);
  // With a pending false the switch shows off even though this program's grant still stands; with
  // nothing pending, another program's grant shows off as well.
  kwinFreigabe_->setChecked(kwinVorhaben_.value_or(lage.stand == kern::KwinFreigabe::Stand::eigene));
  // File and folder apart, as in the text above: the path alone is wider than a wrapped line.
  const QFileInfo datei(kern::KwinFreigabe::datei());
  const QString ort = kern::Protokollmitschrift::mitTilde(datei.path());
  // Only a foreign grant gets a text, and an empty program name means that the program in the file
  // could not be read. For this program's own grant, or none, the text is empty and the label is
  // hidden below.
  kwinStand_->setText(
      lage.stand != kern::KwinFreigabe::Stand::fremde ? QString()
      : lage.programm.isEmpty()
          ? QStringLiteral("Die Datei %1 in %2 ist eine Freigabe, deren Programm sich nicht lesen lässt: sie gilt "
                           "nicht für Telvarin. Eingeschaltet und gesichert ersetzt Telvarin sie durch seine eigene.")
                .arg(datei.fileName(), ort)
          : QStringLiteral("Die Datei %1 in %2 gibt KWins Wege einem anderen Programm frei („%3“), nicht diesem "
                           "Telvarin: sie gilt hier nicht. Eingeschaltet und gesichert ersetzt Telvarin sie durch "
                           "seine eigene.")
                .arg(datei.fileName(), ort, lage.programm));
  kwinStand_->setVisible(!kwinStand_->text().isEmpty());
}

// Carries out the pending KWin choice and returns the sentence for the bottom bar with a flag that
// is true for a failure; nothing comes back when there was nothing to do. sichern appends the
// sentence to its own message.
std::optional<std::pair<QString, bool>> NetzEinstellungenAnsicht::kwinSichern() {
  if (!kdePlasma_ || !kwinVorhaben_) return std::nullopt;
  // Takes the choice and empties it in one step, before the attempt. kwinZeigen below then shows
  // what the file says, also after a failure, and a second Sichern does not repeat the attempt.
  const bool an = *std::exchange(kwinVorhaben_, std::nullopt);
  // Must be read before setzen, which can replace or remove the file: the closing messages name
  // the program whose grant was there.
  const auto vorher = kern::KwinFreigabe::lesen(kern::KwinFreigabe::programm());
  const auto ergebnis = kern::KwinFreigabe::setzen(an, kern::KwinFreigabe::programm());
  // A successful switch-on is logged as „APP kwin_freigabe an=ja ok=ja“; a failure ends in ok=nein
  // grund= and the reason.
  const QString zeile = QStringLiteral("APP kwin_freigabe an=") + (an ? QStringLiteral("ja") : QStringLiteral("nein")) +
                        QStringLiteral(" ok=") +
                        (ergebnis ? QStringLiteral("ja") : QStringLiteral("nein grund=") + ergebnis.error().grund());
  const QByteArray z = zeile.toUtf8() + '\n';
  std::fwrite(z.constData(), 1, static_cast<std::size_t>(z.size()), stdout);
  std::fflush(stdout);
  modell_.protokollbuch().protokolliere(
      zeile, ergebnis ? kern::Protokollzeile::Stufe::hinweis : kern::Protokollzeile::Stufe::fehler);
  kwinZeigen();  // the switch shows what stands now
  if (!ergebnis)
    return std::pair{QStringLiteral("Die KWin-Freigabe ließ sich nicht ") +
                         (an ? QStringLiteral("schreiben: ") : QStringLiteral("entfernen: ")) +
                         QString::fromStdString(std::generic_category().message(ergebnis.error().code)) +
                         QStringLiteral(" (Protokoll Strg+L)."),
                     true};
  // Decides between the wordings: a replaced or removed grant of another program is named, and its
  // removal carries no notice about KWin locking out Telvarin, which that grant did not admit.
  const bool fremde = vorher.stand == kern::KwinFreigabe::Stand::fremde;
  const QString anderes = vorher.programm.isEmpty() ? QStringLiteral("ein unlesbares Programm")
                                                    : QStringLiteral("„") + vorher.programm + QStringLiteral("“");
  if (an)
    return std::pair{QStringLiteral("Die KWin-Freigabe steht") +
                         (fremde ? QStringLiteral(" und ersetzt die für ") + anderes : QString()) +
                         QStringLiteral("; sie gilt ab dem nächsten Start von Telvarin."),
                     false};
  return std::pair{fremde ? QStringLiteral("Die KWin-Freigabe für ") + anderes + QStringLiteral(" ist entfernt.")
                          : QStringLiteral("Die KWin-Freigabe ist entfernt: KWin sperrt Telvarin binnen Sekunden, nach "
                                           "einem Neustart fragt Plasma wieder über das Portal."),
                   false};
}

// Runs on every showing. The sharing state and the KWin grant are read again each time, while the
// part after the gezeigt_ test runs on the first showing only.
void NetzEinstellungenAnsicht::showEvent(QShowEvent* ereignis) {
  QWidget::showEvent(ereignis);
  // A share since the last showing may have stored an approval; a grant may have changed elsewhere.
  bildschirmfreigabeZeigen();
  kwinZeigen();
  if (gezeigt_) return;
  gezeigt_ = true;
  // From now on the launch-at-login lines reach standard output and the session log.
  anmeldestart_->setzeMelden([this](const QString& zeile) {
    const QByteArray z = zeile.toUtf8() + '\n';
    std::fwrite(z.constData(), 1, static_cast<std::size_t>(z.size()), stdout);
    std::fflush(stdout);
    modell_.protokollbuch().protokolliere(zeile, kern::Protokollzeile::Stufe::hinweis);
  });
  // Comes after setzeMelden, so that what this first reading has to report reaches the log and not
  // the reporter that the constructor may have set up to do nothing.
  anmeldestart_->nachlesen();
  anmeldungSpiegeln();
}

// Sets or, with an empty text, hides the message in the bottom bar. Text and flag are also kept in
// meldung_ and istFehler_, because sichern reads them back to append the KWin result.
void NetzEinstellungenAnsicht::meldungSetzen(const QString& text, bool fehler) {
  meldung_ = text;
  istFehler_ = fehler;
  meldungText_->setText(text);
  meldungText_->setVisible(!text.isEmpty());
  meldungSymbol_->setVisible(!text.isEmpty());
  const auto symbol = fehler ? QStyle::SP_MessageBoxWarning : QStyle::SP_DialogApplyButton;
  meldungSymbol_->setPixmap(style()->standardIcon(symbol).pixmap(16, 16));
  QPalette p = meldungText_->palette();
  p.setColor(QPalette::WindowText, fehler ? Farbwelt::farbe(Farbwelt::orange(), this)
                                          : Farbwelt::abgeschwaecht(*this, Farbwelt::sekundaerDeckung));
  meldungText_->setPalette(p);
}

// A user name made of blanks counts as empty: two spaces trim to nothing, and the answer is false
// without a call to turnGespeichert_. Blanks around a real name are dropped before the lookup too.
bool NetzEinstellungenAnsicht::turnStehtSchon() const {
  const QString benutzer = modell_.zugangsteil().netz().turnBenutzer.trimmed();
  return !benutzer.isEmpty() && turnGespeichert_(benutzer);
}

// Puts the default servers and signalling address into the model; the fields follow through its
// signals. The TURN user name and password are not touched, and the grant file is not changed
// before sichern.
void NetzEinstellungenAnsicht::vorgabenSetzen() {
  kern::Netzeinstellungen n = modell_.zugangsteil().netz();
  n.stun = stunVorgabe();
  modell_.zugangsteil().setzeNetz(n);
  n.turn = turnVorgabe();
  modell_.zugangsteil().setzeNetz(n);
  modell_.zugangsteil().setzeSignalingUrl(kern::vorgabeVermittlung());
  // Unattended KDE access is off by default: no grant file once saved.
  if (kdePlasma_ && kern::KwinFreigabe::lesen(kern::KwinFreigabe::programm()).stand != kern::KwinFreigabe::Stand::keine)
    kwinVorhaben_ = false;
  kwinZeigen();
  meldungSetzen(QStringLiteral("Vorgaben eingetragen — noch nicht gesichert."), false);
}

// Saves the network settings first, then a typed TURN password, then the pending KWin choice, and
// joins the outcomes into one message. modellZeigen comes last, once the password store has its
// final state.
void NetzEinstellungenAnsicht::sichern() {
  modell_.netzSichern();
  const QString passwort = turnPasswort_->text();
  if (ablehnungBei_) {
    // The rest is saved, but not the kind the picker was last set to.
    meldungSetzen(
        QStringLiteral("Gesichert — die Freigabe bleibt bei „") + freigabeText(*ablehnungBei_) + QStringLiteral("“."),
        true);
    // The typed password leaves the field only once it is stored; after a failure it stays for
    // another try.
    if (!passwort.isEmpty() && modell_.turnPasswortAblegen(passwort)) turnPasswort_->clear();
  } else if (passwort.isEmpty()) {
    meldungSetzen(QStringLiteral("Gesichert."), false);
  } else {
    const bool ok = modell_.turnPasswortAblegen(passwort);
    turnPasswort_->clear();
    if (ok) {
      meldungSetzen(QStringLiteral("Gesichert, TURN-Passwort im Schlüsselbund."), false);
    } else {
      meldungSetzen(QStringLiteral("Gesichert — das TURN-Passwort ließ sich nicht ablegen (Protokoll Strg+L)."), true);
    }
  }
  // Joined to the message set above: after „Gesichert.“ a removal adds its sentence behind a
  // space. The flags are combined with or, so a failed grant turns the whole message into an error
  // and a success does not hide an earlier one.
  if (const auto kwin = kwinSichern()) meldungSetzen(meldung_ + u' ' + kwin->first, istFehler_ || kwin->second);
  modellZeigen();  // the password prompt follows what is stored now
}

}  // namespace telvarin::ansichten
