// The trace that scripts read: one line per control change and per message box, nothing unset.
#include "window/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player/fakes.h"

namespace tunelet::window {
namespace {

struct Lines {
  std::vector<std::string> lines;
  TraceSink Sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

TEST(TraceControls, WritesOneLinePerChangeNamedAfterTheControl) {
  using player::Controls;
  const struct {
    const char* name;
    void (*change)(Controls&);
    std::vector<std::string> lines;
  } cases[] = {
      {"label",
       [](Controls& c) { c.lblDispDatalength.Caption = std::string("1520/5000"); },
       {"lblDispDatalength.Caption=1520/5000"}},
      {"path box emptied",
       [](Controls& c) {
         c.txtDispFpath.Text = std::string("/tmp/a b.wav");
         c.txtDispFpath.Text = std::string();
       },
       {"txtDispFpath.Text=/tmp/a b.wav", "txtDispFpath.Text="}},
      {"a path with a line end stays one line",
       [](Controls& c) { c.txtDispFpath.Text = std::string("a\nb\\c"); },
       {"txtDispFpath.Text=a\\nb\\\\c"}},
      {"position bar",
       [](Controls& c) {
         c.slrTimeBar.SetMax(5000);
         c.slrTimeBar.SetValue(1520);
         c.slrTimeBar.Enabled = false;
       },
       {"slrTimeBar.Max=5000", "slrTimeBar.Value=1520", "slrTimeBar.Enabled=false"}},
      {"timer",
       [](Controls& c) {
         c.tmrTimer.Enabled = false;
         c.tmrTimer.Interval = 100;
       },
       {"tmrTimer.Enabled=false", "tmrTimer.Interval=100"}},
      {"repeat checked", [](Controls& c) { c.mnuRepeat.Checked = true; }, {"mnuRepeat.Checked=true"}},
      {"transport",
       [](Controls& c) {
         c.cmdPlay.Enabled = false;
         c.mnuPEnd.Enabled = false;
         c.mnuPop.Visible = false;  // already hidden: no change, no line
       },
       {"cmdPlay.Enabled=false", "mnuPEnd.Enabled=false"}},
      {"a value set to what it holds", [](Controls& c) { c.cmdEnd.Enabled = true; }, {}},
      {"focus to the path box",
       [](Controls& c) { c.txtDispFpath.SetFocus(); },
       {"txtDispFpath.FocusRequests=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Controls controls;
    Lines out;
    TraceControls(controls, out.Sink());
    c.change(controls);
    EXPECT_EQ(out.lines, c.lines);
  }
}

TEST(TracedMessageBoxes, ReportsTheBoxBeforeItWaitsAndItsAnswerAfter) {
  using platform::MessageBoxAnswer;
  using platform::MessageBoxStyle;
  const struct {
    const char* prompt;
    const char* title;
    MessageBoxStyle style;
    MessageBoxAnswer answer;
    const char* answered;
  } cases[] = {
      {"無効なファイルをオープンしようとしました。", "エラー", MessageBoxStyle::kOkExclamation,
       MessageBoxAnswer::kOk, "box answered エラー=OK"},
      {"プログラムを終了しますか？", "終了確認", MessageBoxStyle::kYesNo, MessageBoxAnswer::kYes,
       "box answered 終了確認=Yes"},
      {"プログラムを終了しますか？", "終了確認", MessageBoxStyle::kYesNo, MessageBoxAnswer::kNo,
       "box answered 終了確認=No"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answered);
    Lines out;
    tunelet::testing::AnsweringBoxes inner(out.lines, c.answer);
    TracedMessageBoxes boxes(inner, out.Sink());
    EXPECT_EQ(boxes.Show(c.prompt, c.title, c.style), c.answer) << "the answer is passed on unchanged";
    const std::vector<std::string> expected = {std::string("box shown ") + c.title + ": " + c.prompt,
                                               std::string("box ") + c.title, c.answered};
    EXPECT_EQ(out.lines, expected);
  }
}

TEST(TraceEnabled, FollowsTheEnvironmentVariable) {
  const struct {
    const char* value;  // null: unset
    bool enabled;
  } cases[] = {{nullptr, false}, {"", true}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("TUNELET_TRACE", c.value, 1);
    } else {
      unsetenv("TUNELET_TRACE");
    }
    EXPECT_EQ(TraceEnabled(), c.enabled);
  }
  unsetenv("TUNELET_TRACE");
}

}  // namespace
}  // namespace tunelet::window
