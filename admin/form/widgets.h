// Small widgets that the administration form needs beyond Qt's own: a label that reports a
// click, a check box whose clicks only clear and check (a dimmed state comes from the stored
// settings alone), and a validator that limits typing to a length while text set by the
// program is kept whole.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QValidator>

namespace bvs::admin {

/// A label that emits clicked() when the left mouse button is released over it.
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

/// A check box that can show the dimmed state but is clicked between clear and checked only.
class SettingCheckBox : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    void nextCheckState() override;
};

/// Accepts typed text up to `length` characters; text set by the program is not validated.
class TypedLengthValidator : public QValidator {
  public:
    TypedLengthValidator(int length, QObject* parent) : QValidator(parent), length_(length) {}
    State validate(QString& input, int& pos) const override;

  private:
    int length_; ///< the longest text that typing may make
};

} // namespace bvs::admin
