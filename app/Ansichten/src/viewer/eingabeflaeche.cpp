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
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 48;  // Shift+Tab: Tab with Shift in the mask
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

QString EingabeFlaeche::tastentext(int qtTaste, Qt::KeyboardModifiers m, const QString& text) {
  if (qtTaste >= Qt::Key_F1 && qtTaste <= Qt::Key_F35) return QString(QChar(0xF704 + (qtTaste - Qt::Key_F1)));
  switch (qtTaste) {
    case Qt::Key_Insert: return QString(QChar(0xF727));
    case Qt::Key_Delete: return QString(QChar(0xF728));
    case Qt::Key_Home: return QString(QChar(0xF729));
    case Qt::Key_End: return QString(QChar(0xF72B));
    case Qt::Key_PageUp: return QString(QChar(0xF72C));
    case Qt::Key_PageDown: return QString(QChar(0xF72D));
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

void EingabeFlaeche::taste(QKeyEvent* e, std::int32_t kind) {
  if (nurModifier(e->key())) return;
  const quint32 kennung = e->nativeScanCode() != 0 ? e->nativeScanCode() : static_cast<quint32>(e->key());
  if (kind == 7) {
    // An auto-repeated release is followed by the next repeated press: the key stays down.
    if (e->isAutoRepeat()) return;
    const auto it = gehalten_.find(kennung);
    if (it != gehalten_.end()) {
      const Gehalten g = it->second;
      gehalten_.erase(it);
      eingabeRueckruf(&koordinator_, 7, 0, 0, g.code, g.maske, g.text.constData());
      return;
    }
  }
  const Gehalten g{tastencode(e->key()), modifikatoren(e->modifiers()),
                   tastentext(e->key(), e->modifiers(), e->text()).toUtf8()};
  if (kind == 6) gehalten_.insert_or_assign(kennung, g);
  eingabeRueckruf(&koordinator_, kind, 0, 0, g.code, g.maske, g.text.constData());
}

void EingabeFlaeche::tastenLoesen() {
  for (const auto& [kennung, g] : std::exchange(gehalten_, {}))
    eingabeRueckruf(&koordinator_, 7, 0, 0, g.code, g.maske, g.text.constData());
}

void EingabeFlaeche::keyPressEvent(QKeyEvent* e) { taste(e, 6); }
void EingabeFlaeche::keyReleaseEvent(QKeyEvent* e) { taste(e, 7); }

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
  if (inhalt == koordinator_.letzterInhalt && bild == koordinator_.letztesBild) return;
  koordinator_.letzterInhalt = inhalt;
  koordinator_.letztesBild = bild;
  const QSizeF fenster = window()->size();
  QTimer::singleShot(0, this, [this, fenster, inhalt, bild] {
    if (masse_) masse_(fenster, inhalt, bild);
  });
}

}  // namespace telvarin::ansichten
