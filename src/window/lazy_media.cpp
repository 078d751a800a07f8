#include "window/lazy_media.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "media/result.h"

namespace tunelet::window {
namespace {

bool NeedsNoOpenAlias(std::string_view command) {
  const auto start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  const std::string_view rest = command.substr(start);
  const std::string_view verb = rest.substr(0, rest.find_first_of(" \t"));
  const auto is = [verb](std::string_view word) {
    if (verb.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if ((verb[i] | 0x20) != word[i]) return false;
    }
    return true;
  };
  return is("stop") || is("close");
}

}  // namespace

QString EngineModulePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString beside = dir + QStringLiteral("/libtunelet_engine.so");
  if (QFileInfo::exists(beside)) return beside;
  return QDir::cleanPath(dir + QStringLiteral("/../lib/tunelet/libtunelet_engine.so"));
}

LazyMediaCommands::LazyMediaCommands(QString modulePath) : library_(modulePath) {}

bool LazyMediaCommands::Load() {
  if (send_ != nullptr) return true;
  if (failed_) return false;
  if (library_.load()) send_ = reinterpret_cast<Send>(library_.resolve("tunelet_engine_send"));
  if (send_ == nullptr) {
    failed_ = true;
    std::fprintf(stderr, "tunelet: cannot load the media device: %s\n", qPrintable(library_.errorString()));
  }
  return send_ != nullptr;
}

int LazyMediaCommands::SendString(std::string_view command, char* reply, std::size_t replyLength) {
  if (send_ == nullptr && NeedsNoOpenAlias(command)) return static_cast<int>(media::Result::kAliasNotOpen);
  if (!Load()) return static_cast<int>(media::Result::kInternalError);
  return send_(command.data(), command.size(), reply, replyLength);
}

}  // namespace tunelet::window
