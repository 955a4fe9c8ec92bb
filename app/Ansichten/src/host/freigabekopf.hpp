#pragma once
// The header of both host screens: this machine's own number in a capsule with its badge and a
// copy button, and below it the device description, edited in place and stored on Return, on
// losing focus and when the header goes away. Also the plain card row of the connected window.

#include <kern/sitzungsmodell.hpp>
#include <kern/wecker.hpp>

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace telvarin::ansichten {

class Kapselknopf;

class FreigabeKopf : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kopiertDauer{1500};

  // The copy feedback runs on wecker (none: Qt timers).
  explicit FreigabeKopf(kern::Sitzungsmodell& modell, QWidget* eltern = nullptr,
                        std::shared_ptr<kern::Wecker> wecker = {});

  bool kopiert() const { return kopiert_; }
  // Puts the grouped number on the clipboard and shows the checkmark for a while.
  void kopieren();

  // The spoken number: every character of the stored id as its own word.
  static QString vorgeleseneId(const QString& id);

 signals:
  void kopiertGeaendert();

 protected:
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* ziel, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void auffrischen();
  void setzeKopiert(bool wert);
  void namensfeldEinpassen();

  kern::Sitzungsmodell& modell_;
  std::shared_ptr<kern::Wecker> wecker_;
  bool kopiert_ = false;
  QLabel* nummer_;
  Kapselknopf* kopierenKnopf_;
  QLineEdit* name_;
  QLabel* laptop_;
  QLabel* stift_;
};

// A card row: symbol, title with its sentence, and a trailing button on a rounded fill.
class FreigabeKarte : public QFrame {
  Q_OBJECT
 public:
  // The symbol and button widgets are taken over.
  FreigabeKarte(QColor hintergrund, const QString& titel, const QString& satz, QWidget* zeichen, QWidget* knopf,
                QWidget* eltern = nullptr);

  void setzeTitel(const QString& titel);
  void setzeSatz(const QString& satz);
  QString titel() const;
  QString satz() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  void farbenSetzen();
  QColor hintergrund_;
  QLabel* titel_;
  QLabel* satz_;
};

}  // namespace telvarin::ansichten
