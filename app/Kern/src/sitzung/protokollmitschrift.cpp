/*
 * Writes log lines that pass a filter to a transcript file, one file per start. A start creates
 * the folder and opens the file, after which earlier lines can be written in one go and new ones
 * singly; ending syncs the file and forgets it. The open handle is the shared state: without it,
 * offered lines are dropped silently.
 */
#include "kern/protokollmitschrift.hpp"

#include "dateisystem.hpp"

#include <basis/datei.hpp>
#include <basis/libc.hpp>

#include <QDir>
#include <QLocale>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace telvarin::kern {

// griff_ is set exactly while a transcript is open, and datei_ is set and cleared along with it.
struct Protokollmitschrift::Griff {
  basis::Deskriptor fd;
};

namespace {

// A full disk loses records; the transcript stays open.
void anhaengen(const basis::Deskriptor& fd, const QByteArray& text) {
  (void)basis::datei::alles_schreiben(fd.get(),
                                      std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

}  // namespace

Protokollmitschrift::Protokollmitschrift(QString wurzel) : wurzel_(std::move(wurzel)) {}

Protokollmitschrift::~Protokollmitschrift() { beenden(); }

QString Protokollmitschrift::vorgabewurzel() {
  const QString zustand = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative value is ignored, as its meaning would change with the working directory.
  if (!zustand.isEmpty() && QDir::isAbsolutePath(zustand)) return zustand;
  return QDir::homePath() + QStringLiteral("/.local/state");
}

Ergebnis<QString> Protokollmitschrift::starten(const QDateTime& zeit) {
  // Ends a running transcript first, so even a failed start leaves none open.
  beenden();
  const QString ordner = wurzel_ + u'/' + QLatin1StringView(ordnername);
  if (const int fehler = dateisystem::ordnerAnlegen(ordner, 0777)) return Systemfehler::posix(fehler);
  // A start at 14:05:09 local time gives a name ending in "_140509-start.log".
  const QString datei = ordner + u'/' + QLocale::c().toString(zeit.toLocalTime(), QStringLiteral("yyyy-MM-dd_HHmmss")) +
                        QStringLiteral("-start.log");
  // Two starts within one second share the name: the second appends rather than truncates.
  basis::Deskriptor fd(
      basis::FdNummer(::open(dateisystem::nativ(datei).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)));
  // errno is read at once, before another call can overwrite it.
  if (!fd) return Systemfehler::posix(errno);
  griff_ = std::make_unique<Griff>(Griff{std::move(fd)});
  datei_ = datei;
  return datei;
}

// May be called repeatedly; without a handle it does nothing. The sync needs the descriptor and so
// precedes the reset.
void Protokollmitschrift::beenden() {
  if (!griff_) return;
  ::fsync(griff_->fd.get());
  griff_.reset();
  datei_.reset();
}

QString Protokollmitschrift::satz(const Protokollzeile& zeile) {
  return QLocale::c().toString(zeile.zeit.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\t' + zeile.text +
         u'\n';
}

void Protokollmitschrift::anbieten(const Protokollzeile& zeile, const Protokollfilter& filter) {
  if (!griff_ || !filter.passt(zeile)) return;
  anhaengen(griff_->fd, satz(zeile).toUtf8());
}

// Collects the matching lines into one text and appends it with a single call.
void Protokollmitschrift::vorlauf(const std::vector<Protokollzeile>& zeilen, const Protokollfilter& filter) {
  if (!griff_) return;
  QString text;
  for (const auto& z : zeilen) {
    if (filter.passt(z)) text += satz(z);
  }
  if (text.isEmpty()) return;
  anhaengen(griff_->fd, text.toUtf8());
}

QString Protokollmitschrift::mitTilde(const QString& pfad) {
  const QString heim = QDir::homePath();
  // The slash makes the match end at a folder boundary: with home "/home/a", "/home/a/x" becomes
  // "~/x", while "/home/ab/x" and "/home/a" itself stay as they are.
  if (heim.isEmpty() || !pfad.startsWith(heim + u'/')) return pfad;
  return u'~' + pfad.mid(heim.size());
}

}  // namespace telvarin::kern
