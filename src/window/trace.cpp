#include "window/trace.h"

#include <cstdio>
#include <cstdlib>

namespace tunelet::window {

bool TraceEnabled() { return std::getenv("TUNELET_TRACE") != nullptr; }

void TraceToStandardError(std::string_view line) {
  std::string text = "trace ";
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string TraceValue(bool value) { return value ? "true" : "false"; }

std::string TraceValue(int value) { return std::to_string(value); }

std::string TraceValue(const std::string& value) {
  std::string text;
  for (char c : value) {
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      default:
        text.push_back(c);
    }
  }
  return text;
}

namespace {

template <class T>
void TraceProperty(player::Property<T>& property, std::string name, const TraceSink& sink) {
  property.Listen([name = std::move(name), sink](const T& value) { sink(name + "=" + TraceValue(value)); });
}

void TraceControl(player::Control& control, const std::string& name, const TraceSink& sink) {
  TraceProperty(control.Enabled, name + ".Enabled", sink);
  TraceProperty(control.Visible, name + ".Visible", sink);
  TraceProperty(control.Checked, name + ".Checked", sink);
}

void TraceTimer(player::Timer& timer, const std::string& name, const TraceSink& sink) {
  TraceProperty(timer.Enabled, name + ".Enabled", sink);
  TraceProperty(timer.Interval, name + ".Interval", sink);
}

std::string_view AnswerName(platform::MessageBoxAnswer answer) {
  switch (answer) {
    case platform::MessageBoxAnswer::kOk:
      return "OK";
    case platform::MessageBoxAnswer::kYes:
      return "Yes";
    case platform::MessageBoxAnswer::kNo:
      return "No";
  }
  return "?";
}

}  // namespace

void TraceControls(player::Controls& c, TraceSink sink) {
  TraceProperty(c.txtDispFpath.Text, "txtDispFpath.Text", sink);
  TraceProperty(c.txtDispFpath.FocusRequests, "txtDispFpath.FocusRequests", sink);
  TraceProperty(c.lblDispDatalength.Caption, "lblDispDatalength.Caption", sink);
  TraceProperty(c.slrTimeBar.Value, "slrTimeBar.Value", sink);
  TraceProperty(c.slrTimeBar.Max, "slrTimeBar.Max", sink);
  TraceProperty(c.slrTimeBar.Enabled, "slrTimeBar.Enabled", sink);
  TraceTimer(c.tmrTimer, "tmrTimer", sink);
  TraceTimer(c.tmrRepeat, "tmrRepeat", sink);
  TraceControl(c.mnuRepeat, "mnuRepeat", sink);
  TraceControl(c.mnuClose, "mnuClose", sink);
  for (const auto& [member, name] : player::kTransportControls) TraceControl(c.*member, name, sink);
}

platform::MessageBoxAnswer TracedMessageBoxes::Show(std::string_view prompt, std::string_view title,
                                                    platform::MessageBoxStyle style) {
  std::string shown = "box shown ";
  shown.append(title).append(": ").append(prompt);
  sink_(shown);
  const platform::MessageBoxAnswer answer = inner_.Show(prompt, title, style);
  std::string answered = "box answered ";
  answered.append(title).append("=").append(AnswerName(answer));
  sink_(answered);
  return answer;
}

}  // namespace tunelet::window
