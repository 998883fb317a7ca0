// The filled input field of the theme with a leading magnifier: surface fill, corner radius 16,
// outline border (2 pixels of ink while focused), and a label that floats from the start edge to
// the top once the field is focused or holds text; the hint shows in an empty focused field.
#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;

namespace quillmere::ui::design {

class V2SearchField : public QWidget {
 public:
  V2SearchField(const QString& label, const QString& hint, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  QString text() const;
  // Sets the text without calling the change callback.
  void setText(const QString& text);
  // Called on every edit by the user.
  void setOnChanged(std::function<void(const QString&)> onChanged);

  QSize sizeHint() const override { return {280, 56}; }
  QSize minimumSizeHint() const override { return {120, 56}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  bool floating() const;

  QString label_;
  QString hint_;
  QLineEdit* edit_;
  std::function<void(const QString&)> onChanged_;
};

}  // namespace quillmere::ui::design
