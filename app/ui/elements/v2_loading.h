// A loading line, as small as fits: an 18×18 spinner (stroke 2), or a still hourglass when motion
// is off, 12 of gap, then the message, which may wrap. The spinner turns only while it can be seen
// (`canBeSeen`: not while hidden, minimised or scrolled away).
#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace quillmere::ui::design {

class V2Text;
class SeenWatch;

class V2Spinner : public QWidget {
 public:
  explicit V2Spinner(QWidget* parent = nullptr);
  ~V2Spinner() override;
  bool isStill() const { return still_; }
  bool isTurning() const { return animation_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void follow();

  QVariantAnimation animation_;
  SeenWatch* seen_;
  bool still_ = false;
  int motionListener_ = 0;
};

class V2Loading : public QWidget {
 public:
  explicit V2Loading(const QString& message, QWidget* parent = nullptr);
  V2Spinner* spinner() const { return spinner_; }
  V2Text* message() const { return message_; }

 private:
  V2Spinner* spinner_;
  V2Text* message_;
};

}  // namespace quillmere::ui::design
