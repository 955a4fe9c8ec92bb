#pragma once
// The place where the remote picture shows: the core hands the surface each new picture, which it
// paints itself, fitted into its rectangle with the picture's proportions, centred on black (the
// same rectangle the input surface maps pointer positions to). It tells the core its size in device
// pixels, so that pictures come already fitted and are painted as they are, not scaled on every
// paint; of a picture that differs from the one shown in some rows only those are repainted (the
// copy into the window's buffer is most of a paint's cost). It paints with Qt alone, so it works
// on every window system Qt runs on. It hands itself to the core once, through the action given at
// construction, when it first comes on screen; detaching is the session view's job. When the core
// says that no picture can come, the surface keeps the reason for the session view to show.

#include <kern/werte.hpp>

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace telvarin::ansichten {

class VideoFlaeche final : public QWidget, public kern::Anzeigeflaeche {
  Q_OBJECT
 public:
  using Anhaengen = std::function<void(kern::Anzeigeflaeche*)>;
  // Kernanbindung::bildflaecheMelden of the core the surface is handed to.
  using Melden = std::function<void(QSize pixel)>;

  VideoFlaeche(Anhaengen anhaengen, Melden melden, QWidget* parent = nullptr);

  bool angehaengt() const { return angehaengt_; }
  // The number of the picture shown; 0 before the first.
  std::uint64_t bildnummer() const { return nummer_; }
  // Why no picture can come, once the core said so.
  const std::optional<QString>& fehlt() const { return fehlt_; }

  void neuesBild(QImage bild, std::uint64_t nummer, kern::Bildaenderung aenderung) override;
  void bildFehlt(const QString& grund) override;

 signals:
  void fehltGeaendert();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // Where the picture is painted, in logical units: as it is, centred as the core centres it, when
  // the core fitted it to this surface; else scaled into the rectangle the input surface maps to.
  QRectF zielrechteck(bool& skaliert) const;

  Anhaengen anhaengen_;
  Melden melden_;
  bool angehaengt_ = false;
  QImage bild_;  // the newest picture
  std::uint64_t nummer_ = 0;
  std::optional<QString> fehlt_;
};

}  // namespace telvarin::ansichten
