#pragma once
// The self-update's word to the user after a check they started: nothing newer, the check failed
// and why, or a newer release with the question whether to install it now (download, put in place,
// relaunch), later, or never (skip this version). The boxes sit over the main window and never
// block the program.

#include <kern/selbstaktualisierer.hpp>

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace telvarin::ansichten {

class Updatedialoge final : public kern::Updatedialog {
 public:
  // eltern: the window the boxes sit over at the time (the shell hands in its main window).
  explicit Updatedialoge(std::function<QWidget*()> eltern);

  void nichtsGefunden(const QString& laufend) override;
  void fehlgeschlagen(const QString& grund) override;
  void gefunden(const kern::Updateeintrag& eintrag, const QString& laufend, std::function<void(Wahl)> antwort) override;

  static constexpr char installierenText[] = "Installieren und neu starten";
  static constexpr char spaeterText[] = "Später";
  static constexpr char ueberspringenText[] = "Diese Version überspringen";

 private:
  QMessageBox* neu(const QString& titel, const QString& text, const QString& zusatz);

  std::function<QWidget*()> eltern_;
};

}  // namespace telvarin::ansichten
