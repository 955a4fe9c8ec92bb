#pragma once
// A frameless one-line input that, while it has no focus and its text is wider than it, shows the
// text cut at its end with "…" instead of cut mid-letter at its edge; with focus it edits the
// whole text as any input does.

#include <QLineEdit>

namespace telvarin::ansichten {

class Kappfeld : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  // Whether the unfocused field shows its text cut.
  bool gekappt() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace telvarin::ansichten
