#include "window/lazy_media.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string_view>

#include "media/command_parser.h"
#include "media/result.h"

namespace tunelet::window {
namespace {

// Before the device has loaded nothing can be open: a well-formed stop or close needs no device. Any
// other command, a malformed stop or close included, gets the device's own answer.
bool AnsweredWithoutTheDevice(std::string_view command) {
  media::Command parsed;
  return media::ParseCommand(command, parsed) == media::Result::kSuccess &&
         (parsed.verb == media::Verb::kStop || parsed.verb == media::Verb::kClose);
}

}  // namespace

QString EngineModulePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString beside = dir + QStringLiteral("/libtunelet_engine.so");
  if (QFileInfo::exists(beside)) return beside;
  return QDir::cleanPath(dir + QStringLiteral("/" TUNELET_MODULE_DIR_FROM_PROGRAM "/libtunelet_engine.so"));
}

LazyMediaCommands::LazyMediaCommands(QString modulePath) : library_(modulePath) {}

bool LazyMediaCommands::Load() {
  if (send_ != nullptr) return true;
  if (failed_) return false;
  failed_ = true;
  if (!library_.load()) {
    std::fprintf(stderr, "tunelet: cannot load the media device: %s\n", qPrintable(library_.errorString()));
    return false;
  }
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(library_.resolve("tunelet_engine_version"));
  const std::string_view theirs = version != nullptr ? version() : "unknown";
  if (theirs != TUNELET_VERSION) {
    std::fprintf(stderr, "tunelet: cannot load the media device: %s is version %.*s, tunelet is version %s\n",
                 qPrintable(library_.fileName()), static_cast<int>(theirs.size()), theirs.data(),
                 TUNELET_VERSION);
    library_.unload();
    return false;
  }
  send_ = reinterpret_cast<Send>(library_.resolve("tunelet_engine_send"));
  if (send_ == nullptr) {
    std::fprintf(stderr, "tunelet: cannot load the media device: %s\n", qPrintable(library_.errorString()));
    library_.unload();
    return false;
  }
  failed_ = false;
  return true;
}

int LazyMediaCommands::SendString(std::string_view command, char* reply, std::size_t replyLength) {
  if (send_ == nullptr && AnsweredWithoutTheDevice(command))
    return static_cast<int>(media::Result::kAliasNotOpen);
  if (!Load()) return static_cast<int>(media::Result::kInternalError);
  return send_(command.data(), command.size(), reply, replyLength);
}

}  // namespace tunelet::window
