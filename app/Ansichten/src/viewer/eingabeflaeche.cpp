#include "ansichten/eingabeflaeche.hpp"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

void eingabeRueckruf(void* ctx, std::int32_t kind, double nx, double ny, std::int32_t i1, std::int32_t i2,
                     const char* text) {
  if (ctx == nullptr) return;
  auto* k = static_cast<EingabeKoordinator*>(ctx);
  // Invalid UTF-8 is repaired by the conversion.
  std::optional<QString> t = text != nullptr ? std::optional(QString::fromUtf8(text)) : std::nullopt;
  if (k->senden) k->senden(Eingabe{kind, nx, ny, i1, i2, std::move(t)});
}

EingabeFlaeche::EingabeFlaeche(std::optional<QSizeF> bildgroesse, Senden senden, Bereit bereit, Masse masse,
                               QWidget* parent)
    : QWidget(parent), bildgroesse_(bildgroesse), masse_(std::move(masse)) {
  setObjectName(QStringLiteral("eingabeFlaeche"));
  koordinator_.senden = std::move(senden);
  setAttribute(Qt::WA_NativeWindow);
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
    case Qt::Key_Return: return 36;
    case Qt::Key_Tab: return 48;
    case Qt::Key_Backspace: return 51;
    case Qt::Key_Escape: return 53;
    case Qt::Key_Enter: return 76;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    default: return -1;
  }
}

std::int32_t EingabeFlaeche::modifikatoren(Qt::KeyboardModifiers m) {
  std::int32_t maske = 0;
  if (m & Qt::ShiftModifier) maske |= 1;
  if (m & Qt::ControlModifier) maske |= 2;
  if (m & Qt::AltModifier) maske |= 4;
  if (m & Qt::MetaModifier) maske |= 8 | 16;
  return maske;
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

void EingabeFlaeche::melden(std::int32_t kind, QPointF l, std::int32_t i1, std::int32_t i2) {
  eingabeRueckruf(&koordinator_, kind, l.x(), l.y(), i1, i2, nullptr);
}

void EingabeFlaeche::mousePressEvent(QMouseEvent* e) {
  const bool links = e->button() == Qt::LeftButton;
  if (!links && e->button() != Qt::RightButton) return;
  setFocus(Qt::MouseFocusReason);
  // A press outside the picture is not reported and does not count as held.
  const auto l = lage(e->position(), false);
  if (!l) return;
  (links ? linksGehalten_ : rechtsGehalten_) = true;
  melden(links ? 1 : 3, *l);
}

void EingabeFlaeche::mouseReleaseEvent(QMouseEvent* e) {
  const bool links = e->button() == Qt::LeftButton;
  if (!links && e->button() != Qt::RightButton) return;
  bool& gehalten = links ? linksGehalten_ : rechtsGehalten_;
  const auto l = lage(e->position(), gehalten);
  gehalten = false;
  if (l) melden(links ? 2 : 4, *l);
}

void EingabeFlaeche::mouseMoveEvent(QMouseEvent* e) {
  if (const auto l = lage(e->position(), linksGehalten_ || rechtsGehalten_)) melden(0, *l);
}

void EingabeFlaeche::wheelEvent(QWheelEvent* e) {
  const bool praezise = !e->pixelDelta().isNull();
  // A wheel notch is 120 eighths of a degree: one line.
  const QPointF delta = praezise ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0;
  const std::int32_t senkrecht = rollweite(delta.y(), praezise);
  const std::int32_t waagrecht = rollweite(delta.x(), praezise);
  if (senkrecht == 0 && waagrecht == 0) return;
  if (const auto l = lage(e->position(), false)) melden(5, *l, senkrecht, waagrecht);
}

void EingabeFlaeche::taste(QKeyEvent* e, std::int32_t kind) {
  const QByteArray text = e->text().toUtf8();
  eingabeRueckruf(&koordinator_, kind, 0, 0, tastencode(e->key()), modifikatoren(e->modifiers()), text.constData());
}

void EingabeFlaeche::keyPressEvent(QKeyEvent* e) { taste(e, 6); }
void EingabeFlaeche::keyReleaseEvent(QKeyEvent* e) { taste(e, 7); }

void EingabeFlaeche::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void EingabeFlaeche::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  vermessen();
}

void EingabeFlaeche::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  vermessen();
}

void EingabeFlaeche::vermessen() {
  if (!bildgroesse_ || bildgroesse_->width() <= 0 || bildgroesse_->height() <= 0) return;
  if (!isVisible()) return;
  const QSizeF inhalt = size();
  if (inhalt == koordinator_.letzterInhalt) return;
  koordinator_.letzterInhalt = inhalt;
  const QSizeF fenster = window()->size();
  const QSizeF bild = *bildgroesse_;
  QTimer::singleShot(0, this, [this, fenster, inhalt, bild] {
    if (masse_) masse_(fenster, inhalt, bild);
  });
}

}  // namespace telvarin::ansichten
