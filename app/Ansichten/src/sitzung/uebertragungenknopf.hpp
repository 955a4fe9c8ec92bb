#pragma once
// The session toolbar's transfers button: says how many file transfers the session has seen or is
// running and opens a list of them, newest first, with direction, name, state, a progress bar while
// running, the status line and, for a received file, a link that shows it in the file manager.
// Whether the list is open is a flag the containing window may set too. Each reception that starts
// opens the list by itself: the receiving side's user did nothing that would show it. Opened so, it
// takes neither the keyboard nor the mouse (the viewer's user goes on typing into the host's
// desktop) and closes a few seconds after the last running reception ended, unless the pointer is
// over it; opened by a click it is a popup that keeps the input until a click outside or Esc. While
// the list is shown it writes what each row shows on standard output, once when it shows and again when a row's state
// changes ("UEBERTRAGUNGSLISTE richtung=… stand=… anteil=… name=…").

#include <kern/sitzungsmodell.hpp>

#include <QFrame>
#include <QToolButton>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>

class QTimer;
class QVBoxLayout;

namespace telvarin::ansichten {

class Uebertragungszeile;

// The list shown under the button.
class Uebertragungsliste final : public QFrame {
  Q_OBJECT
 public:
  explicit Uebertragungsliste(kern::Sitzungsmodell& modell, QWidget* parent = nullptr);
  // Rebuilds the rows from the model, keeping each row by its transfer.
  void aktualisieren();
  // The rows in display order (newest first).
  std::vector<Uebertragungszeile*> zeilen() const;
  // How the next showing behaves: by itself (no grab, never active) or as the user's popup. Only
  // while hidden: the window is made anew.
  void setzeVonSelbst(bool vonSelbst);
  bool vonSelbst() const { return vonSelbst_; }

 signals:
  void geschlossen();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // Writes the rows whose shown state changed since they were last written.
  void gezeigtMelden();

  kern::Sitzungsmodell& modell_;
  bool vonSelbst_ = false;
  QVBoxLayout* reihen_;
  std::map<QUuid, Uebertragungszeile*> zeilen_;
  std::map<QUuid, QString> gemeldet_;
};

// One transfer of the list.
class Uebertragungszeile final : public QWidget {
  Q_OBJECT
 public:
  Uebertragungszeile(kern::Sitzungsmodell& modell, QWidget* parent);
  void setzen(const kern::Uebertragung& u);
  const kern::Uebertragung& uebertragung() const { return u_; }

  static QString richtungssymbol(const kern::Uebertragung& u);
  static QString phasensymbol(const kern::Uebertragung& u);
  // The bar's share 0…1, or none for a bar without a known total; only while running.
  static std::optional<double> anteil(const kern::Uebertragung& u);
  // What the row shows, as the list writes it: direction, state, the bar's share in whole percent
  // while it runs, and the name.
  static QString gezeigt(const kern::Uebertragung& u);

 private:
  kern::Sitzungsmodell& modell_;
  kern::Uebertragung u_;
};

class UebertragungenKnopf final : public QToolButton {
  Q_OBJECT
 public:
  UebertragungenKnopf(kern::Sitzungsmodell& modell, std::optional<QString> wort, QWidget* parent = nullptr);
  ~UebertragungenKnopf() override;

  void setzeWort(std::optional<QString> wort);
  // Opened or closed by the user (a click, the file dialog) or the containing window: a popup.
  void setzeOffen(bool offen);
  bool offen() const { return offen_; }
  // Opened by a reception: shown without taking the input, closed again by itself.
  void vonSelbstOeffnen();
  Uebertragungsliste* liste() const { return liste_.get(); }
  // "Übertragungen (2 laufen)", "Keine Übertragungen" or "Übertragungen (3)".
  static QString titel(const kern::Empfangsliste& liste);

 signals:
  void offenGeaendert(bool offen);

 private:
  void aktualisieren();
  // True when the list holds a reception that was not in it before.
  bool neuerEmpfang();
  void zeigen(bool vonSelbst);
  // The list opened by itself closes this long after the last running transfer ended.
  void schliessenPlanen();

  kern::Sitzungsmodell& modell_;
  std::optional<QString> wort_;
  bool offen_ = false;
  std::set<QUuid> bekannt_;  // the transfers the list held at the last change
  std::unique_ptr<Uebertragungsliste> liste_;
  QTimer* schliessen_;
};

}  // namespace telvarin::ansichten
