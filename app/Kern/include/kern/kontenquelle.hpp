#pragma once
// Where the device list's first fill takes the device numbers of stored target passwords from.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace telvarin::kern {

class Kontenquelle {
 public:
  struct Antwort {
    QStringList konten;       // account names, in the order the store gave them
    std::int32_t status = 0;  // status of the item query: 0, or the store's error number
  };
  virtual ~Kontenquelle() = default;
  virtual Antwort konten(const QString& dienst) = 0;

 protected:
  Kontenquelle() = default;
  Kontenquelle(const Kontenquelle&) = default;
  Kontenquelle& operator=(const Kontenquelle&) = default;
};

}  // namespace telvarin::kern
