// A trace of what the window shows, for scripts that drive the real program: one line on standard
// error per change of a control model and per message box, and only while TUNELET_TRACE is set.
//
// Threads: the window's event thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/message_box.h"
#include "player/controls.h"

namespace tunelet::window {

// Receives one finished trace line, without its line end.
using TraceSink = std::function<void(std::string_view line)>;

// True while TUNELET_TRACE is set in the environment (to anything, even the empty text).
bool TraceEnabled();

// Writes the line and a line end to standard error at once, so a reader sees it before the next event.
void TraceToStandardError(std::string_view line);

// The text of a value in a trace line; line ends and backslashes inside texts are escaped so that
// one change stays one line.
std::string TraceValue(bool value);
std::string TraceValue(int value);
std::string TraceValue(const std::string& value);

// From now on reports every change of `controls` as "trace <control>.<property>=<value>".
void TraceControls(player::Controls& controls, TraceSink sink);

// Reports each box as "trace box shown <title>: <prompt>" before it waits and as
// "trace box answered <title>=<Yes|No|OK>" after, and otherwise is `inner`.
class TracedMessageBoxes : public platform::MessageBoxes {
 public:
  TracedMessageBoxes(platform::MessageBoxes& inner, TraceSink sink) : inner_(inner), sink_(std::move(sink)) {}
  platform::MessageBoxAnswer Show(std::string_view prompt, std::string_view title,
                                  platform::MessageBoxStyle style) override;

 private:
  platform::MessageBoxes& inner_;
  TraceSink sink_;
};

}  // namespace tunelet::window
