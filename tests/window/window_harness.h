// The player window over recording stand-ins for the device, the dialog, the boxes and the
// notification area, and a bounded poll that answers the next modal widget.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "event_loop_wait.h"
#include "player/fakes.h"
#include "window/frm_tunelet.h"

namespace tunelet::testing {

// Writes "tray add" and "tray remove" into the device's command log, to show their order.
class RecordingArea final : public platform::NotificationArea {
 public:
  explicit RecordingArea(std::vector<std::string>& log) : log_(log) {}
  void Add() override { log_.push_back("tray add"); }
  void Remove() override { log_.push_back("tray remove"); }

 private:
  std::vector<std::string>& log_;
};

struct WindowHarness {
  RecordingMedia media;
  ScriptedDialog dialog;
  AnsweringBoxes boxes;
  RecordingArea area{media.sent};
  window::frmTunelet form{media, dialog, boxes};
  int ends = 0;

  WindowHarness() {
    boxes.log = &media.sent;
    boxes.answer = platform::MessageBoxAnswer::kNo;
    form.SetNotificationArea(area);
    form.SetEndProgram([this] { ++ends; });
  }

  // Form load, then Open file choosing `path` with the device reporting `length`; what was sent so
  // far is dropped.
  void Load(const std::string& path = "/music/a b.wav", const std::string& length = "5000") {
    form.FormLoad();
    media.Reply(kStatusLength, length);
    dialog.answers.push_back(path);
    form.mnuFopen->trigger();
    media.Take();
  }
};

// From the event loop that a modal widget is about to run, hands the first modal widget to `act`,
// which must answer it. Polls every 20 ms; whatever is still modal after `timeoutMs` is closed, so
// that a test fails instead of hanging. Call before the code that opens the widget.
inline void AnswerNextModal(std::function<void(QWidget*)> act, bool* answered, int timeoutMs = 5000) {
  // Owned by the application too, so that a poll still waiting when the test ends is freed with it.
  struct Poll : QObject {
    QTimer timer;
    QElapsedTimer clock;
    bool acted = false;
    QPointer<QWidget> widget;
  };
  auto* poll = new Poll;
  poll->setParent(QCoreApplication::instance());
  poll->clock.start();
  *answered = false;
  // `answered` is written only at the moment of answering, while its owner waits for the widget.
  QObject::connect(&poll->timer, &QTimer::timeout, [poll, act = std::move(act), answered, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool late = poll->clock.elapsed() > timeoutMs;
    if (!poll->acted) {
      if (modal != nullptr && !late) {
        poll->acted = true;
        poll->widget = modal;
        *answered = true;
        act(modal);
        return;
      }
      if (!late) return;
    } else if (!poll->widget.isNull() && modal == poll->widget) {
      if (!late) return;
      qWarning("a modal widget stayed up after it was answered: %s", modal->metaObject()->className());
      modal->close();
    }
    poll->timer.stop();
    QTimer::singleShot(0, [poll] { delete poll; });
  });
  poll->timer.start(20);
}

}  // namespace tunelet::testing
