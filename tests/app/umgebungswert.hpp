#pragma once
// One environment variable set (or unset) for a scope; the former value comes back at its end.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

class Umgebungswert {
 public:
  Umgebungswert(const char* name, const char* wert) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) vorher_ = qgetenv(name);
    if (wert)
      qputenv(name, QByteArray(wert));
    else
      qunsetenv(name);
  }
  ~Umgebungswert() {
    if (vorher_)
      qputenv(name_, *vorher_);
    else
      qunsetenv(name_);
  }
  Umgebungswert(const Umgebungswert&) = delete;
  Umgebungswert& operator=(const Umgebungswert&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> vorher_;
};
