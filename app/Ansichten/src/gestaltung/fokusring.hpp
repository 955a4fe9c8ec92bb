#pragma once
// Whether a control that draws its own look shows its focus ring: while it has the focus and the
// keyboard has moved the focus in its window, as the platform does; a click alone shows none.

#include <QWidget>

namespace telvarin::ansichten {

inline bool fokusringZeigen(const QWidget& w) {
  return w.hasFocus() && w.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace telvarin::ansichten
