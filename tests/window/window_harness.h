// The player window over recording stand-ins for the device, the dialog, the boxes and the
// notification area, and a bounded poll that answers the next modal widget.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "player/fakes.h"
#include "window/frm_tunelet.h"

namespace tunelet::testing {

// Answers every box with `answer` and records what each showed.
class AnsweringBoxes final : public platform::MessageBoxes {
 public:
  platform::MessageBoxAnswer Show(std::string_view prompt, std::string_view title,
                                  platform::MessageBoxStyle style) override {
    shown.push_back({std::string(prompt), std::string(title), style});
    if (log != nullptr) log->push_back("box " + std::string(title));
    return answer;
  }

  platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::kNo;
  std::vector<ScriptedBoxes::Box> shown;
  std::vector<std::string>* log = nullptr;
};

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

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// From the event loop that a modal widget is about to run, hands the first modal widget to `act`
// (which must close it). Polls every 20 ms; after `timeoutMs` it closes whatever is modal so that
// a test fails instead of hanging. Call before the code that opens the widget.
inline void AnswerNextModal(std::function<void(QWidget*)> act, bool* answered, int timeoutMs = 5000) {
  auto* poll = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  *answered = false;
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act = std::move(act), answered, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool late = clock->elapsed() > timeoutMs;
    if (modal == nullptr && !late) return;
    poll->stop();
    poll->deleteLater();
    delete clock;
    if (modal == nullptr) return;
    if (late) {
      modal->close();
      return;
    }
    *answered = true;
    act(modal);
  });
  poll->start(20);
}

}  // namespace tunelet::testing
