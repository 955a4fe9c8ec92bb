#pragma once
// The small round drop-down at the start of the connect form's target row: the peers this machine
// has been connected to, with role and when last connected; choose one, start a new one, or remove
// one from the list. It owns nothing and only calls the three actions it was given.

#include <kern/geraetespeicher.hpp>

#include <QDateTime>
#include <QIcon>
#include <QToolButton>

#include <functional>
#include <vector>

class QMenu;

namespace telvarin::ansichten {

class GeraeteMenue final : public QToolButton {
  Q_OBJECT
 public:
  using Eintragsaktion = std::function<void(const kern::Geraeteeintrag&)>;

  GeraeteMenue(std::vector<kern::Geraeteeintrag> geraete, QString aktiveZielId, Eintragsaktion waehlen,
               Eintragsaktion entfernen, std::function<void()> neu, QWidget* parent = nullptr);

  // New list and target; the menu is built from them when it opens.
  void setzen(std::vector<kern::Geraeteeintrag> geraete, QString aktiveZielId);
  // Builds the menu's items for the current moment (also done each time it opens).
  void menueBauen(const QDateTime& jetzt = QDateTime::currentDateTime());
  QMenu* liste() const { return menue_; }

 signals:
  // The menu is about to open and is built right after: the moment to hand in a fresh list.
  void oeffnet();

 public:
  // The texts of one entry.
  static QString anzeigename(const kern::Geraeteeintrag& e);
  static QString rollenwort(const kern::Geraeteeintrag& e);
  static QString datumswort(const kern::Geraeteeintrag& e, const QDateTime& jetzt);
  static QString zusatz(const kern::Geraeteeintrag& e, const QDateTime& jetzt);

 private:
  // The symbol as the entry's picture, in the menu's text colours.
  QIcon bild(const QString& symbol) const;

  std::vector<kern::Geraeteeintrag> geraete_;
  QString aktiveZielId_;
  Eintragsaktion waehlen_;
  Eintragsaktion entfernen_;
  std::function<void()> neu_;
  QMenu* menue_;
};

}  // namespace telvarin::ansichten
