#pragma once
// What the admission step says about the peer: the short code both sides read to each other, the
// certificate fingerprint and whether the peer is new, known or known with a changed fingerprint.
// The compact form (one line, fingerprint in the tooltip) sits in the session toolbar; the full
// form (heading, large code, status word, short fingerprint, warning) under the connect form, where
// after the session's end it stays marked as the ended session's, greyed, until the next attempt.

#include <kern/werte.hpp>

#include <QWidget>

#include <optional>

class QLabel;

namespace telvarin::ansichten {

class Symbol;

class SicherheitsFeld final : public QWidget {
  Q_OBJECT
 public:
  SicherheitsFeld(std::optional<kern::Sicherheitsangaben> angaben, bool kompakt, QWidget* parent = nullptr);

  void setzeAngaben(const std::optional<kern::Sicherheitsangaben>& angaben);
  const std::optional<kern::Sicherheitsangaben>& angaben() const { return angaben_; }
  // The session these data belong to has ended (the full form only).
  void setzeBeendet(bool beendet);
  bool beendet() const { return beendet_; }
  bool kompakt() const { return kompakt_; }

  // The table behind both forms.
  static QString symbolname(const std::optional<kern::Sicherheitsangaben>& a);
  static QString statuswort(const std::optional<kern::Sicherheitsangaben>& a);
  static QString kurzcode(const std::optional<kern::Sicherheitsangaben>& a);
  static QString hilfetext(const std::optional<kern::Sicherheitsangaben>& a);
  static QString vorgelesen(const std::optional<kern::Sicherheitsangaben>& a);
  static const QString& warnung();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void aufbauen();
  void zeigen();

  std::optional<kern::Sicherheitsangaben> angaben_;
  bool kompakt_;
  bool beendet_ = false;
  Symbol* symbol_ = nullptr;
  QLabel* ueberschrift_ = nullptr;
  QLabel* code_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* fingerprint_ = nullptr;
  QWidget* hinweis_ = nullptr;
  QLabel* hinweisText_ = nullptr;
};

}  // namespace telvarin::ansichten
