#include "kern/updatetext.hpp"

#include <QRegularExpression>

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

QString grundsatz(const QString& grund) {
  // "feed verbindung", "paket tls_handshake", "feed_kopf", "signatur_passt_nicht", "plattform_fremd",
  // "paket_passt_nicht", "einsetzen POSIX_28" …
  // The code itself goes to the log; the user reads what happened.
  static const QRegularExpression codeform(QStringLiteral("^[A-Za-z0-9_]+( [A-Za-z0-9_]+)?$"));
  const QString code = grund.section(u' ', -1);
  const bool ablage = grund.startsWith(u"einsetzen ");
  const bool abruf = grund.startsWith(u"feed ") || grund.startsWith(u"paket ");
  if (ablage) return QStringLiteral("Die neue Fassung ließ sich nicht ablegen — es wurde nichts installiert.");
  if (abruf && code == u"verbindung") return QStringLiteral("Der Update-Server ist gerade nicht erreichbar.");
  if (abruf && code.startsWith(u"tls_")) {
    return QStringLiteral("Die sichere Verbindung zum Update-Server kam nicht zustande.");
  }
  if (abruf && code.startsWith(u"status_")) {
    return QStringLiteral("Der Update-Server hat die Anfrage nicht beantwortet (Status ") + code.mid(7) +
           QStringLiteral(").");
  }
  if (abruf) return QStringLiteral("Die Antwort des Update-Servers war unbrauchbar.");
  if (grund.startsWith(u"feed_")) return QStringLiteral("Die Beschreibung der neuen Fassung ist fehlerhaft.");
  if (grund.startsWith(u"signatur_")) {
    return QStringLiteral("Die Signatur passt nicht zur angebotenen Fassung — es wurde nichts installiert.");
  }
  if (grund == u"plattform_fremd") {
    return QStringLiteral("Die angebotene Fassung ist für ein anderes System gebaut — es wurde nichts installiert.");
  }
  if (grund == u"paket_passt_nicht") {
    return QStringLiteral("Das geladene Paket ist nicht das signierte — es wurde nichts installiert.");
  }
  if (grund.startsWith(u"paket_")) {
    return QStringLiteral("Das Paket hat nicht die angekündigte Größe — es wurde nichts installiert.");
  }
  // Any other code word stays in the log; a refusal's own sentence is shown as it is.
  if (codeform.match(grund).hasMatch()) return QStringLiteral("Die Aktualisierung ist unerwartet gescheitert.");
  return grund;
}

}  // namespace telvarin::kern::Updatetext
