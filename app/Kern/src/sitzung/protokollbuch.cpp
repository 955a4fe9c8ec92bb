/*
 * Keeps the log in memory, holds the current filter text and passes each new line on to a
 * transcript that can be switched on and off. Every entry goes through protokolliere(), including
 * the notes about the transcript itself, so the order of logging, starting and ending decides what
 * reaches the file.
 */
#include "kern/protokollbuch.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>

#include <utility>

namespace telvarin::kern {

using Stufe = Protokollzeile::Stufe;

// A null argument is replaced by a transcript under the default root, so mitschrift_ can be used
// without a check.
Protokollbuch::Protokollbuch(std::unique_ptr<Protokollmitschrift> mitschrift, QObject* parent)
    : QObject(parent),
      mitschrift_(mitschrift ? std::move(mitschrift)
                             : std::make_unique<Protokollmitschrift>(Protokollmitschrift::vorgabewurzel())) {}

void Protokollbuch::protokolliere(const QString& text, Stufe stufe) {
  const Protokollzeile zeile = Protokollzeile::neu(stufe, text);
  protokoll_.push_back(zeile);
  emit protokollGeaendert();
  if (protokoll_.size() > protokollHoechstzahl) {
    // Drops the oldest lines. The size check above keeps the subtracted count within the vector.
    protokoll_.erase(protokoll_.begin(), protokoll_.end() - static_cast<std::ptrdiff_t>(protokollHoechstzahl));
    emit protokollGeaendert();
  }
  mitschrift_->anbieten(zeile, Protokollfilter{protokollfilter_});
}

// Empties the memory only; lines already written to the transcript stay there.
void Protokollbuch::protokollLeeren() {
  protokoll_.clear();
  emit protokollGeaendert();
}

void Protokollbuch::setzeProtokollfilter(const QString& wert) {
  if (protokollfilter_ == wert) return;
  protokollfilter_ = wert;
  emit protokollfilterGeaendert();
}

void Protokollbuch::mitschriftUmschalten(bool an) {
  if (an == mitschriftAn_) return;
  if (an) {
    const auto datei = mitschrift_->starten(QDateTime::currentDateTime());
    if (!datei) {
      // mitschriftAn_ is still false here, so the failed start is logged but leaves the switch
      // off.
      protokolliere(QStringLiteral("APP mitschrift an=nein grund=") + datei.error().grund(), Stufe::fehler);
      return;
    }
    mitschriftAn_ = true;
    emit mitschriftAnGeaendert();
    // Must come before the "an" line is logged, or that line would be written twice: once from the
    // backlog and once as a new entry.
    mitschrift_->vorlauf(protokoll_, Protokollfilter{protokollfilter_});
    protokolliere(QStringLiteral("APP mitschrift an"), Stufe::hinweis);
    return;
  }
  // Logged while the transcript is still open, so it can become its last record if the filter lets
  // it through.
  protokolliere(QStringLiteral("APP mitschrift aus"), Stufe::hinweis);
  mitschrift_->beenden();
  mitschriftAn_ = false;
  emit mitschriftAnGeaendert();
}

QString Protokollbuch::protokollKopiertext() const {
  const Protokollfilter filter{protokollfilter_};
  return Protokollfilter::kopiertext(filter.anwenden(protokoll_), &Protokollfilter::uhrzeit);
}

void Protokollbuch::protokollKopieren() const {
  // The clipboard needs a QGuiApplication; under a plain QCoreApplication nothing is copied.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  QGuiApplication::clipboard()->setText(protokollKopiertext());
}

}  // namespace telvarin::kern
