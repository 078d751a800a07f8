// The silent output: consumes audio at real-time pace and lets it go.
#include "media/paced_sink.h"

namespace tunelet::media {
namespace {

class NullSink final : public PacedSink {
 public:
  using PacedSink::PacedSink;

 protected:
  bool Heard(const float*, std::size_t) override { return true; }
};

}  // namespace

std::unique_ptr<Sink> MakeNullSink(int rate) { return std::make_unique<NullSink>(rate); }

}  // namespace tunelet::media
