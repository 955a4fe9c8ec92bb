#pragma once
// The model's access to stored secrets: the password of each target device and the TURN password.

#include <QString>

#include <cstdint>
#include <optional>

namespace telvarin::kern {

// Which way a read or write went.
enum class Ablageweg {
  ersterWeg,   // read: found by the store's item query; write: a new item was added
  zweiterWeg,  // read: found by the fallback; write: an existing item was updated
  keiner,      // nothing found or stored
};

struct Geheimnisfund {
  std::optional<QString> wert;  // present only for a non-empty secret
  std::int32_t status = 0;      // 0, or the store's error number
  Ablageweg weg = Ablageweg::keiner;
  friend bool operator==(const Geheimnisfund&, const Geheimnisfund&) = default;
};

struct Ablageergebnis {
  std::int32_t status = 0;
  Ablageweg weg = Ablageweg::keiner;
  friend bool operator==(const Ablageergebnis&, const Ablageergebnis&) = default;
};

class Geheimnisquelle {
 public:
  virtual ~Geheimnisquelle() = default;
  virtual Geheimnisfund lesen(const QString& ziel) = 0;
  virtual Geheimnisfund turnLesen(const QString& benutzer) = 0;
  virtual Ablageergebnis ablegen(const QString& wert, const QString& ziel) = 0;
  virtual Ablageergebnis turnAblegen(const QString& wert, const QString& benutzer) = 0;

 protected:
  Geheimnisquelle() = default;
  Geheimnisquelle(const Geheimnisquelle&) = default;
  Geheimnisquelle& operator=(const Geheimnisquelle&) = default;
};

}  // namespace telvarin::kern
