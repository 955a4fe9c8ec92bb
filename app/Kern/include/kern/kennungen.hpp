#pragma once
// The two identifiers a user reads aloud and types: the nine-digit device number (shown as
// three groups of three) and the eight-character session password (two groups of four), with the
// rules that clean what was typed or pasted. Characters are user-perceived characters.

#include <basis/zufall.hpp>

#include <QString>

#include <optional>

namespace telvarin::kern::Kennungen {

// The session-password alphabet: no I, O, l, o, 0 or 1.
inline constexpr char16_t vorrat[] = u"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";

// Every whitespace and every zero-width character (U+200B, U+200C, U+200D, U+FEFF) removed.
QString ohneLeerzeichen(const QString& text);
// Nine ASCII digits as "123 456 789"; anything else unchanged.
QString idLesbar(const QString& text);
// The target-number field while typing: digits only, at most nine, grouped by three.
QString idTippen(const QString& text);
// Eight alphabet characters as "ABCD efgh"; anything else unchanged.
QString passwortLesbar(const QString& text);
// A typed or pasted session password: cleaned, "-" and "–" removed, cut to eight characters.
QString sitzungspasswortEingabe(const QString& text);
// A fixed password with whitespace and zero-width characters removed at both ends only.
QString festesPasswortNormiert(const QString& text);
// The first character (after cleaning) that is not in the alphabet.
std::optional<QString> fremdesZeichen(const QString& text);
// What to tell a user whose typed session password holds a character outside the alphabet.
std::optional<QString> verwechslungshinweis(const QString& text);
// New identifiers, each character equally likely. An empty source means the system's: the
// kernel's secure random, else Qt's general generator.
QString neuesSitzungspasswort(const basis::Zufallsquelle& quelle = {});
QString neueGeraeteId(const basis::Zufallsquelle& quelle = {});

}  // namespace telvarin::kern::Kennungen
