#pragma once
// The bar along the bottom of a running session: the viewer's frame rate, median latency, decoded
// frames, or the host's injected mouse events and typed characters, each beside the session's clock;
// the one-minute chart; and, after the end, a balance with words that say how it ended. The texts
// are pure functions (Fussleistentext), the bar only shows them.

#include <kern/sitzungsmodell.hpp>

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QTimer;

namespace telvarin::ansichten {

class Symbol;
namespace Farbwelt {
class Markenband;
}  // namespace Farbwelt

class Rollenhinweisauflage;
class Verlaufsbild;

namespace Fussleistentext {

struct Wert {
  QString zahl;
  QString wort;
  bool gedimmt = false;
  std::optional<QString> symbol;
  friend bool operator==(const Wert&, const Wert&) = default;
};

struct Inhalt {
  QString zeit;
  bool beendet = false;
  std::vector<Wert> werte;
  friend bool operator==(const Inhalt&, const Inhalt&) = default;
};

// laufzeit: seconds since the session's admission, as the host's clock counts; none before it.
Inhalt viewer(const std::optional<kern::EmpfaengerZwischenstand>& zwischenstand, std::optional<double> laufzeit,
              const QString& sitzungsendeArt);
Inhalt viewerBilanz(const std::optional<kern::EmpfaengerZwischenstand>& zwischenstand, const QString& sitzungsendeArt);
Inhalt host(const std::optional<kern::HostZwischenstand>& zwischenstand, double laufzeit,
            const QString& sitzungsendeArt);
// Whole minutes and seconds, "m:ss"; minutes are not wrapped into hours.
QString uhrzeit(double sekunden);
// One digit after a decimal comma.
QString dezimal(double wert);
// How the chart is read aloud.
QString verlaufVorgelesen(const std::vector<std::optional<double>>& werte);

}  // namespace Fussleistentext

class Fussleiste final : public QWidget {
  Q_OBJECT
 public:
  using Uhr = std::function<QDateTime()>;
  // The clock drives the session's running time on both sides; none means the system clock.
  explicit Fussleiste(kern::Sitzungsmodell& modell, QWidget* parent = nullptr, Uhr uhr = {});

  // What the bar shows now.
  Fussleistentext::Inhalt inhalt() const;
  Verlaufsbild* verlauf() const { return verlauf_; }
  // Rebuilds from the model (its timer calls it every second).
  void aktualisieren();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  kern::Sitzungsmodell& modell_;
  Uhr uhr_;
  QTimer* takt_;
  Symbol* haken_;
  QLabel* zeit_;
  Verlaufsbild* verlauf_;
  QLabel* letzteMinute_;
  QHBoxLayout* wertreihe_;
  std::vector<QWidget*> felder_;
  Farbwelt::Markenband* band_;
  Rollenhinweisauflage* rollenhinweis_;
};

}  // namespace telvarin::ansichten
