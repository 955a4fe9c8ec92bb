#pragma once
// The host's password capsules: the session password in its grouped, speakable form with a renew
// button, and the state of the fixed password. Both are rows in one capsule frame with a tinted
// symbol circle and leave a slot at their trailing end for the lock button. They hold no session
// state: the caller sets what they show.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace telvarin::ansichten {

// A round icon button of the capsules: symbol, tooltip, spoken label and identifier.
class Kapselknopf : public QAbstractButton {
  Q_OBJECT
 public:
  // No tint draws the symbol grey.
  Kapselknopf(QString symbol, const QString& hilfe, const QString& vorlesen, const QString& kennung,
              std::optional<QColor> toenung, std::function<void()> aktion, QWidget* eltern = nullptr);

  void setzeSymbol(const QString& symbol, std::optional<QColor> toenung);
  const QString& symbol() const { return symbol_; }
  // The tint, none while grey.
  const std::optional<QColor>& toenung() const { return toenung_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString symbol_;
  std::optional<QColor> toenung_;
};

// The capsule frame: symbol circle, then the content. Strong: password-capsule surface and ring.
class Freigabekapsel : public QWidget {
  Q_OBJECT
 public:
  Freigabekapsel(QColor toenung, bool stark, const QString& symbol, QWidget* inhalt, QWidget* eltern = nullptr);

  void setzeSymbol(const QString& symbol, QColor toenung);
  const QString& symbol() const { return symbol_; }
  bool stark() const { return stark_; }
  QColor toenung() const { return toenung_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  class Kreis;
  QColor toenung_;
  bool stark_;
  QString symbol_;
  Kreis* kreis_;
};

// The session password capsule with its sub-line.
class EinmalcodeFeld : public QWidget {
  Q_OBJECT
 public:
  // No erneuern: no renew button. The slot widget is taken over.
  EinmalcodeFeld(const QString& code, const QString& unterzeile, std::function<void()> erneuern, QWidget* schloss,
                 QWidget* eltern = nullptr);

  void setzeCode(const QString& code);
  void setzeUnterzeile(const QString& text);
  const QString& code() const { return code_; }

  // The shown form: the grouped password, the code unchanged when it is none, or the dash placeholder.
  static QString gruppiert(const QString& code);
  // The spoken form, character by character with "groß " and "klein " before letters.
  static QString vorgelesen(const QString& code);

 protected:
  void changeEvent(QEvent* e) override;

 private:
  QString code_;
  QLabel* codetext_;
  QLabel* unterzeile_;
};

// The fixed-password capsule: whether an access file exists, with its sub-line.
class FestesPasswortKapsel : public QWidget {
  Q_OBJECT
 public:
  FestesPasswortKapsel(bool liegtVor, const QString& unterzeile, QWidget* schloss, QWidget* eltern = nullptr);

  void setzeLiegtVor(bool liegtVor);
  void setzeUnterzeile(const QString& text);
  bool liegtVor() const { return liegtVor_; }

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void zeigen();
  bool liegtVor_;
  Freigabekapsel* kapsel_;
  QLabel* stand_;
  QLabel* unterzeile_;
};

}  // namespace telvarin::ansichten
