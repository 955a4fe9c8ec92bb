#include "gestaltung/popover.hpp"

#include "gestaltung/schrift.hpp"

#include <QEvent>
#include <QLayout>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

namespace {

constexpr int eckradius = 10;

// Keeps the popover's outline (body and arrow) as its window shape, and its layout's margin on
// the arrow side widened by the arrow, whatever its size becomes.
class Popoverform final : public QObject {
 public:
  explicit Popoverform(QWidget& popover) : QObject(&popover), popover_(popover) {
    if (const QLayout* l = popover.layout()) grundrand_ = l->contentsMargins();
    popover.installEventFilter(this);
  }

  void setzen(Popoverseite seite, int pfeilX) {
    seite_ = seite;
    pfeilX_ = pfeilX;
    if (QLayout* l = popover_.layout()) {
      QMargins r = grundrand_;
      if (seite == Popoverseite::unten) {
        r.setTop(r.top() + popoverpfeilhoehe());
      } else {
        r.setBottom(r.bottom() + popoverpfeilhoehe());
      }
      l->setContentsMargins(r);
    }
    formen();
  }

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) formen();
    return false;
  }

 private:
  void formen() {
    const int h = popoverpfeilhoehe();
    const QRect r = popover_.rect();
    const QRect koerper = seite_ == Popoverseite::unten ? r.adjusted(0, h, 0, 0) : r.adjusted(0, 0, 0, -h);
    QPainterPath form;
    form.addRoundedRect(QRectF(koerper), eckradius, eckradius);
    const int x = std::clamp(pfeilX_, eckradius + h, std::max(eckradius + h, r.width() - eckradius - h));
    QPolygon pfeil;
    if (seite_ == Popoverseite::unten) {
      pfeil << QPoint(x - h, h + 1) << QPoint(x, 0) << QPoint(x + h, h + 1);
    } else {
      pfeil << QPoint(x - h, r.height() - h - 1) << QPoint(x, r.height()) << QPoint(x + h, r.height() - h - 1);
    }
    popover_.setMask(QRegion(form.toFillPolygon().toPolygon()).united(QRegion(pfeil)));
  }

  QWidget& popover_;
  QMargins grundrand_;
  Popoverseite seite_ = Popoverseite::unten;
  int pfeilX_ = 0;
};

}  // namespace

int popoverpfeilhoehe() { return static_cast<int>(std::lround(skaliert(8))); }

void popoverZeigen(QWidget& popover, const QWidget& anker, Popoverseite bevorzugt) {
  // The class has no meta object of its own, so findChild could not tell it from other children.
  Popoverform* form = nullptr;
  for (QObject* kind : popover.children()) {
    if (auto* f = dynamic_cast<Popoverform*>(kind)) form = f;
  }
  if (form == nullptr) form = new Popoverform(popover);
  // The arrow's room is part of the size: lay the margins first, for the preferred side.
  form->setzen(bevorzugt, 0);

  // Width first: the preferred one within the popover's bounds, but never less than its content's
  // minimum (a bound narrower than that would be overridden by the layout after placing).
  QSize groesse = popover.sizeHint();
  const int untergrenze = std::max(popover.minimumWidth(), popover.minimumSizeHint().width());
  // A designed width gives way to content that needs more (controls in the desktop's own font, a
  // word that cannot wrap): the window would cut it otherwise.
  if (popover.maximumWidth() < untergrenze) popover.setMaximumWidth(untergrenze);
  groesse.setWidth(std::max(untergrenze, std::min(groesse.width(), popover.maximumWidth())));
  if (const QLayout* l = popover.layout(); l != nullptr && l->hasHeightForWidth()) {
    groesse.setHeight(std::max(groesse.height(), l->totalHeightForWidth(groesse.width())));
  }
  // Then the height its content needs at that width, wrapped lines whole.
  groesse.setHeight(std::max({groesse.height(), popover.minimumHeight(), popover.minimumSizeHint().height()}));

  const QPoint oben = anker.mapToGlobal(QPoint(0, 0));
  const QRect steuer(oben, anker.size());
  const QScreen* schirm = anker.screen();
  const QRect platz = schirm != nullptr ? schirm->availableGeometry()
                                        : QRect(steuer.center() - QPoint(5000, 5000), QSize(10000, 10000));
  Popoverseite seite = bevorzugt;
  const bool untenPasst = steuer.bottom() + 1 + groesse.height() <= platz.bottom() + 1;
  const bool obenPasst = steuer.top() - groesse.height() >= platz.top();
  if (seite == Popoverseite::unten && !untenPasst && obenPasst) seite = Popoverseite::oben;
  if (seite == Popoverseite::oben && !obenPasst && untenPasst) seite = Popoverseite::unten;
  if (seite != bevorzugt) form->setzen(seite, 0);

  const int x = std::clamp(steuer.center().x() - groesse.width() / 2, platz.left(),
                           std::max(platz.left(), platz.right() + 1 - groesse.width()));
  int y = seite == Popoverseite::unten ? steuer.bottom() + 1 : steuer.top() - groesse.height();
  y = std::clamp(y, platz.top(), std::max(platz.top(), platz.bottom() + 1 - groesse.height()));
  popover.setGeometry(QRect(QPoint(x, y), groesse));
  form->setzen(seite, steuer.center().x() - x);
  popover.show();
}

}  // namespace telvarin::ansichten
