#include "viewer/eingabeflaeche.hpp"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace telvarin::ansichten {

EingabeFlaeche::EingabeFlaeche(std::optional<QSizeF> bildgroesse, Senden senden, Bereit bereit, Masse masse,
                               QWidget* parent)
    : QWidget(parent), bildgroesse_(bildgroesse), senden_(std::move(senden)), masse_(std::move(masse)) {
  setObjectName(QStringLiteral("eingabeFlaeche"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
  schichten_ = new QStackedLayout(this);
  schichten_->setStackingMode(QStackedLayout::StackAll);
  schichten_->setContentsMargins(0, 0, 0, 0);
  // The surface exists from here on; the report comes as its own turn of the event loop.
  QTimer::singleShot(0, this, [bereit = std::move(bereit)] {
    if (bereit) bereit(true);
  });
}

void EingabeFlaeche::unterlegen(QWidget* schicht) {
  schicht->setMouseTracking(true);
  schicht->setFocusPolicy(Qt::NoFocus);
  schichten_->addWidget(schicht);
  schicht->raise();
}

void EingabeFlaeche::setzeBildgroesse(std::optional<QSizeF> bildgroesse) {
  bildgroesse_ = bildgroesse;
  vermessen();
}

QRectF EingabeFlaeche::bildrechteck(QSizeF flaeche, std::optional<QSizeF> bild) {
  if (flaeche.width() <= 0 || flaeche.height() <= 0) return {};
  if (!bild || bild->width() <= 0 || bild->height() <= 0) return QRectF(QPointF(0, 0), flaeche);
  const double r = bild->width() / bild->height();
  const double w = std::min(flaeche.height() * r, flaeche.width());
  const double h = w / r;
  return QRectF((flaeche.width() - w) / 2, (flaeche.height() - h) / 2, w, h);
}

std::int32_t EingabeFlaeche::tastencode(int qtTaste) {
  switch (qtTaste) {
    case Qt::Key_Return: return QUANDEL_TASTE_ZEILENENDE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QUANDEL_TASTE_TAB;  // Shift+Tab: Tab with Shift in the mask
    case Qt::Key_Backspace: return QUANDEL_TASTE_RUECKTASTE;
    case Qt::Key_Escape: return QUANDEL_TASTE_ESCAPE;
    case Qt::Key_Enter: return QUANDEL_TASTE_ENTER;
    case Qt::Key_Left: return QUANDEL_TASTE_LINKS;
    case Qt::Key_Right: return QUANDEL_TASTE_RECHTS;
    case Qt::Key_Down: return QUANDEL_TASTE_RUNTER;
    case Qt::Key_Up: return QUANDEL_TASTE_HOCH;
    default: return QUANDEL_TASTE_KEINE;
  }
}

std::int32_t EingabeFlaeche::modifikatoren(Qt::KeyboardModifiers m) {
  std::int32_t maske = 0;
  if (m & Qt::ShiftModifier) maske |= QUANDEL_MOD_SHIFT;
  if (m & Qt::ControlModifier) maske |= QUANDEL_MOD_CONTROL;
  if (m & Qt::AltModifier) maske |= QUANDEL_MOD_OPTION;
  if (m & Qt::MetaModifier) maske |= QUANDEL_MOD_COMMAND | QUANDEL_MOD_KUERZEL;
  return maske;
}

QString EingabeFlaeche::tastentext(int qtTaste, Qt::KeyboardModifiers m, const QString& text) {
  if (qtTaste >= Qt::Key_F1 && qtTaste <= Qt::Key_F35)
    return QString(QChar(QUANDEL_ZEICHEN_F1 + (qtTaste - Qt::Key_F1)));
  switch (qtTaste) {
    case Qt::Key_Insert: return QString(QChar(QUANDEL_ZEICHEN_EINFG));
    case Qt::Key_Delete: return QString(QChar(QUANDEL_ZEICHEN_ENTF));
    case Qt::Key_Home: return QString(QChar(QUANDEL_ZEICHEN_POS1));
    case Qt::Key_End: return QString(QChar(QUANDEL_ZEICHEN_ENDE));
    case Qt::Key_PageUp: return QString(QChar(QUANDEL_ZEICHEN_BILD_HOCH));
    case Qt::Key_PageDown: return QString(QChar(QUANDEL_ZEICHEN_BILD_RUNTER));
    default: break;
  }
  const bool steuerzeichen =
      std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
  if (!text.isEmpty() && !steuerzeichen) return text;
  // Qt's keys of characters are their code points, letters in upper case.
  if (qtTaste < 0x20 || qtTaste > 0x10FFFF || (qtTaste >= 0xD800 && qtTaste <= 0xDFFF)) return {};
  const char32_t code = static_cast<char32_t>(qtTaste);
  const QString zeichen = QString::fromUcs4(&code, 1);
  return (m & Qt::ShiftModifier) ? zeichen : zeichen.toLower();
}

std::int32_t EingabeFlaeche::rollweite(double delta, bool praezise) {
  const double d = praezise ? delta / 10 : delta;
  if (!std::isfinite(d)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(d), -2147483648.0, 2147483647.0));
}

std::optional<QPointF> EingabeFlaeche::lage(QPointF punkt, bool klemmen) const {
  const QRectF bild = bildrechteck(size(), bildgroesse_);
  if (bild.isEmpty()) return std::nullopt;
  const double nx = (punkt.x() - bild.x()) / bild.width();
  const double ny = (punkt.y() - bild.y()) / bild.height();
  if (nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1) return QPointF(nx, ny);
  if (!klemmen) return std::nullopt;
  return QPointF(std::clamp(nx, 0.0, 1.0), std::clamp(ny, 0.0, 1.0));
}

void EingabeFlaeche::melden(const Eingabe& e) {
  if (senden_) senden_(e);
}

void EingabeFlaeche::mousePressEvent(QMouseEvent* e) {
  const bool links = e->button() == Qt::LeftButton;
  if (!links && e->button() != Qt::RightButton) return;
  setFocus(Qt::MouseFocusReason);
  // A press outside the picture is not reported and does not count as held.
  const auto l = lage(e->position(), false);
  if (!l) return;
  (links ? linksGehalten_ : rechtsGehalten_) = true;
  melden(Eingabe::zeiger(links ? Eingabeart::linksAb : Eingabeart::rechtsAb, l->x(), l->y()));
}

void EingabeFlaeche::mouseReleaseEvent(QMouseEvent* e) {
  const bool links = e->button() == Qt::LeftButton;
  if (!links && e->button() != Qt::RightButton) return;
  bool& gehalten = links ? linksGehalten_ : rechtsGehalten_;
  const auto l = lage(e->position(), gehalten);
  gehalten = false;
  if (l) melden(Eingabe::zeiger(links ? Eingabeart::linksAuf : Eingabeart::rechtsAuf, l->x(), l->y()));
}

void EingabeFlaeche::mouseMoveEvent(QMouseEvent* e) {
  if (const auto l = lage(e->position(), linksGehalten_ || rechtsGehalten_))
    melden(Eingabe::zeiger(Eingabeart::bewegung, l->x(), l->y()));
}

void EingabeFlaeche::wheelEvent(QWheelEvent* e) {
  const bool praezise = !e->pixelDelta().isNull();
  // A wheel notch is 120 eighths of a degree: one line.
  const QPointF delta = praezise ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0;
  const std::int32_t senkrecht = rollweite(delta.y(), praezise);
  const std::int32_t waagrecht = rollweite(delta.x(), praezise);
  if (senkrecht == 0 && waagrecht == 0) return;
  if (const auto l = lage(e->position(), false)) melden(Eingabe::rad(l->x(), l->y(), senkrecht, waagrecht));
}

namespace {

// Keys whose change alone is not sent: the host presses modifiers around the keys they go with.
bool nurModifier(int qtTaste) {
  switch (qtTaste) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch: return true;
    default: return false;
  }
}

}  // namespace

bool EingabeFlaeche::event(QEvent* e) {
  // No shortcut of the application takes a key away from the remote side.
  if (e->type() == QEvent::ShortcutOverride) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

// Tab and Shift+Tab are keys for the remote side, not a way out of the picture.
bool EingabeFlaeche::focusNextPrevChild(bool) { return false; }

void EingabeFlaeche::taste(QKeyEvent* e, bool ab) {
  if (nurModifier(e->key())) return;
  const quint32 kennung = e->nativeScanCode() != 0 ? e->nativeScanCode() : static_cast<quint32>(e->key());
  if (!ab) {
    // An auto-repeated release is followed by the next repeated press: the key stays down.
    if (e->isAutoRepeat()) return;
    const auto it = gehalten_.find(kennung);
    if (it != gehalten_.end()) {
      const Gehalten g = it->second;
      gehalten_.erase(it);
      melden(Eingabe::taste(false, g.code, g.maske, g.text));
      return;
    }
  }
  // The key's characters become UTF-8 here, once: so they travel to the wire.
  const Gehalten g{tastencode(e->key()), modifikatoren(e->modifiers()),
                   tastentext(e->key(), e->modifiers(), e->text()).toUtf8()};
  if (ab) gehalten_.insert_or_assign(kennung, g);
  melden(Eingabe::taste(ab, g.code, g.maske, g.text));
}

void EingabeFlaeche::tastenLoesen() {
  for (const auto& [kennung, g] : std::exchange(gehalten_, {})) melden(Eingabe::taste(false, g.code, g.maske, g.text));
}

void EingabeFlaeche::keyPressEvent(QKeyEvent* e) { taste(e, true); }
void EingabeFlaeche::keyReleaseEvent(QKeyEvent* e) { taste(e, false); }

void EingabeFlaeche::focusOutEvent(QFocusEvent* e) {
  tastenLoesen();
  QWidget::focusOutEvent(e);
}

void EingabeFlaeche::hideEvent(QHideEvent* e) {
  tastenLoesen();
  QWidget::hideEvent(e);
}

void EingabeFlaeche::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void EingabeFlaeche::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  vermessen();
}

void EingabeFlaeche::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The picture takes the keyboard as it appears; it keeps it until the user clicks elsewhere.
  setFocus(Qt::OtherFocusReason);
  vermessen();
}

void EingabeFlaeche::vermessen() {
  if (!bildgroesse_ || bildgroesse_->width() <= 0 || bildgroesse_->height() <= 0) return;
  if (!isVisible()) return;
  const QSizeF inhalt = size();
  const QSizeF bild = *bildgroesse_;
  // A new picture size is measured again even when the surface kept its size (or was fitted to the
  // picture before the picture's size reached this surface): the last line names what clicks map to.
  if (inhalt == letzterInhalt_ && bild == letztesBild_) return;
  letzterInhalt_ = inhalt;
  letztesBild_ = bild;
  const QSizeF fenster = window()->size();
  QTimer::singleShot(0, this, [this, fenster, inhalt, bild] {
    if (masse_) masse_(fenster, inhalt, bild);
  });
}

}  // namespace telvarin::ansichten
