#pragma once
// Checks a shown window the way a reader's eye would: every visible widget lies inside its parent
// (and so inside its window), widgets one layout places do not overlap, and a text a label or
// button carries fits it whole, unless the widget shortens it with "…" itself (its minimum size
// hint then allows less than the text). Each finding names the widget by its path of object names.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStackedLayout>
#include <QWidget>

#include <QStringList>

namespace geometrie {

// The widget and its ancestors up to the window, by object name or else class name.
inline QString pfad(const QWidget* w) {
  QStringList teile;
  for (const QWidget* x = w; x != nullptr; x = x->isWindow() ? nullptr : x->parentWidget()) {
    teile.prepend(x->objectName().isEmpty() ? QString::fromLatin1(x->metaObject()->className()) : x->objectName());
  }
  return teile.join(u'>');
}

// The layout (the given one or one nested in it) that places the widget; none when none does.
inline const QLayout* platziert(const QLayout* layout, const QWidget* w) {
  if (layout == nullptr) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* element = layout->itemAt(i);
    if (element->widget() == w) return layout;
    if (const QLayout* innen = platziert(element->layout(), w)) return innen;
  }
  return nullptr;
}

inline QString masse(const QRect& r) {
  return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What a label's or button's text needs beyond what the widget has; empty when it fits.
inline QString textfehlt(const QWidget* w) {
  if (const auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->text().isEmpty() || !l->pixmap().isNull()) return {};
    if (l->wordWrap()) {
      const int noetig = l->heightForWidth(l->width());
      if (noetig > l->height() + 1) {
        return QStringLiteral("Text „%1“ abgeschnitten: braucht %2 px Höhe, hat %3")
            .arg(l->text())
            .arg(noetig)
            .arg(l->height());
      }
      return {};
    }
  } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
    // A button's own padding may give way; its text itself must fit.
    if (b->text().isEmpty()) return {};
    const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
    if (text.width() > b->width() || text.height() > b->height()) {
      return QStringLiteral("Text „%1“ abgeschnitten: braucht %2×%3, hat %4×%5")
          .arg(b->text())
          .arg(text.width())
          .arg(text.height())
          .arg(b->width())
          .arg(b->height());
    }
    return {};
  } else {
    return {};
  }
  const QSize noetig = w->minimumSizeHint();
  if (noetig.isValid() && (w->width() + 1 < noetig.width() || w->height() + 1 < noetig.height())) {
    return QStringLiteral("Text „%1“ abgeschnitten: braucht %2×%3, hat %4×%5")
        .arg(static_cast<const QLabel*>(w)->text())
        .arg(noetig.width())
        .arg(noetig.height())
        .arg(w->width())
        .arg(w->height());
  }
  return {};
}

inline void kinderPruefen(const QWidget* eltern, QStringList& befunde) {
  // Content inside a scroll area's viewport may reach past it: that is what scrolling shows.
  const auto* rollbereich = qobject_cast<const QAbstractScrollArea*>(eltern->parentWidget());
  const bool rollt = rollbereich != nullptr && rollbereich->viewport() == eltern;
  QList<const QWidget*> geordnet;
  for (const QObject* o : eltern->children()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    if (w == nullptr || w->isWindow() || !w->isVisibleTo(eltern) || w->width() <= 0 || w->height() <= 0) continue;
    // A header view is a scroll area whose scroll bars are always off: its inherited minimum counts
    // room for them (Qt's file dialog's list has one).
    if (qobject_cast<const QHeaderView*>(w) != nullptr) continue;
    if (!rollt && !eltern->rect().contains(w->geometry())) {
      befunde << pfad(w) + QStringLiteral(": ragt aus ") + pfad(eltern) + QStringLiteral(" (") + masse(w->geometry()) +
                     QStringLiteral(" in ") + masse(eltern->rect()) + u')';
    }
    if (const QString t = textfehlt(w); !t.isEmpty()) {
      befunde << pfad(w) + QStringLiteral(": ") + t;
    } else if (const QSize m = w->minimumSizeHint(); !rollt && m.isValid() && w->minimumSize() != w->maximumSize() &&
                                                     w->sizePolicy().verticalPolicy() != QSizePolicy::Ignored &&
                                                     w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
                                                     (w->width() + 1 < m.width() || w->height() + 1 < m.height())) {
      befunde << pfad(w) + QStringLiteral(": kleiner als sein Inhalt (") + masse(w->geometry()) +
                     QStringLiteral(", braucht %1×%2)").arg(m.width()).arg(m.height());
    }
    // Layers of a stacked layout lie over each other on purpose.
    if (const QLayout* l = platziert(eltern->layout(), w);
        l != nullptr && qobject_cast<const QStackedLayout*>(l) == nullptr) {
      geordnet << w;
    }
    kinderPruefen(w, befunde);
  }
  for (qsizetype i = 0; i < geordnet.size(); ++i) {
    for (qsizetype k = i + 1; k < geordnet.size(); ++k) {
      if (geordnet[i]->geometry().intersects(geordnet[k]->geometry())) {
        befunde << pfad(geordnet[i]) + QStringLiteral(" überdeckt ") + pfad(geordnet[k]) + QStringLiteral(" (") +
                       masse(geordnet[i]->geometry()) + QStringLiteral(" / ") + masse(geordnet[k]->geometry()) + u')';
      }
    }
  }
}

// Every finding in the window; an empty list when all is well.
inline QStringList pruefen(const QWidget* fenster) {
  QStringList befunde;
  kinderPruefen(fenster, befunde);
  return befunde;
}

// How far a popover's edge may lie from its control's: the arrow's height and a little air.
constexpr int pfeilabstand = 16;

// A popover: on its screen, and near its control (its edge within abstand of the control's).
inline QStringList popoverPruefen(const QWidget* popover, const QWidget* anker, int abstand) {
  QStringList befunde = pruefen(popover);
  const QRect bild = popover->frameGeometry();
  const QScreen* s = popover->screen();
  if (s != nullptr && !s->availableGeometry().contains(bild)) {
    befunde << pfad(popover) + QStringLiteral(": liegt nicht ganz auf dem Bildschirm (") + masse(bild) + u')';
  }
  // A control the screen does not show has no place to be near.
  const QRect steuer(anker->mapToGlobal(QPoint(0, 0)), anker->size());
  if ((s == nullptr || s->availableGeometry().contains(steuer)) &&
      !bild.adjusted(-abstand, -abstand, abstand, abstand).intersects(steuer)) {
    befunde << pfad(popover) + QStringLiteral(": nicht bei seinem Knopf ") + pfad(anker) + QStringLiteral(" (") +
                   masse(bild) + QStringLiteral(" / ") + masse(steuer) + u')';
  }
  return befunde;
}

}  // namespace geometrie
