#pragma once
// The session log copied to a text file while the user wants it: one file per switching-on,
// named after its start time, one record per line ("yyyy-MM-dd HH:mm:ss", a tab, the text, a
// line feed). Transcripts are off at every launch.

#include "kern/ergebnis.hpp"
#include "kern/protokoll.hpp"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace telvarin::kern {

class Protokollmitschrift {
 public:
  static constexpr char ordnername[] = "Telvarin";

  // Transcripts go to wurzel/Telvarin/.
  explicit Protokollmitschrift(QString wurzel);
  ~Protokollmitschrift();
  Protokollmitschrift(const Protokollmitschrift&) = delete;
  Protokollmitschrift& operator=(const Protokollmitschrift&) = delete;

  // The user's log folder: $XDG_STATE_HOME, or ~/.local/state.
  static QString vorgabewurzel();

  // Ends a running transcript and opens "yyyy-MM-dd_HHmmss-start.log" for appending (0600).
  // Returns the new file's path; on failure no transcript runs.
  Ergebnis<QString> starten(const QDateTime& zeit);
  void beenden();
  // Writes the line when a transcript runs and the line passes the filter.
  void anbieten(const Protokollzeile& zeile, const Protokollfilter& filter);
  // Writes the lines that pass the filter in one write.
  void vorlauf(const std::vector<Protokollzeile>& zeilen, const Protokollfilter& filter);

  const QString& wurzel() const { return wurzel_; }
  const std::optional<QString>& datei() const { return datei_; }

  // The path with the home folder shown as "~".
  static QString mitTilde(const QString& pfad);
  // The record of one line, ending in a line feed.
  static QString satz(const Protokollzeile& zeile);

 private:
  struct Griff;
  QString wurzel_;
  std::unique_ptr<Griff> griff_;
  std::optional<QString> datei_;
};

}  // namespace telvarin::kern
