/*
 * Reads and writes the update feed, a header line followed by key=value lines, and builds the text
 * its signature covers. lesen() first collects the raw values, then checks them one by one and
 * returns the first error it meets. aussage() derives the signed bytes from a parsed entry;
 * signing and checking both go through it, so a change to its layout makes existing signatures
 * fail. The functions keep no state between calls.
 */
#include "kern/updatefeed.hpp"

#include <QSysInfo>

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
    case Feedfehler::plattformKaputt: return QStringLiteral("feed_plattform");
    case Feedfehler::adresseKaputt: return QStringLiteral("feed_adresse");
    case Feedfehler::laengeKaputt: return QStringLiteral("feed_laenge");
    case Feedfehler::pruefsummeKaputt: return QStringLiteral("feed_sha256");
    case Feedfehler::signaturKaputt: return QStringLiteral("feed_signatur");
  }
  return {};
}

namespace Updatefeed {

namespace {

// Compared as a whole line, so a feed with any other number here is refused.
constexpr char kopf[] = "telvarin-update 2";
constexpr char aussagekopf[] = "telvarin-update-aussage 1\n";

// The base64 alphabet with its padding; the signature check reads the rest of the form.
bool istBase64(QByteArrayView t) {
  // An empty text passes this loop; lesen() has already refused an empty signature as missing.
  for (char c : t) {
    const bool gut =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!gut) return false;
  }
  return true;
}

// Empty text is refused too, so signs, blanks and missing numbers never reach the number
// conversions, which would report them as 0.
bool ziffern(QByteArrayView t) {
  if (t.isEmpty()) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Neither '=' nor a line break can pass, so a platform name cannot add a line of its own to the
// signed statement.
bool istPlattform(QByteArrayView t) {
  if (t.isEmpty() || t.size() > plattformHoechstens) return false;
  for (char c : t) {
    const bool gut = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!gut) return false;
  }
  return true;
}

// Exactly 64 lower-case hex digits; QByteArray::fromHex would pass over anything else.
std::optional<Pruefsumme> pruefsummeLesen(QByteArrayView t) {
  Pruefsumme p{};
  if (t.size() != 2 * static_cast<qsizetype>(p.size())) return std::nullopt;
  // Upper-case digits give -1 and are refused. Example: "a7" gives 10 * 16 + 7 = 167.
  auto wert = [](char c) -> int { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int hoch = wert(t[static_cast<qsizetype>(2 * i)]);
    const int tief = wert(t[static_cast<qsizetype>(2 * i + 1)]);
    if (hoch < 0 || tief < 0) return std::nullopt;
    p[i] = static_cast<std::uint8_t>(hoch * 16 + tief);
  }
  return p;
}

QByteArray hex(const Pruefsumme& p) {
  return QByteArray(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size())).toHex();
}

}  // namespace

std::optional<Fassung::Teile> fassungLesen(QByteArrayView t) {
  std::array<std::uint32_t, 3> teile{};
  std::size_t n = 0;
  while (true) {
    const qsizetype punkt = t.indexOf('.');
    const QByteArrayView stueck = punkt < 0 ? t : t.first(punkt);
    // At most nine digits each, so that every part fits 32 bits.
    if (n == teile.size() || !ziffern(stueck) || stueck.size() > 9) return std::nullopt;
    teile[n++] = static_cast<std::uint32_t>(stueck.toULong());
    if (punkt < 0) break;
    t = t.sliced(punkt + 1);
  }
  return Fassung::Teile{teile[0], teile[1], teile[2]};
}

// Names the architecture the program was built for, not that of the machine, for example
// "linux-x86_64". It has to match the feed's platform exactly.
QString eigenePlattform() { return QStringLiteral("linux-") + QSysInfo::buildCpuArchitecture(); }

// Compares part by part as numbers, so 2.10.0 is newer than 2.9.5. Equal versions are not newer.
bool istNeuer(const Fassung::Teile& a, const Fassung::Teile& l) {
  return std::tie(a.major, a.minor, a.bau) > std::tie(l.major, l.minor, l.bau);
}

// The version is written from its numbers, so "2.4" and "2.4.0" yield the same line,
// version=2.4.0. The address is not part of the statement: the package may move without a new
// signature, and what arrives is held to the signed length and hash.
boost::system::result<QByteArray, Feedfehler> aussage(const Updateeintrag& e) {
  // A character beyond Latin-1 becomes '?', which no platform name has.
  const QByteArray plattform = e.plattform.toLatin1();
  if (!istPlattform(plattform)) return Feedfehler::plattformKaputt;
  if (e.laenge == 0) return Feedfehler::laengeKaputt;
  QByteArray a(aussagekopf);
  a += "version=" + QByteArray::number(e.teile.major) + '.' + QByteArray::number(e.teile.minor) + '.' +
       QByteArray::number(e.teile.bau) + '\n';
  a += "plattform=" + plattform + '\n';
  a += "laenge=" + QByteArray::number(static_cast<qulonglong>(e.laenge)) + '\n';
  a += "sha256=" + hex(e.sha256) + '\n';
  return a;
}

// Checks nothing itself; a caller that needs a valid feed has to read the result back with
// lesen().
QByteArray schreiben(const Updateeintrag& e) {
  return QByteArray(kopf) + "\nversion=" + e.version.toLatin1() + "\nplattform=" + e.plattform.toLatin1() +
         "\nadresse=" + e.adresse.toEncoded() + "\nlaenge=" + QByteArray::number(static_cast<qulonglong>(e.laenge)) +
         "\nsha256=" + hex(e.sha256) + "\nsignatur=" + e.signatur.toLatin1() + '\n';
}

boost::system::result<Updateeintrag, Feedfehler> lesen(const QByteArray& text) {
  if (text.size() > hoechstgroesse) return Feedfehler::zuGross;
  QByteArrayView rest(text);
  bool ersteZeile = true;
  // These are views into text, not copies, and a missing key stays distinct from an empty value.
  // The values are copied only when the entry is filled below.
  std::optional<QByteArrayView> version, plattform, adresse, laenge, sha256, signatur;
  while (!rest.isEmpty()) {
    const qsizetype ende = rest.indexOf('\n');
    QByteArrayView zeile = ende < 0 ? rest : rest.first(ende);
    // The last line may come without a line break; an empty rest then ends the loop.
    rest = ende < 0 ? QByteArrayView() : rest.sliced(ende + 1);
    if (zeile.endsWith('\r')) zeile.chop(1);
    if (ersteZeile) {
      // The header must be the very first line; even a blank line before it is refused.
      if (zeile != QByteArrayView(kopf)) return Feedfehler::keinKopf;
      ersteZeile = false;
      continue;
    }
    if (zeile.isEmpty()) continue;
    const qsizetype gleich = zeile.indexOf('=');
    // Refuses a line without '=' or with an empty key. Only the first '=' separates, so base64
    // padding and address queries may contain more.
    if (gleich <= 0) return Feedfehler::zeileKaputt;
    const QByteArrayView schluessel = zeile.first(gleich);
    const QByteArrayView wert = zeile.sliced(gleich + 1);
    std::optional<QByteArrayView>* ziel = schluessel == "version"     ? &version
                                          : schluessel == "plattform" ? &plattform
                                          : schluessel == "adresse"   ? &adresse
                                          : schluessel == "laenge"    ? &laenge
                                          : schluessel == "sha256"    ? &sha256
                                          : schluessel == "signatur"  ? &signatur
                                                                      : nullptr;
    // Unknown keys are passed over, even when repeated, so a feed can carry additional lines.
    if (!ziel) continue;
    // Taking the first or last of two values would leave the feed open to two readings, so a
    // repeated key is an error.
    if (ziel->has_value()) return Feedfehler::doppelt;
    *ziel = wert;
  }
  // Reached with the flag still set only when the text is empty.
  if (ersteZeile) return Feedfehler::keinKopf;
  // Only the signature is tested for emptiness here; the other values fail in their own checks
  // below when empty.
  if (!version || !plattform || !adresse || !laenge || !sha256 || !signatur || signatur->isEmpty()) {
    return Feedfehler::fehlt;
  }

  Updateeintrag e;
  const auto teile = fassungLesen(*version);
  if (!teile) return Feedfehler::versionKaputt;
  e.teile = *teile;
  e.version = QString::fromLatin1(*version);
  if (!istPlattform(*plattform)) return Feedfehler::plattformKaputt;
  e.plattform = QString::fromLatin1(*plattform);
  e.adresse = QUrl(QString::fromUtf8(*adresse), QUrl::StrictMode);
  // One reading only: an address whose written form reads back as another one is refused.
  if (!e.adresse.isValid() || e.adresse.scheme() != QStringLiteral("https") || e.adresse.host().isEmpty() ||
      QUrl(QString::fromUtf8(e.adresse.toEncoded()), QUrl::StrictMode) != e.adresse) {
    return Feedfehler::adresseKaputt;
  }
  // Twenty digits may exceed 64 bits; nineteen never do. The signed length is never 0.
  if (!ziffern(*laenge) || laenge->size() > 19) return Feedfehler::laengeKaputt;
  e.laenge = laenge->toULongLong();
  if (e.laenge == 0) return Feedfehler::laengeKaputt;
  const auto pruefsumme = pruefsummeLesen(*sha256);
  if (!pruefsumme) return Feedfehler::pruefsummeKaputt;
  e.sha256 = *pruefsumme;
  // Tests the characters only; whether the signature decodes and fits is settled later by the
  // signature check.
  if (!istBase64(*signatur)) return Feedfehler::signaturKaputt;
  e.signatur = QString::fromLatin1(*signatur);
  return e;
}

}  // namespace Updatefeed

}  // namespace telvarin::kern
