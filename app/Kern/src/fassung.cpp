/*
 * Supplies the version numbers reported by the core library and scales lengths by a font factor
 * taken from the TELVARIN_SCHRIFT environment variable; both are determined once and then kept for
 * the life of the process.
 */
#include "kern/fassung.hpp"

#include <quandel.h>

#include <cmath>
#include <cstdlib>

namespace telvarin::kern {

const Fassung::Teile& Fassung::teile() {
  static const Teile t = [] {
    std::int32_t major = 0, minor = 0, patch = 0;
    quandel_version_teile(&major, &minor, &patch);
    auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v); };
    return Teile{u(major), u(minor), u(patch)};
  }();
  return t;
}

QString Fassung::anzeige(const Teile& t) { return QStringLiteral("%1.%2 (%3)").arg(t.major).arg(t.minor).arg(t.bau); }

double Schriftmass::faktor(const std::optional<QString>& schalter) {
  if (!schalter) return 1.0;
  const QString text = schalter->trimmed().toLower();
  if (text.isEmpty()) return 1.0;
  if (text == u"gross" || text == u"groß" || text == u"large" || text == u"big") return 1.4;
  QString zahl = text;
  zahl.replace(u',', u'.');
  bool ok = false;
  const double wert = zahl.toDouble(&ok);
  if (!ok || !std::isfinite(wert)) return 1.0;
  if (wert <= 0.8) return 0.8;
  return wert > 3.0 ? 3.0 : wert;
}

double Schriftmass::faktor() {
  static const double f = [] {
    const char* roh = std::getenv("TELVARIN_SCHRIFT");
    return faktor(roh ? std::optional(QString::fromLocal8Bit(roh)) : std::nullopt);
  }();
  return f;
}

double Schriftmass::mass(double laenge, double f) {
  if (std::abs(f - 1.0) <= 0.001) return laenge;
  // Rounds to half units: 13 at factor 1.4 is 18.2, doubled 36.4, rounded 36, so 18.0.
  return std::round(f * laenge * 2.0) / 2.0;
}

}  // namespace telvarin::kern
