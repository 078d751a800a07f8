// The media device of the window program, loaded from its module (libtunelet_engine.so) on the
// first command that needs it, so that the window shows before the codec libraries are mapped.
//
// Threads: the window's event thread only.
#pragma once

#include <QLibrary>
#include <QString>
#include <cstddef>

#include "platform/media_commands.h"

namespace tunelet::window {

// Where the module is: beside the program in the build tree, in the module folder (LIBDIR/tunelet)
// found from the program's own folder once installed.
QString EngineModulePath();

class LazyMediaCommands : public platform::MediaCommands {
 public:
  explicit LazyMediaCommands(QString modulePath = EngineModulePath());

  // Before anything has been opened no alias can be open, so a well-formed stop or close answers "not
  // open" without loading the device. A module that cannot be loaded, or one of another version, is
  // reported once on standard error; every command then fails with the device's internal-error code
  // and leaves the reply untouched.
  int SendString(std::string_view command, char* reply, std::size_t replyLength) override;
  bool Loaded() const { return send_ != nullptr; }

 private:
  using Send = int (*)(const char*, std::size_t, char*, std::size_t);
  bool Load();

  QLibrary library_;
  Send send_ = nullptr;
  bool failed_ = false;
};

}  // namespace tunelet::window
