#pragma once
// The one failure type of the application's stores: an operating-system error named by its
// domain and number, shown in log lines as domain + "_" + number.

#include <QString>

#include <boost/system/result.hpp>

#include <stdexcept>

namespace telvarin::kern {

struct Systemfehler {
  // Two arguments always: a text alone must not turn into a failure where a value is meant.
  Systemfehler() = default;
  Systemfehler(QString d, int c) : domaene(std::move(d)), code(c) {}
  QString domaene;  // "POSIX" for an errno
  int code = 0;
  QString grund() const { return domaene + u'_' + QString::number(code); }
  static Systemfehler posix(int errnummer) { return {QStringLiteral("POSIX"), errnummer}; }
  friend bool operator==(const Systemfehler&, const Systemfehler&) = default;
};

template <class T = void>
using Ergebnis = boost::system::result<T, Systemfehler>;

[[noreturn]] inline void throw_exception_from_error(const Systemfehler& f, const boost::source_location&) {
  throw std::runtime_error(f.grund().toStdString());
}

}  // namespace telvarin::kern
