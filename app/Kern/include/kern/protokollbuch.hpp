#pragma once
// The session log as the model keeps it: the last lines (at most protokollHoechstzahl), the filter
// the log window shows them through, and the transcript to a file while the user wants one. A part
// of the session model; the log window connects to it directly. protokollGeaendert reports every
// line and every clearing; the other signals a changed value.

#include "kern/protokoll.hpp"
#include "kern/protokollmitschrift.hpp"

#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace telvarin::kern {

class Protokollbuch final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString protokollfilter READ protokollfilter WRITE setzeProtokollfilter NOTIFY protokollfilterGeaendert)
  Q_PROPERTY(bool mitschriftAn READ mitschriftAn NOTIFY mitschriftAnGeaendert)
 public:
  static constexpr std::size_t protokollHoechstzahl = 2000;

  // mitschrift: none: the user's log folder.
  explicit Protokollbuch(std::unique_ptr<Protokollmitschrift> mitschrift, QObject* parent = nullptr);

  void protokolliere(const QString& text, Protokollzeile::Stufe stufe);
  void protokollLeeren();
  void setzeProtokollfilter(const QString& wert);
  void mitschriftUmschalten(bool an);
  // The filtered log as copied: time, tab, text per line.
  QString protokollKopiertext() const;
  // Puts protokollKopiertext on the clipboard (needs a QGuiApplication).
  void protokollKopieren() const;

  const std::vector<Protokollzeile>& protokoll() const { return protokoll_; }
  const QString& protokollfilter() const { return protokollfilter_; }
  bool mitschriftAn() const { return mitschriftAn_; }
  Protokollmitschrift& mitschrift() const { return *mitschrift_; }

 signals:
  void protokollGeaendert();
  void protokollfilterGeaendert();
  void mitschriftAnGeaendert();

 private:
  std::unique_ptr<Protokollmitschrift> mitschrift_;
  std::vector<Protokollzeile> protokoll_{};
  QString protokollfilter_{};
  bool mitschriftAn_{false};
};

}  // namespace telvarin::kern
