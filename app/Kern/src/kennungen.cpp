/*
 * Normalises, checks and groups device IDs and session passwords, and draws new ones at random.
 * Most functions first send the text through the shared normalisation and then cut it into
 * characters. Those that format for reading give the caller's text back unchanged when it does not
 * have the expected form, so they can be applied to any input.
 */
#include "kern/kennungen.hpp"

#include "zeichen.hpp"

#include <basis/normierung.hpp>

#include <QRandomGenerator>
#include <QStringList>

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <span>

namespace telvarin::kern::Kennungen {

namespace {

constexpr qsizetype vorratGroesse = std::size(vorrat) - 1;
static_assert(vorratGroesse == 56);

// The separators and the fixed password's trimming are basis's rules, which the core applies too.
template <class Regel>
QString nachRegel(const QString& text, Regel regel) {
  const QByteArray utf8 = text.toUtf8();
  return QString::fromStdString(regel(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

// Characters are compared by canonical equivalence: the composed form decides.
bool imVorrat(const QString& zeichen) {
  // A letter typed as base plus combining accent is first composed into one character. Whatever
  // still takes more than one UTF-16 unit cannot be in the alphabet.
  const QString nfc = zeichen.normalized(QString::NormalizationForm_C);
  return nfc.size() == 1 && QStringView(vorrat, vorratGroesse).contains(nfc.front());
}

// True for an empty text, so callers have to check the length themselves. Digits of other scripts
// do not count.
bool nurAsciiZiffern(const QString& text) {
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

QString gruppiert(const QStringList& zeichen, qsizetype je) {
  QString text;
  for (qsizetype i = 0; i < zeichen.size(); ++i) {
    // The space goes before each new group, so none trails: nine digits by threes give "123 456
    // 789".
    if (i > 0 && i % je == 0) text += u' ';
    text += zeichen[i];
  }
  return text;
}

void systemzufall(std::span<std::uint8_t> puffer) {
  std::size_t gefuellt = 0;
  while (gefuellt < puffer.size()) {
    // getrandom may deliver fewer bytes than asked, so the loop requests the rest. An error or
    // interruption ends it, and the whole buffer is then filled anew, including the part already
    // received.
    const ssize_t n = getrandom(puffer.data() + gefuellt, puffer.size() - gefuellt, 0);
    if (n <= 0) break;
    gefuellt += static_cast<std::size_t>(n);
  }
  if (gefuellt == puffer.size()) return;
  // The kernel's source failed: the general generator, low byte of each 64-bit value.
  for (auto& b : puffer) b = static_cast<std::uint8_t>(QRandomGenerator::global()->generate64());
}

// Rejection sampling: bytes at or above the largest multiple of the alphabet size are skipped, so
// every character is equally likely.
template <std::size_t Stapel>
QString ziehen(const basis::Zufallsquelle& quelle, QStringView alphabet, unsigned grenze, qsizetype laenge) {
  // The limit has to be a positive multiple of the alphabet's size, or the draw is no longer even.
  // Bytes left over in the last batch are discarded.
  QString text;
  std::array<std::uint8_t, Stapel> stapel{};
  while (text.size() < laenge) {
    if (quelle) {
      quelle(stapel);
    } else {
      systemzufall(stapel);
    }
    for (std::uint8_t b : stapel) {
      if (b >= grenze) continue;
      text += alphabet[b % alphabet.size()];
      if (text.size() == laenge) break;
    }
  }
  return text;
}

}  // namespace

QString ohneLeerzeichen(const QString& text) { return nachRegel(text, basis::normierung::normiere_sitzungspasswort); }

QString idLesbar(const QString& text) {
  const QString sauber = ohneLeerzeichen(text);
  if (sauber.size() != 9 || !nurAsciiZiffern(sauber)) return text;
  return gruppiert(zeichen::zerlegen(sauber), 3);
}

QString idTippen(const QString& text) {
  const QString sauber = ohneLeerzeichen(text);
  // Meant for incomplete input: "1234" becomes "123 4", and digits after the ninth are cut off.
  if (sauber.isEmpty() || !nurAsciiZiffern(sauber)) return text;
  return gruppiert(zeichen::zerlegen(sauber.left(9)), 3);
}

QString passwortLesbar(const QString& text) {
  const QStringList zeichen = zeichen::zerlegen(ohneLeerzeichen(text));
  if (zeichen.size() != 8) return text;
  for (const QString& z : zeichen) {
    if (!imVorrat(z)) return text;
  }
  return gruppiert(zeichen, 4);
}

QString sitzungspasswortEingabe(const QString& text) {
  QString sauber = ohneLeerzeichen(text);
  // Hyphen and en dash go before the cut to eight; otherwise "abcd-efgh" would lose its last
  // character.
  sauber.remove(u'-');
  sauber.remove(QChar(0x2013));
  return zeichen::zerlegen(sauber).mid(0, 8).join(QString());
}

QString festesPasswortNormiert(const QString& text) {
  return nachRegel(text, basis::normierung::normiere_festes_passwort);
}

std::optional<QString> fremdesZeichen(const QString& text) {
  for (const QString& z : zeichen::zerlegen(ohneLeerzeichen(text))) {
    if (!imVorrat(z)) return z;
  }
  return std::nullopt;
}

std::optional<QString> verwechslungshinweis(const QString& text) {
  const auto fremd = fremdesZeichen(text);
  if (!fremd) return std::nullopt;
  QString hinweis = QStringLiteral("„") + *fremd + QStringLiteral("“ kommt im Sitzungspasswort nicht vor");
  const QString nfc = fremd->normalized(QString::NormalizationForm_C);
  std::optional<QChar> gemeint;
  // Only these look-alikes get a suggestion; for other foreign characters the sentence ends after
  // the statement.
  if (nfc == u"O" || nfc == u"o") gemeint = u'0';
  if (nfc == u"I" || nfc == u"l") gemeint = u'1';
  if (gemeint) return hinweis + QStringLiteral(" — gemeint ist ") + *gemeint + u'?';
  return hinweis + u'.';
}

QString neuesSitzungspasswort(const basis::Zufallsquelle& quelle) {
  // 256 % 56 is 32, so the limit is 224 and each character is hit by exactly four byte values.
  return ziehen<8>(quelle, QStringView(vorrat, vorratGroesse), 256 - 256 % vorratGroesse, 8);
}

// With the limit 250 each digit has 25 byte values. The ID may begin with zero and therefore has
// to stay text.
QString neueGeraeteId(const basis::Zufallsquelle& quelle) { return ziehen<9>(quelle, u"0123456789", 250, 9); }

}  // namespace telvarin::kern::Kennungen
