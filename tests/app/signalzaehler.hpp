#pragma once
// Counts how often a signal without arguments fires.

#include <QObject>

class Signalzaehler {
 public:
  template <class O, class S>
  Signalzaehler(const O* sender, S signal) {
    QObject::connect(sender, signal, &kontext_, [this] { ++anzahl_; });
  }
  int count() const { return anzahl_; }

 private:
  QObject kontext_;
  int anzahl_ = 0;
};
