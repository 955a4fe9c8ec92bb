#pragma once
// The few fixed colours of the settings, log and update screens, each a light/dark pair, and how
// a widget picks its side: dark when its window colour is darker than its text.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace telvarin::ansichten::farben {

struct Paar {
  const char* hell;
  double hellDeckung;
  const char* dunkel;
  double dunkelDeckung;
};

inline bool dunkel(const QWidget& w) {
  const QPalette& p = w.palette();
  return p.color(QPalette::Window).lightnessF() < p.color(QPalette::WindowText).lightnessF();
}

inline QColor farbe(const Paar& paar, bool istDunkel) {
  QColor c(QStringLiteral("#") + QString::fromLatin1(istDunkel ? paar.dunkel : paar.hell));
  c.setAlphaF(static_cast<float>(istDunkel ? paar.dunkelDeckung : paar.hellDeckung));
  return c;
}

inline QColor farbe(const Paar& paar, const QWidget& w) { return farbe(paar, dunkel(w)); }

// The platform's orange, for failures.
inline constexpr Paar orange{"ff9500", 1, "ff9f0a", 1};
// Secondary and tertiary text: the text colour at reduced strength.
inline constexpr double sekundaerDeckung = 0.55;
inline constexpr double tertiaerDeckung = 0.26;

inline QColor abgeschwaecht(const QWidget& w, double deckung) {
  QColor c = w.palette().color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(deckung));
  return c;
}

// The update capsule and its popover.
inline constexpr Paar kapselSymbol{"0b74cc", 1, "4fb3f7", 1};
inline constexpr Paar kapselText{"55617a", 1, "b0bdd2", 1};
inline constexpr Paar kapselFlaeche{"eef1f7", 1, "16223a", 1};
inline constexpr Paar kapselRand{"0f1729", 0.10, "e9eff8", 0.12};
inline constexpr Paar blattText{"0f1729", 1, "e9eff8", 1};
inline constexpr Paar installieren{"0b74cc", 1, "0b74cc", 1};

}  // namespace telvarin::ansichten::farben
