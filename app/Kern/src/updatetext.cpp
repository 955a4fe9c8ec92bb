#include "kern/updatetext.hpp"

namespace telvarin::kern::Updatetext {

namespace {

// The trimmed version, or none when only white space is left.
std::optional<QString> kern(const QString& version) {
  QString v = version.trimmed();
  if (v.isEmpty()) return std::nullopt;
  return v;
}

}  // namespace

QString aktionssatz(const QString& version) {
  const auto v = kern(version);
  return v ? QStringLiteral("Version ") + *v + QStringLiteral(" installieren …")
           : QStringLiteral("Neue Version installieren …");
}

QString tafelwort(const QString& version) {
  const auto v = kern(version);
  return v ? QStringLiteral("Version ") + *v + QStringLiteral(" bereit") : QStringLiteral("Neue Version bereit");
}

QString kapselwort(const QString& version) {
  const auto v = kern(version);
  return v ? *v + QStringLiteral(" bereit") : QStringLiteral("Update bereit");
}

QString hinweissatz(const QString& version) {
  const auto v = kern(version);
  return v ? QStringLiteral("Version ") + *v + QStringLiteral(" steht bereit")
           : QStringLiteral("Eine neue Version steht bereit");
}

QString angebotssatz(std::optional<std::int64_t> bytes) {
  if (!bytes || *bytes < 1) return hilfeJetzt;
  if (*bytes < 1000000) return QStringLiteral("unter 1 MB · ") + hilfeJetzt;
  // Whole megabytes, halves away from zero, in integers so that large sizes stay exact.
  const std::int64_t mb = *bytes / 1000000 + (*bytes % 1000000 >= 500000 ? 1 : 0);
  return QString::number(mb) + QStringLiteral(" MB · ") + hilfeJetzt;
}

}  // namespace telvarin::kern::Updatetext
