#include "media/command_lines.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

TEST(CommandLines, OneResultLinePerCommandLine) {
  testing::TempDir dir;
  testing::WavFixture tone;
  tone.frames = 22050;
  testing::WriteWav(dir / "a b.wav", tone);
  auto sink = std::make_shared<testing::MemorySinkControl>();
  sink->SetCapacity(0);
  {
    Device device(testing::MemorySinkFactory(sink));
    std::istringstream in(
        "# a comment\n"
        "\n"
        "open \"" +
        (dir / "a b.wav").string() +
        "\" alias a\n"
        "status a length\r\n"
        "   \n"
        "play a\n"
        "status a mode\n"
        "#status a mode\n"
        "status b mode\n"
        "bogus\n"
        "status a position");  // the last line needs no line end
    std::ostringstream out;
    RunCommandLines(device, in, out);
    EXPECT_EQ(out.str(),
              "0\t\n"
              "0\t500\n"
              "1\t\n"
              "0\t\n"
              "0\tplaying\n"
              "20\t\n"
              "2\t\n"
              "0\t0\n");
    EXPECT_EQ(sink->SinksAlive(), 1);  // the input's end leaves the closing to the device's owner
  }
  EXPECT_EQ(sink->SinksAlive(), 0);
}

}  // namespace
}  // namespace tunelet::media
