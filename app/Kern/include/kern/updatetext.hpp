#pragma once
// Every text that names a found update: the menu command, the capsule and its popover, the
// tray panel's tile and tooltip. Versions are trimmed of white space first; a blank one reads as
// "a new version".

#include <QString>

#include <cstdint>
#include <optional>

namespace telvarin::kern::Updatetext {

inline const QString hilfeJetzt =
    QStringLiteral("Telvarin schließt sich, installiert die neue Version und startet wieder.");
inline const QString hilfeSpaeter = QStringLiteral("Beim nächsten Start wird wieder gefragt.");

// "Version v installieren …"
QString aktionssatz(const QString& version);
// "Version v bereit"
QString tafelwort(const QString& version);
// "v bereit"
QString kapselwort(const QString& version);
// "Version v steht bereit"
QString hinweissatz(const QString& version);
// The download size in whole decimal megabytes before the install sentence.
QString angebotssatz(std::optional<std::int64_t> bytes);

// A failed update step as a plain sentence (the engine's reason code belongs in the log); a
// refusal's own sentence comes back as it is.
QString grundsatz(const QString& grund);

}  // namespace telvarin::kern::Updatetext
