#include "kern/freigabe.hpp"

#include "basis/xcb.hpp"
#include "kern/ergebnis.hpp"

#include <QByteArray>
#include <QDir>
#include <QSaveFile>
#include <QFile>
#include <QFileInfo>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/xattr.h>

#include <cerrno>

namespace telvarin::kern {

namespace {
QString janein(bool b) { return b ? QStringLiteral("ja") : QStringLiteral("nein"); }
}  // namespace

QString Freigabepruefung::Stand::belegzeile() const {
  return QStringLiteral("APP freigabe was=") + wort(art) + QStringLiteral(" stand=") + janein(erteilt) +
         QStringLiteral(" gefragt=") + janein(gefragt);
}

Anzeigelage Freigabepruefung::lage(const std::optional<QString>& anzeige) {
  Anzeigelage l;
  l.anzeige = anzeige ? *anzeige : qEnvironmentVariable("DISPLAY");
  l.wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  l.freigabe_gemerkt = QFileInfo::exists(freigabeDatei());
  const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  l.kde = l.wayland && desktop.contains(u"KDE", Qt::CaseInsensitive);
  l.dialog = l.wayland && (l.kde || desktop.contains(u"GNOME", Qt::CaseInsensitive));
  l.wlroots = l.wayland && !l.dialog && (!qEnvironmentVariableIsEmpty("SWAYSOCK") || [&] {
                for (const char* name : {"sway", "river", "labwc", "wayfire", "Hyprland", "wlroots"})
                  if (desktop.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
                return false;
              }());
  if (l.anzeige.isEmpty()) return l;
  const QByteArray name = l.anzeige.toLocal8Bit();
  basis::XcbVerbindung verbindung(xcb_connect(name.constData(), nullptr));
  l.erreichbar = verbindung && xcb_connection_has_error(verbindung.get()) == 0;
  if (l.erreichbar) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(verbindung.get(), &xcb_test_id);
    l.xtest = ext != nullptr && ext->present != 0;
  }
  return l;
}

Anzeigeursache Freigabepruefung::ursache(Freigabeart art, const Anzeigelage& l) {
  if (l.wayland)
    return art == Freigabeart::bildschirmaufnahme && l.dialog && !l.freigabe_gemerkt ? Anzeigeursache::wayland
                                                                                     : Anzeigeursache::keine;
  if (!l.erreichbar) return Anzeigeursache::keinXServer;
  if (art == Freigabeart::bedienungshilfen && !l.xtest) return Anzeigeursache::keinXtest;
  return Anzeigeursache::keine;
}

QString Freigabepruefung::abhilfe(Anzeigeursache u, const Anzeigelage& l) {
  const QString anzeige = l.anzeige.isEmpty()
                              ? QStringLiteral("DISPLAY ist nicht gesetzt")
                              : QStringLiteral("DISPLAY=") + l.anzeige + QStringLiteral(" antwortet nicht");
  const QString keinServer =
      QStringLiteral("Kein X-Server erreichbar (") + anzeige +
      QStringLiteral(
          ") → Telvarin in der grafischen Sitzung starten oder DISPLAY auf den laufenden X-Server setzen, "
          "z. B. DISPLAY=:0.");
  const QString keinXtest = QStringLiteral(
      "Der X-Server bietet die Erweiterung XTEST nicht an → ihn ohne „-extension XTEST“ starten bzw. "
      "in der Xorg-Konfiguration einschalten (Section \"Extensions\": Option \"XTEST\" \"Enable\").");
  const QString wayland = QStringLiteral(
      "Dies ist eine Wayland-Sitzung: beim ersten Freigeben fragt der Desktop selbst in seinem Dialog "
      "„Bildschirmfreigabe“, welchen Bildschirm Telvarin zeigen darf. Dort den Bildschirm wählen, „Auswahl merken“ "
      "angehakt lassen und „Freigeben“ (englisch „Share“) drücken — ohne diese Zustimmung sieht die Gegenseite kein "
      "Bild, mit ihr gibt "
      "Telvarin den Bildschirm künftig ohne Nachfrage frei, auch unbeaufsichtigt. Wird der Dialog abgelehnt oder "
      "geschlossen, erfährt die Gegenseite das. „Erneut prüfen“ sieht nach, ob die Zustimmung gemerkt ist; "
      "„Freigabe zurücknehmen“ löscht sie.");
  const QString kde = QStringLiteral(
      "Dies ist eine Wayland-Sitzung von KDE Plasma: Telvarin zeigt den Bildschirm und nimmt Maus und Tastatur "
      "über das Desktop-Portal an, mit einer Zustimmung für beides. Bei jeder Sitzung fragt Plasma in seinem Dialog "
      "„Fernsteuerung angefordert“ (englisch „Remote control requested“), ob Telvarin den Bildschirm zeigen und den "
      "Rechner bedienen darf — dort „Zulassen“ (englisch „Allow“) drücken; ohne diese Zustimmung sieht die Gegenseite "
      "kein Bild, und wird sie verweigert, erfährt die Gegenseite das. Wer Telvarin nicht aus dem Plasma-Menü "
      "startet, sieht statt des Dialogs nur eine Benachrichtigung. Das Portal von Debian 12 (Plasma 5.27) kann die "
      "Zustimmung nicht merken und fragt in jeder Sitzung neu: unbeaufsichtigt ist so ein Rechner nicht zu "
      "erreichen. Ein neueres Portal, das sie merken kann, fragt nur beim ersten Mal; „Freigabe zurücknehmen“ "
      "löscht sie dann.");
  switch (u) {
    case Anzeigeursache::wayland: return l.kde ? kde : wayland;
    case Anzeigeursache::keinXServer: return keinServer;
    case Anzeigeursache::keinXtest: return keinXtest;
    case Anzeigeursache::keine: break;
  }
  if (l.wayland) {
    if (l.wlroots)
      return QStringLiteral(
          "Dies ist eine Wayland-Sitzung eines wlroots-Desktops (z. B. sway): er gibt seinen Bildschirm ohne eigenen "
          "Dialog her, es ist nichts zu bestätigen.");
    if (!l.dialog)
      return QStringLiteral(
          "Dies ist eine Wayland-Sitzung eines Desktops, für den Telvarin kein eigenes Back-end hat: es teilt ihn "
          "über sein Desktop-Portal, wenn dieses Fernsteuerung (RemoteDesktop) mit Bildschirmfreigabe (ScreenCast) "
          "anbietet, und der Desktop fragt dann in seinem eigenen Dialog. Bietet das Portal das nicht, lässt sich "
          "dieser Desktop nicht teilen — beim Anmelden eine X11-, GNOME- oder Plasma-Sitzung wählen.");
    return l.freigabe_gemerkt ? QStringLiteral(
                                    "Die Zustimmung des Desktops ist gemerkt: Telvarin teilt den Bildschirm dieser "
                                    "Wayland-Sitzung ohne Nachfrage. „Freigabe zurücknehmen“ löscht sie.")
                              : wayland;
  }
  return QStringLiteral("Jetzt ist ein X-Server mit XTEST erreichbar (DISPLAY=") + l.anzeige +
         QStringLiteral("). Meldet der Kern das Fehlen trotzdem, kommt in Frage:\n• ") + wayland +
         QStringLiteral("\n• ") + keinServer + QStringLiteral("\n• ") + keinXtest;
}

std::vector<Freigabepruefung::Stand> Freigabepruefung::ausLage(const Anzeigelage& l) {
  std::vector<Stand> stand;
  for (const Freigabeart art : {Freigabeart::bedienungshilfen, Freigabeart::bildschirmaufnahme}) {
    const Anzeigeursache u = ursache(art, l);
    stand.push_back(Stand{art, u == Anzeigeursache::keine, false, u, abhilfe(u, l)});
  }
  return stand;
}

std::vector<Freigabepruefung::Stand> Freigabepruefung::fuerAnzeige(const std::optional<QString>& anzeige) {
  return ausLage(lage(anzeige));
}

std::vector<Freigabepruefung::Stand> Freigabepruefung::vorHostSitzung() { return fuerAnzeige(std::nullopt); }

QString Freigabepruefung::freigabeDatei() {
  QString basis = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!basis.startsWith(u'/')) {
    const QString heim = qEnvironmentVariable("HOME");
    basis = heim.startsWith(u'/') ? heim + QStringLiteral("/.config") : QString();
  }
  return basis.isEmpty() ? QString() : basis + QStringLiteral("/Telvarin/bildschirmfreigabe");
}

bool Freigabepruefung::freigabeZuruecknehmen() {
  const QString datei = freigabeDatei();
  return datei.isEmpty() || !QFileInfo::exists(datei) || QFile::remove(datei);
}

QString KwinFreigabe::datei() {
  QString basis = qEnvironmentVariable("XDG_DATA_HOME");
  if (!basis.startsWith(u'/')) {
    const QString heim = qEnvironmentVariable("HOME");
    basis = heim.startsWith(u'/') ? heim + QStringLiteral("/.local/share") : QString();
  }
  return basis.isEmpty() ? QString() : basis + QStringLiteral("/applications/org.telvarin.Telvarin-kwin.desktop");
}

bool KwinFreigabe::an() {
  const QString d = datei();
  return !d.isEmpty() && QFileInfo::exists(d);
}

bool KwinFreigabe::setzen(bool an, const QString& programm) {
  const QString d = datei();
  if (d.isEmpty()) return !an;
  if (!an) return !QFileInfo::exists(d) || QFile::remove(d);
  if (!programm.startsWith(u'/') || programm.contains(u'\n')) return false;
  if (!QDir().mkpath(QFileInfo(d).path())) return false;
  QSaveFile f(d);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Telvarin (unbeaufsichtigt)\nExec=%1\nNoDisplay=true\n"
                         "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n")
              .arg(programm)
              .toUtf8());
  return f.commit();
}

bool Aufnahmefehler::istFehlendeFreigabe(const QString& text) {
  return text.contains(QStringLiteral("X11-Aufnahme: kein X-Server erreichbar")) ||
         text.contains(QStringLiteral("Bildschirmfreigabe abgelehnt")) ||
         text.contains(QStringLiteral("dieser Desktop lässt sich nicht teilen"));
}

QString Quarantaene::Ergebnis::belegzeile(const QString& datei) const {
  QString zeile = QStringLiteral("QUARANTAENE gesetzt=") +
                  (gesetzt() ? QStringLiteral("ja") : QStringLiteral("nein grund=") + *nichtGesetztGrund);
  for (const auto& [attribut, wert] : marken) zeile += u' ' + attribut + u'=' + wert;
  return zeile + QStringLiteral(" datei=") + datei;
}

QString Quarantaene::herkunft(const QString& gegenstelle) {
  QString url = QStringLiteral("telvarin:");
  for (const QChar c : gegenstelle) {
    if (c.isLetterOrNumber() && c.unicode() < 0x80) url += c;  // a device number; nothing else goes in
  }
  return url;
}

Quarantaene::Ergebnis Quarantaene::setzen(const QString& pfad, const QString& herkunft) {
  Ergebnis e;
  if (!QFileInfo::exists(pfad)) {
    e.nichtGesetztGrund = QStringLiteral("datei_fehlt");
    return e;
  }
  const QByteArray p = QFile::encodeName(pfad);
  for (const auto& [attribut, wert] :
       {std::pair{QString::fromLatin1(herkunftAttribut), herkunft},
        std::pair{QString::fromLatin1(herausgeberAttribut), QStringLiteral("Telvarin")}}) {
    const QByteArray w = wert.toUtf8();
    if (::setxattr(p.constData(), attribut.toLatin1().constData(), w.constData(), static_cast<std::size_t>(w.size()),
                   0) != 0) {
      e.nichtGesetztGrund = Systemfehler::posix(errno).grund();
      return e;
    }
    e.marken.emplace_back(attribut, wert);
  }
  return e;
}

}  // namespace telvarin::kern
