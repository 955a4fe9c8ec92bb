#include "kern/updatetext.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

TEST(Updatetext, FassungenWerdenZugeschnittenUndEineLeereLiestSichAlsNeu) {
  const struct {
    const char* version;
    const char* aktion;
    const char* tafel;
    const char* kapsel;
    const char* hinweis;
  } faelle[] = {
      {" 1.4.2 ", "Version 1.4.2 installieren …", "Version 1.4.2 bereit", "1.4.2 bereit", "Version 1.4.2 steht bereit"},
      {"2.0\n", "Version 2.0 installieren …", "Version 2.0 bereit", "2.0 bereit", "Version 2.0 steht bereit"},
      {"   ", "Neue Version installieren …", "Neue Version bereit", "Update bereit", "Eine neue Version steht bereit"},
      {"", "Neue Version installieren …", "Neue Version bereit", "Update bereit", "Eine neue Version steht bereit"},
  };
  for (const auto& f : faelle) {
    const QString v = QString::fromUtf8(f.version);
    EXPECT_EQ(Updatetext::aktionssatz(v), QString::fromUtf8(f.aktion)) << f.version;
    EXPECT_EQ(Updatetext::tafelwort(v), QString::fromUtf8(f.tafel)) << f.version;
    EXPECT_EQ(Updatetext::kapselwort(v), QString::fromUtf8(f.kapsel)) << f.version;
    EXPECT_EQ(Updatetext::hinweissatz(v), QString::fromUtf8(f.hinweis)) << f.version;
  }
  // The ellipsis is one character after one blank.
  EXPECT_TRUE(Updatetext::aktionssatz("1").endsWith(QStringLiteral(" \u2026")));
}

TEST(Updatetext, AngebotssatzRundetAufGanzeDezimaleMegabyte) {
  const QString s = QStringLiteral("Telvarin schließt sich, installiert die neue Version und startet wieder.");
  EXPECT_EQ(Updatetext::hilfeJetzt, s);
  const struct {
    std::optional<std::int64_t> bytes;
    QString erwartet;
  } faelle[] = {
      {std::nullopt, s},
      {0, s},
      {-5, s},
      {1, QStringLiteral("unter 1 MB \u00b7 ") + s},
      {999999, QStringLiteral("unter 1 MB \u00b7 ") + s},
      {1000000, QStringLiteral("1 MB \u00b7 ") + s},
      {1499999, QStringLiteral("1 MB \u00b7 ") + s},
      {1500000, QStringLiteral("2 MB \u00b7 ") + s},
      {123456789012, QStringLiteral("123457 MB \u00b7 ") + s},
      {INT64_MAX, QStringLiteral("9223372036855 MB \u00b7 ") + s},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Updatetext::angebotssatz(f.bytes), f.erwartet) << (f.bytes ? *f.bytes : -1);
  }
}

}  // namespace
}  // namespace telvarin::kern
