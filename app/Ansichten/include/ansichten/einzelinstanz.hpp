#pragma once
// One Telvarin per user and display: the first start listens on a local socket in the user's
// runtime folder; a later start on the same display reaches it, asks it to bring its main window
// forward and ends, so the device number is never registered twice.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace telvarin::ansichten {

class Einzelinstanz final : public QObject {
  Q_OBJECT
 public:
  struct Anspruch {
    std::unique_ptr<Einzelinstanz> instanz;  // this process is the one: it listens
    bool weitergereicht = false;             // another one runs and was asked to come forward
    QString zeile;                           // "INSTANZ ..." for the log
  };

  // The runtime folder (kern::Laufzeitordner) / "telvarin-instanz-" + the display.
  static QString standardpfad();
  // Under a lock beside the socket, so that two starts at once never both listen. When nothing
  // can listen the program runs on alone (instanz empty, weitergereicht false).
  static Anspruch beanspruchen(const QString& pfad = standardpfad());

  ~Einzelinstanz() override;
  const QString& pfad() const { return pfad_; }

 signals:
  // A later start asked for the main window.
  void nachVorn();

 private:
  explicit Einzelinstanz(QString pfad);
  void annehmen();

  QString pfad_;
  QLocalServer* server_;
};

}  // namespace telvarin::ansichten
