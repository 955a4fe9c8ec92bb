#pragma once
// The small capsule that announces a found update in the main window, and its popover that
// offers to install it now or later. The main window makes one while the update model has a
// found version and removes it when the version is cleared. Installing is refused while a
// session runs: the popover says so and its install button is disabled.

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace telvarin::kern {
class Aktualisierungsmodell;
}

namespace telvarin::ansichten {

class Updatekapsel final : public QWidget {
  Q_OBJECT
 public:
  Updatekapsel(kern::Aktualisierungsmodell& aktualisierung, QString version, QWidget* parent = nullptr);
  ~Updatekapsel() override;

  // Whether the popover is shown.
  bool offen() const;
  void setzeOffen(bool offen);

 private:
  void blattBauen();
  void folgen();

  kern::Aktualisierungsmodell& aktualisierung_;
  QString version_;
  QPushButton* knopf_ = nullptr;
  QFrame* blatt_ = nullptr;
  QLabel* angebot_ = nullptr;
  QWidget* sitzungszeile_ = nullptr;
  QPushButton* jetzt_ = nullptr;
};

}  // namespace telvarin::ansichten
