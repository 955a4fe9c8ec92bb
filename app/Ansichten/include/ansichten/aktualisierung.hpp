#pragma once
// What the shell needs of the update model: the gate, the session situation it is told, the found
// version, whether a session blocks updating, and the menu item's title and action. The update
// screens' model is reached through this interface; naht.hpp makes the one the program uses.

#include "kern/werte.hpp"

#include <QObject>
#include <QString>

#include <optional>

namespace telvarin::ansichten {

class Aktualisierungsanschluss : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~Aktualisierungsanschluss() override = default;

  // Opens updates once; later calls do nothing.
  virtual void torOeffnen() = 0;
  // The session situation: state and whether a viewer is ringing.
  virtual void sitzungslage(kern::Sitzungszustand zustand, bool klingelt) = 0;
  virtual std::optional<QString> gefundeneVersion() const = 0;
  // Whether the session situation holds updates back.
  virtual bool sperrt() const = 0;
  virtual bool kannPruefen() const = 0;
  virtual QString menuetitel() const = 0;
  virtual void jetztPruefen() = 0;

 signals:
  // Any of the values above changed.
  void geaendert();
};

// Whether a session situation holds updates back: running sessions do, a waiting host only while
// a viewer rings.
bool sitzungSperrt(kern::Sitzungszustand zustand, bool klingelt);

}  // namespace telvarin::ansichten
