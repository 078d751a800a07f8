// The silent output: consumes audio at real-time pace and lets it go.
#include "media/paced_sink.h"

namespace tunelet::media {
namespace {

class NullSink final : public PacedSink {
 protected:
  bool Heard(const float*, std::size_t) override { return true; }
};

}  // namespace

std::unique_ptr<Sink> MakeNullSink() { return std::make_unique<NullSink>(); }

}  // namespace tunelet::media
