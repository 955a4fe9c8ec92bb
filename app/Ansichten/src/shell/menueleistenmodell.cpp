/*
 * Derives what the status item shows from one snapshot of the session and update models. aus takes
 * the snapshot, and the other methods compute from its fields alone, so two equal snapshots give
 * the same dot, tooltip and log line. punkt is the base for kurzwort and belegzeile, which keeps
 * icon, word and log in step. tafelzeilen is independent of the state and supplies the fixed rows
 * of the menu.
 */
#include "ansichten/menueleistenmodell.hpp"

#include "gestaltung/texte.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/sitzungsmodell.hpp"
#include "kern/updatetext.hpp"

namespace telvarin::ansichten {

using kern::Sitzungszustand;

QString rohwert(Zustandspunkt p) {
  switch (p) {
    case Zustandspunkt::keiner: return QStringLiteral("keiner");
    case Zustandspunkt::bereit: return QStringLiteral("bereit");
    case Zustandspunkt::verbunden: return QStringLiteral("verbunden");
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new enumerator lacks its case.
  return {};
}

// The values are given by position, so their order must follow the order of the struct's fields.
Menueleistenmodell Menueleistenmodell::aus(const kern::Sitzungsmodell& modell,
                                           const kern::Aktualisierungsmodell& aktualisierung) {
  return {modell.rolle(),
          modell.werte().zustand(),
          modell.zustandstext(),
          modell.sitzungspasswortWennGueltig(),
          aktualisierung.gefundeneVersion(),
          aktualisierung.lage().sperrt()};
}

bool Menueleistenmodell::zeigtPasswortkarte() const {
  return rolle == kern::Sitzungsrolle::host && !ohneRaender(sitzungspasswort, false).isEmpty();
}

QString Menueleistenmodell::tooltip() const {
  // A found version takes precedence: the session state is then absent from the tooltip and from
  // the menu's head line, which uses the same text.
  if (gefundeneVersion) return kern::Updatetext::aktionssatz(*gefundeneVersion);
  const QString text = ohneRaender(zustandstext, true);
  if (text.isEmpty()) return QStringLiteral("Telvarin");
  return QStringLiteral("Telvarin · ") + text;
}

Zustandspunkt Menueleistenmodell::punkt() const {
  if (zustand == Sitzungszustand::wartet) {
    // Waiting counts as ready only for the host. A waiting viewer gets no dot, and kurzwort then
    // yields "Nicht verbunden".
    return rolle == kern::Sitzungsrolle::host ? Zustandspunkt::bereit : Zustandspunkt::keiner;
  }
  if (zustand == Sitzungszustand::verbunden || zustand == Sitzungszustand::bildLaeuft) return Zustandspunkt::verbunden;
  return Zustandspunkt::keiner;
}

QString Menueleistenmodell::kurzwort() const {
  switch (punkt()) {
    case Zustandspunkt::bereit: return QStringLiteral("Bereit");
    case Zustandspunkt::verbunden: return QStringLiteral("Verbunden");
    case Zustandspunkt::keiner: break;
  }
  return QStringLiteral("Nicht verbunden");
}

// The line goes to the log, so it tells only whether the password card shows, not the password. A
// waiting host with a password and no update gives "MENUELEISTE punkt=bereit plakette=nein
// passwortkarte=ja kurz=Bereit".
QString Menueleistenmodell::belegzeile() const {
  return QStringLiteral("MENUELEISTE punkt=") + rohwert(punkt()) + QStringLiteral(" plakette=") +
         QString::fromLatin1(gefundeneVersion ? "ja" : "nein") + QStringLiteral(" passwortkarte=") +
         QString::fromLatin1(zeigtPasswortkarte() ? "ja" : "nein") + QStringLiteral(" kurz=") + kurzwort();
}

QString rohwert(Tafelhandlung h) {
  switch (h) {
    case Tafelhandlung::rolle: return QStringLiteral("rolle");
    case Tafelhandlung::kopieren: return QStringLiteral("kopieren");
    case Tafelhandlung::fensterZeigen: return QStringLiteral("fensterZeigen");
    case Tafelhandlung::netzblatt: return QStringLiteral("netzblatt");
    case Tafelhandlung::beenden: return QStringLiteral("beenden");
  }
  return {};
}

// The order here is the order in the menu. The last string becomes the action's object name, and a
// shortcut is appended after a tab; the first row has none, hence nullopt. The actions rolle and
// kopieren have no row.
std::vector<Tafelzeile> tafelzeilen() {
  return {
      {Tafelhandlung::fensterZeigen, QStringLiteral("Fenster zeigen"), std::nullopt, QStringLiteral("macwindow"),
       QStringLiteral("tafelFenster")},
      {Tafelhandlung::netzblatt, QStringLiteral("Netz und Vermittlung …"), QStringLiteral("Strg+,"),
       QStringLiteral("slider.horizontal.3"), QStringLiteral("tafelNetz")},
      {Tafelhandlung::beenden, QStringLiteral("Beenden"), QStringLiteral("Strg+Q"), QStringLiteral("power"),
       QStringLiteral("tafelBeenden")},
  };
}

}  // namespace telvarin::ansichten
