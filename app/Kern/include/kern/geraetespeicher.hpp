#pragma once
// The peers this machine has been connected to, kept in "geraete.json": device number, the name
// the user gave, this side's role and the access kind of the last successful session, and when it
// succeeded. A file written by a newer version is never overwritten, nor is one that could not be
// read at loading.

#include "kern/kontenquelle.hpp"
#include "kern/werte.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace telvarin::kern {

struct Geraeteeintrag {
  QString zielId;  // cleaned of blanks; never empty in a stored list
  QString name;    // empty when the user gave none
  Sitzungsrolle rolle = Sitzungsrolle::viewer;
  Zugangsart zugangsart = Zugangsart::festesPasswort;
  std::optional<std::chrono::sys_seconds> zuletztVerbunden;
  std::optional<QString> typ;  // kept as read, never set by the application
  friend bool operator==(const Geraeteeintrag&, const Geraeteeintrag&) = default;
};

class Geraetespeicher {
 public:
  enum class Feld { geraete, meldungen, zuNeu };
  using Beobachter = std::function<void(Feld)>;

  // Loads the file (none: the list lives in memory only), then fills a missing file once from
  // the account names of the stored target passwords.
  Geraetespeicher(std::optional<QString> datei, std::shared_ptr<Kontenquelle> kontenquelle, QString dienst);

  // The application's store: TELVARIN_GERAETE names the file or, as "aus", switches file and first
  // fill off; otherwise the file lies in the user's data folder (none in Qt's test mode).
  static Geraetespeicher vorgabespeicher(std::shared_ptr<Kontenquelle> schluesselbund);

  std::optional<Geraeteeintrag> eintrag(const QString& zielId) const;
  void verbindungGeglueckt(const QString& zielId, Sitzungsrolle rolle, Zugangsart zugangsart,
                           std::chrono::system_clock::time_point jetzt);
  void entfernen(const QString& zielId);
  void umbenennen(const QString& zielId, const QString& name);

  const std::vector<Geraeteeintrag>& geraete() const { return geraete_; }
  const QStringList& meldungen() const { return meldungen_; }
  bool zuNeu() const { return zuNeu_; }
  const std::optional<QString>& datei() const { return datei_; }
  const QString& dienst() const { return dienst_; }

  // Told about every change of geraete, meldungen or zuNeu.
  void beobachten(Beobachter b) { beobachter_ = std::move(b); }

  // One entry per device number, the newer connection winning; positions of first appearance.
  static std::vector<Geraeteeintrag> zusammenfuehren(const std::vector<Geraeteeintrag>& eintraege);
  // The file's bytes for a list.
  static QByteArray kodieren(const std::vector<Geraeteeintrag>& eintraege);

  void startbefuellen();
  void sichern();

 private:
  void laden();
  // Latest connection first, undated ones last, each run in the Finder-like order of its names.
  static std::vector<Geraeteeintrag> sortiert(std::vector<Geraeteeintrag> eintraege);
  void melden(const QString& zeile);
  void setzeGeraete(std::vector<Geraeteeintrag> neu);
  void melde(Feld f) const;

  std::vector<Geraeteeintrag> geraete_;
  QStringList meldungen_;
  std::optional<QString> datei_;
  std::shared_ptr<Kontenquelle> kontenquelle_;
  QString dienst_;
  bool zuNeu_ = false;
  // The file existed at loading but could not be read or decoded: it is kept, never replaced.
  bool unlesbar_ = false;
  Beobachter beobachter_;
};

}  // namespace telvarin::kern
