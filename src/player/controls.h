// Small models of the window's controls that the playback core reads and changes. Each starts in the
// window's design state and tells its listeners when a property changes, so the window can show it.
//
// Threads: the window's event thread only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "player/failure.h"

namespace tunelet::player {

// A value that calls its listeners after every change (not when set to what it already holds).
template <class T>
class Property {
 public:
  using Listener = std::function<void(const T&)>;

  explicit Property(T initial) : value_(std::move(initial)) {}
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  const T& Get() const { return value_; }
  operator const T&() const { return value_; }

  void Set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    for (const auto& listener : listeners_) listener(value_);
  }
  Property& operator=(T value) {
    Set(std::move(value));
    return *this;
  }

  void Listen(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  T value_;
  std::vector<Listener> listeners_;
};

// A button or menu entry: what the core changes is whether it can be used, and for some whether it
// shows or carries a check mark.
struct Control {
  Property<bool> Enabled{true};
  Property<bool> Visible{true};
  Property<bool> Checked{false};
};

// The path box. FocusRequests counts requests to give it the keyboard focus; the window moves the
// focus on each.
struct TextBox {
  Property<std::string> Text{std::string()};
  Property<int> FocusRequests{0};
  void SetFocus() { FocusRequests = FocusRequests.Get() + 1; }
};

struct Label {
  Property<std::string> Caption{std::string()};
};

// The position bar. Its minimum is 0. It refuses a maximum equal to its minimum with
// kInvalidPropertyValue, leaving its maximum and enabled state as they were; a value outside
// 0..Max is held at the nearer end, as the slider widget does.
struct PositionBar {
  static constexpr int kMin = 0;
  static constexpr int kSmallChange = 1;
  static constexpr int kLargeChange = 5;

  Property<int> Value{0};
  Property<int> Max{10};
  Property<bool> Enabled{true};

  void SetValue(int value) { Value = value < kMin ? kMin : (value > Max.Get() ? Max.Get() : value); }
  void SetMax(int max) {
    if (max == kMin) throw Failure(FailureCode::kInvalidPropertyValue);
    Max = max;
    if (Value.Get() > max) Value = max;
  }
};

// An interval timer: it ticks only while Enabled with an Interval above 0 (milliseconds).
struct Timer {
  Property<bool> Enabled{true};
  Property<int> Interval{0};
  bool Ticking() const { return Enabled.Get() && Interval.Get() > 0; }
};

// Every control the core touches, in the design state the window is built in.
struct Controls {
  TextBox txtDispFpath;
  Label lblDispDatalength;
  PositionBar slrTimeBar;
  Timer tmrTimer;
  Timer tmrRepeat;
  Control mnuRepeat;

  Control cmdPlay, cmdStop, cmdPause, cmdBack, cmdEnd;
  Control mnuPop, mnuPlay, mnuStop, mnuPause, mnuBack, mnuFF, mnuPEnd, mnuClose;

  Controls() { mnuPop.Visible.Set(false); }
};

// A control of `Controls` with the name the window and the trace know it by.
struct NamedControl {
  Control Controls::*member;
  const char* name;
};

// The twelve transport controls that Reset disables and a successful load enables, in that order:
// the popup menu and its entries, then the buttons.
inline constexpr NamedControl kTransportControls[] = {
    {&Controls::mnuPop, "mnuPop"},     {&Controls::mnuPlay, "mnuPlay"}, {&Controls::mnuStop, "mnuStop"},
    {&Controls::mnuPause, "mnuPause"}, {&Controls::mnuBack, "mnuBack"}, {&Controls::mnuFF, "mnuFF"},
    {&Controls::mnuPEnd, "mnuPEnd"},   {&Controls::cmdPlay, "cmdPlay"}, {&Controls::cmdStop, "cmdStop"},
    {&Controls::cmdPause, "cmdPause"}, {&Controls::cmdBack, "cmdBack"}, {&Controls::cmdEnd, "cmdEnd"},
};

}  // namespace tunelet::player
