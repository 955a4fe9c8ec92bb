#pragma once
// The main window's content on the sharing machine while a viewer is connected: who is connected,
// what the session does (state, outgoing picture, remote input, route, clipboard, transfers and
// the core's injection figures), a warning when the viewer's fingerprint changed, and the button
// that ends the session; above it the session toolbar, below it the session footer bar.

#include <kern/sitzungsmodell.hpp>

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace telvarin::ansichten {

class FreigabeKarte;
class FreigabeKopf;
class SicherheitsFeld;
class Sitzungswerkzeuge;

class HostAnsicht : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool uebertragungenOffen READ uebertragungenOffen WRITE setzeUebertragungenOffen NOTIFY
                 uebertragungenOffenGeaendert)
 public:
  explicit HostAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern = nullptr);
  ~HostAnsicht() override;

  // Whether the toolbar's transfers list is open; the first transfer of a session opens it.
  bool uebertragungenOffen() const { return uebertragungenOffen_; }
  void setzeUebertragungenOffen(bool offen);
  // The last reported content width.
  double breite() const { return breite_; }
  // The scrolling area of the session rows, which the window gives room where its screen has it.
  QWidget* zeilenflaeche() const { return zeilenflaeche_; }

  Sitzungswerkzeuge* werkzeuge() const { return werkzeuge_; }
  // The full security field below the header, shown while security data exist.
  SicherheitsFeld* sicherheitsfeld() const { return sicherheitsfeld_; }

  // The texts the rows show, from the model's values.
  // The connected peer: its stored name, else its number grouped by three, else "Die Gegenstelle".
  static QString gegenstelle(const kern::Sitzungsmodell& m);
  // The shared screen's size in words from the core's display report ("punkte=… pixel=…" or a
  // plain "1920x1080"); empty when the report names no size.
  static QString bildschirmText(const QString& anzeige);
  static QString wegText(const QString& weg, bool ueberRelay);
  static QString zwischenablageText(bool an, const QString& grund, const QString& letzte);
  static QString uebertragungenTitel(const kern::Empfangsliste& liste);

 signals:
  void uebertragungenOffenGeaendert(bool offen);
  void breiteGemeldet(double breite);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // The steps of the constructor: the head with its card, and the block of figure rows.
  void kopfBauen(QVBoxLayout* stapel);
  void zeilenBauen(QVBoxLayout* stapel);
  struct Zeile;
  void auffrischen();
  void zaehlungGeaendert();
  Zeile* zeileBauen(QVBoxLayout& block, const QString& kennung, const QString& label, bool mitTrenner);

  kern::Sitzungsmodell& modell_;
  bool uebertragungenOffen_ = false;
  double breite_ = 0;
  QWidget* zeilenflaeche_ = nullptr;
  std::size_t letzteZahl_;
  QLabel* band_;
  QLabel* unterbrechung_;  // the path's pause and return
  QLabel* satz_;
  FreigabeKopf* kopf_;
  FreigabeKarte* karte_;
  Sitzungswerkzeuge* werkzeuge_;
  SicherheitsFeld* sicherheitsfeld_;
  std::vector<std::unique_ptr<Zeile>> zeilen_;
};

}  // namespace telvarin::ansichten
