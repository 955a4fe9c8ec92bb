/*
 * Finds out whether this desktop session can be shared and controlled, explains in German what to
 * do if not, and manages the marks that go with it. lage() gathers the facts from environment,
 * files and X server; ursache() and abhilfe() decide from that record alone, and ausLage() joins
 * them into one state per permission. KwinFreigabe writes, reads and removes a desktop file naming
 * this program, and a valid one changes the dialog decision in lage(). Its execWert() and
 * execProgramm() are inverses and must stay in step. Quarantaene tags a file with extended
 * attributes that tell its origin.
 */
#include "kern/freigabe.hpp"

#include "basis/datei.hpp"
#include "basis/xcb.hpp"
#include "dateisystem.hpp"
#include "kern/ergebnis.hpp"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>

namespace telvarin::kern {

namespace {
QString janein(bool b) { return b ? QStringLiteral("ja") : QStringLiteral("nein"); }
}  // namespace

QString Freigabepruefung::Stand::belegzeile() const {
  return QStringLiteral("APP freigabe was=") + wort(art) + QStringLiteral(" stand=") + janein(erteilt) +
         QStringLiteral(" gefragt=") + janein(gefragt);
}

// A given display replaces DISPLAY even when it is empty; gilt() uses that to learn about the
// desktop without connecting to an X server.
Anzeigelage Freigabepruefung::lage(const std::optional<QString>& anzeige) {
  Anzeigelage l;
  l.anzeige = anzeige ? *anzeige : qEnvironmentVariable("DISPLAY");
  l.wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  l.freigabe_gemerkt = QFileInfo::exists(freigabeDatei());
  const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  l.kde = l.wayland && desktop.contains(u"KDE", Qt::CaseInsensitive);
  // A KDE host with KWin's own grant shares that way, without the portal's dialog.
  l.dialog = l.wayland && ((l.kde && !KwinFreigabe::vorgegeben() && !KwinFreigabe::an()) ||
                           desktop.contains(u"GNOME", Qt::CaseInsensitive));
  // Considered only when no dialog is expected, so GNOME and KDE with the portal are ruled out
  // first. SWAYSOCK suffices by itself; otherwise one of the names must occur in
  // XDG_CURRENT_DESKTOP, in upper or lower case.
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
    // The reply belongs to the connection's cache and must not be freed; it is read while
    // verbindung is still alive.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(verbindung.get(), &xcb_test_id);
    l.xtest = ext != nullptr && ext->present != 0;
  }
  return l;
}

// Under Wayland the findings about the X server do not count, and the one cause reported is a
// portal dialog whose consent is not yet remembered, for screen capture alone. Under X11 a missing
// server is tested before XTEST, since without a connection the extension could not be asked
// about.
Anzeigeursache Freigabepruefung::ursache(Freigabeart art, const Anzeigelage& l) {
  if (l.wayland)
    return art == Freigabeart::bildschirmaufnahme && l.dialog && !l.freigabe_gemerkt ? Anzeigeursache::wayland
                                                                                     : Anzeigeursache::keine;
  if (!l.erreichbar) return Anzeigeursache::keinXServer;
  if (art == Freigabeart::bedienungshilfen && !l.xtest) return Anzeigeursache::keinXtest;
  return Anzeigeursache::keine;
}

// A cause gets its matching text. With no cause, the order of the Wayland cases matters: wlroots
// and KDE with KWin's own grant also have dialog unset, so they must be sorted out before the text
// for a desktop without a back end of its own. The general text at the end serves an X11 session
// where everything looks present and the core still reports a lack.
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
      "„Bildschirmfreigabe“, welchen Bildschirm Telvarin zeigen darf. Dort den Bildschirm wählen, „Diese Auswahl "
      "merken“ angehakt lassen und „Share“ drücken (so heißt der Knopf auch auf Deutsch) — ohne diese Zustimmung sieht "
      "die Gegenseite kein "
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
    if (l.kde && !l.dialog)
      return QStringLiteral(
          "Dies ist eine Wayland-Sitzung von KDE Plasma, die Telvarin unbeaufsichtigt über KWins eigene "
          "Bildschirmaufnahme und Eingabe teilt: ohne Dialog, solange „Unbeaufsichtigt auf KDE Plasma“ in den "
          "Einstellungen eingeschaltet ist. Fehlt diese Freigabe, sagen es dieser Rechner und die Gegenseite.");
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
    // gefragt is false here because this path only looks and requests nothing. An X server without
    // XTEST, for example, gives bedienungshilfen refused with keinXtest and bildschirmaufnahme
    // granted.
    stand.push_back(Stand{art, u == Anzeigeursache::keine, false, u, abhilfe(u, l)});
  }
  return stand;
}

std::vector<Freigabepruefung::Stand> Freigabepruefung::fuerAnzeige(const std::optional<QString>& anzeige) {
  return ausLage(lage(anzeige));
}

std::vector<Freigabepruefung::Stand> Freigabepruefung::vorHostSitzung() { return fuerAnzeige(std::nullopt); }

// An XDG_CONFIG_HOME that is unset or relative is passed over in favour of .config under HOME. If
// HOME is not absolute either, the path is empty, which callers must read as no place to store
// anything.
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

// The link is resolved to the real path of the running executable. canonicalFilePath() is empty
// when the target does not exist; lesen() then never reports eigene, and setzen() refuses to
// switch on.
QString KwinFreigabe::programm() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

namespace {
// Reserved inside a quoted Exec argument: each stands behind a backslash.
bool execReserviert(QChar c) { return c == u'"' || c == u'`' || c == u'$' || c == u'\\'; }
}  // namespace

// Two layers of escaping, in this order: first the quoting of the argument, then the escaping of
// the file. The path /opt/a$b%c becomes "/opt/a\$b%%c" and then "/opt/a\\$b%%c", quotes included;
// a backslash in the path ends up as four.
QString KwinFreigabe::execWert(const QString& programm) {
  QString argument = QStringLiteral("\"");
  for (const QChar c : programm) {
    if (execReserviert(c)) argument += u'\\';
    if (c == u'%') argument += u'%';  // a field code otherwise
    argument += c;
  }
  argument += u'"';
  // The string escaping of the file comes on top: every backslash doubled.
  return argument.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}

// Undoes execWert() in reverse: string escapes, then quoting, then doubled percent signs.
// Arguments after the program are ignored. nullopt stands for a value that is malformed or names
// no program, so a foreign entry is not half understood and taken for ours.
std::optional<QString> KwinFreigabe::execProgramm(const QString& wert) {
  // First the file's string escaping.
  QString roh;
  for (qsizetype i = 0; i < wert.size(); ++i) {
    if (wert[i] != u'\\') {
      roh += wert[i];
      continue;
    }
    if (i + 1 >= wert.size()) return std::nullopt;
    switch (wert[++i].unicode()) {
      case u'\\': roh += u'\\'; break;
      case u's': roh += u' '; break;
      case u't': roh += u'\t'; break;
      case u'n': roh += u'\n'; break;
      case u'r': roh += u'\r'; break;
      default: return std::nullopt;
    }
  }
  // Then the first argument: quoted up to its closing quote, or bare up to a blank.
  QString programm;
  qsizetype i = 0;
  if (!roh.isEmpty() && roh[0] == u'"') {
    for (i = 1;; ++i) {
      if (i >= roh.size()) return std::nullopt;  // no closing quote
      if (roh[i] == u'"') break;
      if (roh[i] == u'\\') {
        if (i + 1 >= roh.size() || !execReserviert(roh[i + 1])) return std::nullopt;
        ++i;
      }
      programm += roh[i];
    }
    ++i;
    // After the closing quote only a blank or the end may follow; "/a"b would otherwise be read as
    // /a.
    if (i < roh.size() && roh[i] != u' ' && roh[i] != u'\t') return std::nullopt;
  } else {
    for (; i < roh.size() && roh[i] != u' ' && roh[i] != u'\t'; ++i) {
      if (execReserviert(roh[i])) return std::nullopt;
      programm += roh[i];
    }
  }
  // A doubled % is one; a lone % is a field code, which names no program.
  QString ohneFeld;
  for (qsizetype j = 0; j < programm.size(); ++j) {
    if (programm[j] == u'%') {
      if (j + 1 >= programm.size() || programm[j + 1] != u'%') return std::nullopt;
      ++j;
    }
    ohneFeld += programm[j];
  }
  if (ohneFeld.isEmpty()) return std::nullopt;
  return ohneFeld;
}

// There are three outcomes: no file gives a default Lage, a file that cannot be read, parsed or
// matched is fremde, and one that names the given program is eigene. Starting from fremde lets
// each early exit leave the cautious answer.
KwinFreigabe::Lage KwinFreigabe::lesen(const QString& programm) {
  const QString d = datei();
  QFile f(d);
  if (d.isEmpty() || !f.exists()) return {};
  Lage lage{Stand::fremde, {}};
  // A grant is a few lines; a bigger file is no grant of ours.
  if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024) return lage;
  bool eintrag = false;
  for (const QString& zeile : QString::fromUtf8(f.readAll()).split(u'\n')) {
    const QString z = zeile.trimmed();
    if (z.startsWith(u'[')) {
      // Exec counts only inside this group; a desktop file may hold further groups, such as
      // actions, with an Exec of their own.
      eintrag = z == u"[Desktop Entry]";
      continue;
    }
    const qsizetype gleich = z.indexOf(u'=');
    if (!eintrag || gleich < 0 || z.left(gleich).trimmed() != u"Exec") continue;
    lage.programm = execProgramm(z.mid(gleich + 1).trimmed()).value_or(QString());
    break;
  }
  // Both paths must be absolute, so two empty ones never match. The canonical comparison also
  // accepts an entry that reaches the program through a symbolic link.
  if (lage.programm.startsWith(u'/') && programm.startsWith(u'/') &&
      (lage.programm == programm || QFileInfo(lage.programm).canonicalFilePath() == programm))
    lage.stand = Stand::eigene;
  return lage;
}

bool KwinFreigabe::an() { return lesen(programm()).stand == Stand::eigene; }

namespace {
// Process-wide and only ever set to true, so the choice lasts until the program ends; being
// atomic, it may be set and read on different threads.
std::atomic<bool> kwinVorgegeben{false};
}  // namespace

void KwinFreigabe::vorgeben() { kwinVorgegeben.store(true); }
bool KwinFreigabe::vorgegeben() { return kwinVorgegeben.load(); }

bool KwinFreigabe::gilt() { return Freigabepruefung::lage(QString()).kde && an(); }

// Switching off can be repeated: a missing file or path counts as success. Switching on without a
// usable path fails with ENOENT, and a program path that is not absolute or holds control
// characters fails with EINVAL before anything is created.
Ergebnis<> KwinFreigabe::setzen(bool an, const QString& programm) {
  const QString d = datei();
  if (d.isEmpty()) return an ? Ergebnis<>(Systemfehler::posix(ENOENT)) : Ergebnis<>();
  if (!an) {
    if (::unlink(dateisystem::nativ(d).c_str()) != 0 && errno != ENOENT) return Systemfehler::posix(errno);
    return {};
  }
  // A control character would end the line or the value; KWin compares with an absolute path.
  if (!programm.startsWith(u'/') ||
      std::any_of(programm.begin(), programm.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
    return Systemfehler::posix(EINVAL);
  if (const int fehler = dateisystem::ordnerAnlegen(QFileInfo(d).path(), 0777)) return Systemfehler::posix(fehler);
  // The interfaces line is what KWin reads to let the program named in Exec use its fake input and
  // screencast protocols.
  const QByteArray inhalt =
      (QStringLiteral("[Desktop Entry]\nType=Application\nName=Telvarin (unbeaufsichtigt)\nExec=") +
       execWert(programm) +
       QStringLiteral(
           "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n"))
          .toUtf8();
  if (const auto fehler = basis::datei::schreiben_0600(
          dateisystem::nativ(d), std::string_view(inhalt.constData(), static_cast<std::size_t>(inhalt.size()))))
    return Systemfehler::posix(fehler.value());
  return {};
}

// Recognises the cause by fixed pieces of the message, so rewording them where they are produced
// would make this return false.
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

// Keeps ASCII letters and digits only, so blanks, separators and umlauts stay out of the mark: 12
// 34-5ü gives telvarin:12345.
QString Quarantaene::herkunft(const QString& gegenstelle) {
  QString url = QStringLiteral("telvarin:");
  for (const QChar c : gegenstelle) {
    if (c.isLetterOrNumber() && c.unicode() < 0x80) url += c;  // a device number; nothing else goes in
  }
  return url;
}

// Stops at the first attribute that cannot be set and leaves an earlier one in place, so a failed
// result may still carry the first mark. A missing file is reported by the word datei_fehlt, other
// failures by the system's error.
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
    // Flag 0 creates the attribute or replaces an existing one, so marking a file again is no
    // error.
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
