// The line protocol of tunelet-device: one command a line in, "CODE<tab>REPLY" a line out.
#pragma once

#include <iosfwd>

#include "media/device.h"

namespace tunelet::media {

// Runs each line of `in` on `device` as it arrives and writes its result at once (flushed), until the
// end of `in`. Empty lines and lines starting with '#' are skipped; a CR before the line end is ignored.
void RunCommandLines(Device& device, std::istream& in, std::ostream& out);

}  // namespace tunelet::media
