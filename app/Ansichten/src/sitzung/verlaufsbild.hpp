#pragma once
// The footer's chart of the last twelve interim reports (one minute at the core's five-second
// period): bars of injected events per period on the host, a filled line of frames per second on
// the viewer, grey once the session ended, a dashed baseline while no value is known.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>
#include <vector>

namespace telvarin::ansichten {

class Verlaufsbild final : public QWidget {
  Q_OBJECT
 public:
  struct Balkenfach {
    QRectF feld;
    double deckung = 0;
    friend bool operator==(const Balkenfach&, const Balkenfach&) = default;
  };

  Verlaufsbild(std::vector<std::optional<double>> werte, bool balken, bool grau, QWidget* parent = nullptr);
  void setzen(std::vector<std::optional<double>> werte, bool balken, bool grau);

  const std::vector<std::optional<double>>& werte() const { return werte_; }
  bool balken() const { return balken_; }
  bool grau() const { return grau_; }

  static std::vector<Balkenfach> balkenfaecher(const std::vector<std::optional<double>>& werte, QSizeF groesse);
  static std::vector<std::vector<QPointF>> kurvenpunkte(const std::vector<std::optional<double>>& werte,
                                                        QSizeF groesse);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<std::optional<double>> werte_;
  bool balken_;
  bool grau_;
};

}  // namespace telvarin::ansichten
