#pragma once
// What the session reports: its state, texts, connection, picture size, the host's account, the
// data channel, the footer's figures, the clipboard, the transfers, the run's bookkeeping and the
// notice of a missing permission. A part of the session model, which alone writes it and hands it
// out to be read; screens connect to its signals. A signal tells only about a changed value, except
// maschine and freigabehinweis, which report every assignment.

#include "kern/empfangsliste.hpp"
#include "kern/sitzungsstaende.hpp"
#include "kern/zustandsmaschine.hpp"

#include <QObject>
#include <QSizeF>

#include <optional>

namespace telvarin::kern {

class Sitzungswerte final : public QObject {
  Q_OBJECT
  Q_PROPERTY(telvarin::kern::Sitzungszustand zustand READ zustand NOTIFY maschineGeaendert)
  Q_PROPERTY(telvarin::kern::Sitzungstexte texte READ texte NOTIFY sitzungstexteGeaendert)
  Q_PROPERTY(telvarin::kern::Verbindungsangaben verbindung READ verbindung NOTIFY verbindungGeaendert)
  Q_PROPERTY(std::optional<QSizeF> bildgroesse READ bildgroesse NOTIFY bildgroesseGeaendert)
  Q_PROPERTY(telvarin::kern::Hostbericht hostbericht READ hostbericht NOTIFY hostberichtGeaendert)
  Q_PROPERTY(bool datenkanalOffen READ datenkanalOffen NOTIFY datenkanalOffenGeaendert)
  Q_PROPERTY(telvarin::kern::Zwischenstaende zwischenstaende READ zwischenstaende NOTIFY zwischenstaendeGeaendert)
  Q_PROPERTY(telvarin::kern::Zwischenablagestand zwischenablage READ zwischenablage NOTIFY zwischenablageGeaendert)
  Q_PROPERTY(telvarin::kern::Empfangsliste uebertragungen READ uebertragungen NOTIFY uebertragungenGeaendert)
  Q_PROPERTY(telvarin::kern::Sitzungslauf lauf READ lauf NOTIFY laufGeaendert)
  Q_PROPERTY(std::optional<telvarin::kern::Freigabehinweis> freigabehinweis READ freigabehinweis NOTIFY
                 freigabehinweisGeaendert)
 public:
  explicit Sitzungswerte(QObject* parent = nullptr) : QObject(parent) {}

  // maschineGeaendert
  const Zustandsmaschine& maschine() const { return maschine_; }
  Sitzungszustand zustand() const { return maschine_.zustand; }
  // sitzungstexteGeaendert
  const Sitzungstexte& texte() const { return texte_; }
  // verbindungGeaendert
  const Verbindungsangaben& verbindung() const { return verbindung_; }
  // bildgroesseGeaendert
  const std::optional<QSizeF>& bildgroesse() const { return bildgroesse_; }
  // hostberichtGeaendert
  const Hostbericht& hostbericht() const { return hostbericht_; }
  // datenkanalOffenGeaendert
  bool datenkanalOffen() const { return datenkanalOffen_; }
  // zwischenstaendeGeaendert
  const Zwischenstaende& zwischenstaende() const { return zwischenstaende_; }
  // zwischenablageGeaendert
  const Zwischenablagestand& zwischenablage() const { return zwischenablage_; }
  // uebertragungenGeaendert
  const Empfangsliste& uebertragungen() const { return uebertragungen_; }
  // laufGeaendert
  const Sitzungslauf& lauf() const { return lauf_; }
  // freigabehinweisGeaendert
  const std::optional<Freigabehinweis>& freigabehinweis() const { return freigabehinweis_; }

 signals:
  void maschineGeaendert();
  void sitzungstexteGeaendert();
  void verbindungGeaendert();
  void bildgroesseGeaendert();
  void hostberichtGeaendert();
  void datenkanalOffenGeaendert();
  void zwischenstaendeGeaendert();
  void zwischenablageGeaendert();
  void uebertragungenGeaendert();
  void laufGeaendert();
  void freigabehinweisGeaendert();

 private:
  // The model is the only writer: it changes these values and emits their signals.
  friend class Sitzungsmodell;

  Zustandsmaschine maschine_{};
  Sitzungstexte texte_{};
  Verbindungsangaben verbindung_{};
  std::optional<QSizeF> bildgroesse_{};
  Hostbericht hostbericht_{};
  bool datenkanalOffen_{false};
  Zwischenstaende zwischenstaende_{};
  Zwischenablagestand zwischenablage_{};
  Empfangsliste uebertragungen_{};
  Sitzungslauf lauf_{};
  std::optional<Freigabehinweis> freigabehinweis_{};
};

}  // namespace telvarin::kern
