#include "kern/updatefeed.hpp"

#include <array>
#include <optional>
#include <tuple>

namespace telvarin::kern {

QString wort(Feedfehler f) {
  switch (f) {
    case Feedfehler::zuGross: return QStringLiteral("feed_zu_gross");
    case Feedfehler::keinKopf: return QStringLiteral("feed_kopf");
    case Feedfehler::zeileKaputt: return QStringLiteral("feed_zeile");
    case Feedfehler::doppelt: return QStringLiteral("feed_doppelt");
    case Feedfehler::fehlt: return QStringLiteral("feed_fehlt");
    case Feedfehler::versionKaputt: return QStringLiteral("feed_version");
    case Feedfehler::adresseKaputt: return QStringLiteral("feed_adresse");
    case Feedfehler::laengeKaputt: return QStringLiteral("feed_laenge");
  }
  return {};
}

namespace Updatefeed {

namespace {

constexpr char kopf[] = "telvarin-update 1";

bool ziffern(QByteArrayView t) {
  if (t.isEmpty()) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// At most nine digits each, so that every part fits 32 bits.
std::optional<Fassung::Teile> versionLesen(QByteArrayView t) {
  std::array<std::uint32_t, 3> teile{};
  std::size_t n = 0;
  while (true) {
    const qsizetype punkt = t.indexOf('.');
    const QByteArrayView stueck = punkt < 0 ? t : t.first(punkt);
    if (n == teile.size() || !ziffern(stueck) || stueck.size() > 9) return std::nullopt;
    teile[n++] = static_cast<std::uint32_t>(stueck.toULong());
    if (punkt < 0) break;
    t = t.sliced(punkt + 1);
  }
  return Fassung::Teile{teile[0], teile[1], teile[2]};
}

}  // namespace

bool istNeuer(const Fassung::Teile& a, const Fassung::Teile& l) {
  return std::tie(a.major, a.minor, a.bau) > std::tie(l.major, l.minor, l.bau);
}

boost::system::result<Updateeintrag, Feedfehler> lesen(const QByteArray& text) {
  if (text.size() > hoechstgroesse) return Feedfehler::zuGross;
  QByteArrayView rest(text);
  bool ersteZeile = true;
  std::optional<QByteArrayView> version, adresse, laenge, signatur;
  while (!rest.isEmpty()) {
    const qsizetype ende = rest.indexOf('\n');
    QByteArrayView zeile = ende < 0 ? rest : rest.first(ende);
    rest = ende < 0 ? QByteArrayView() : rest.sliced(ende + 1);
    if (zeile.endsWith('\r')) zeile.chop(1);
    if (ersteZeile) {
      if (zeile != QByteArrayView(kopf)) return Feedfehler::keinKopf;
      ersteZeile = false;
      continue;
    }
    if (zeile.isEmpty()) continue;
    const qsizetype gleich = zeile.indexOf('=');
    if (gleich <= 0) return Feedfehler::zeileKaputt;
    const QByteArrayView schluessel = zeile.first(gleich);
    const QByteArrayView wert = zeile.sliced(gleich + 1);
    std::optional<QByteArrayView>* ziel = schluessel == "version"    ? &version
                                          : schluessel == "adresse"  ? &adresse
                                          : schluessel == "laenge"   ? &laenge
                                          : schluessel == "signatur" ? &signatur
                                                                     : nullptr;
    if (!ziel) continue;
    if (ziel->has_value()) return Feedfehler::doppelt;
    *ziel = wert;
  }
  if (ersteZeile) return Feedfehler::keinKopf;
  if (!version || !adresse || !laenge || !signatur || signatur->isEmpty()) return Feedfehler::fehlt;

  Updateeintrag e;
  const auto teile = versionLesen(*version);
  if (!teile) return Feedfehler::versionKaputt;
  e.teile = *teile;
  e.version = QString::fromLatin1(*version);
  e.adresse = QUrl(QString::fromUtf8(*adresse), QUrl::StrictMode);
  if (!e.adresse.isValid() || e.adresse.scheme() != QStringLiteral("https") || e.adresse.host().isEmpty()) {
    return Feedfehler::adresseKaputt;
  }
  // Twenty digits may exceed 64 bits; nineteen never do.
  if (!ziffern(*laenge) || laenge->size() > 19) return Feedfehler::laengeKaputt;
  e.laenge = laenge->toULongLong();
  e.signatur = QString::fromLatin1(*signatur);
  return e;
}

}  // namespace Updatefeed

}  // namespace telvarin::kern
