#include "gestaltung/fensterplatz.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace telvarin::ansichten {

QSize fensterplatz(const QWidget& fenster) {
  const QScreen* schirm = fenster.screen();
  if (schirm == nullptr) return {};
  return schirm->availableGeometry().size() - (fenster.frameGeometry().size() - fenster.size());
}

void einpassen(QWidget& fenster) {
  const QScreen* schirm = fenster.screen();
  if (schirm == nullptr) return;
  if (const QSize platz = fensterplatz(fenster); fenster.width() > platz.width() || fenster.height() > platz.height())
    fenster.resize(fenster.size().boundedTo(platz));
  // A hidden window is placed by the window manager when it shows.
  if (!fenster.isVisible()) return;
  const QRect flaeche = schirm->availableGeometry();
  QRect rahmen = fenster.frameGeometry();
  rahmen.moveLeft(
      std::clamp(rahmen.left(), flaeche.left(), std::max(flaeche.left(), flaeche.right() + 1 - rahmen.width())));
  rahmen.moveTop(
      std::clamp(rahmen.top(), flaeche.top(), std::max(flaeche.top(), flaeche.bottom() + 1 - rahmen.height())));
  if (rahmen.topLeft() != fenster.frameGeometry().topLeft()) fenster.move(rahmen.topLeft());
}

void dialogEinpassen(QDialog& dialog) {
  const QSize platz = fensterplatz(dialog);
  if (!platz.isValid()) return;
  // A message box gives itself a fixed size around its row of buttons, however wide that row is.
  auto* box = qobject_cast<QMessageBox*>(&dialog);
  if (box != nullptr && dialog.width() > platz.width()) {
    if (auto* knoepfe = box->findChild<QDialogButtonBox*>(); knoepfe != nullptr) {
      knoepfe->setOrientation(Qt::Vertical);
      // The box measures itself anew on a layout request.
      QEvent anfrage(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(box, &anfrage);
    }
  }
  if (dialog.width() > platz.width() || dialog.height() > platz.height())
    dialog.setMinimumSize(dialog.minimumSize().boundedTo(platz));
  einpassen(dialog);
}

Rollflaeche::Rollflaeche(QWidget* eltern) : QScrollArea(eltern) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  // The window's own ground shows through, as without the scroll area.
  viewport()->setAutoFillBackground(false);
}

void Rollflaeche::setzeInhalt(QWidget* inhalt) {
  setWidget(inhalt);
  inhalt->setAutoFillBackground(false);
}

void Rollflaeche::setzeRaum(QSize raum) {
  if (raum == raum_) return;
  raum_ = raum;
  updateGeometry();
}

bool Rollflaeche::viewportEvent(QEvent* ereignis) {
  // The content asks for another size: the window's layout asks this area anew, as it would ask
  // the content without a scroll area between them.
  if (ereignis->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::viewportEvent(ereignis);
}

QSize Rollflaeche::minimumSizeHint() const {
  const QWidget* inhalt = widget();
  if (inhalt == nullptr) return QScrollArea::minimumSizeHint();
  const QSize noetig = inhalt->minimumSizeHint().expandedTo(inhalt->minimumSize());
  return raum_.isValid() ? noetig.boundedTo(raum_) : noetig;
}

QSize Rollflaeche::sizeHint() const {
  const QWidget* inhalt = widget();
  if (inhalt == nullptr) return QScrollArea::sizeHint();
  const QSize gewuenscht = inhalt->sizeHint().expandedTo(minimumSizeHint());
  return raum_.isValid() ? gewuenscht.boundedTo(raum_) : gewuenscht;
}

}  // namespace telvarin::ansichten
