// The reference for the position tick's benchmark: the least a Qt 6 Widgets window does to show a new
// position ten times a second, a timer that repaints a strip of one digit's size (12 x 17 pixels,
// filled in one colour) in a window of the player's size. Runs until it is killed.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class Strip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), (dark_ = !dark_) ? Qt::black : Qt::gray);
  }

 private:
  bool dark_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(224, 114);
  Strip strip(&window);
  strip.setGeometry(136, 59, 12, 17);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &strip, [&strip] { strip.update(); });
  tick.start(100);
  window.show();
  return app.exec();
}
