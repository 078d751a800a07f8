#include "media/device.h"

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/command_parser.h"
#include "media/stream.h"

namespace tunelet::media {

struct Device::Impl {
  SinkFactory makeSink;
  DecoderOpener openDecoder;
  std::mutex mutex;  // guards aliases only; each stream has its own lock
  std::map<std::string, std::shared_ptr<Stream>> aliases;

  std::shared_ptr<Stream> Find(const std::string& alias) {
    std::lock_guard lock(mutex);
    auto found = aliases.find(alias);
    return found == aliases.end() ? nullptr : found->second;
  }

  Result Open(const Command& command);
  Result Close(const std::string& alias);
};

namespace {

// The whole reply or nothing: a cut number would read as another number.
Result WriteReply(std::string_view text, char* reply, std::size_t replyLength) {
  if (reply == nullptr || text.size() >= replyLength) return Result::kReplyTooSmall;
  std::memcpy(reply, text.data(), text.size());
  reply[text.size()] = '\0';
  return Result::kSuccess;
}

Result WriteNumber(std::int64_t value, char* reply, std::size_t replyLength) {
  char digits[24];
  const auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, value);
  return WriteReply(std::string_view(digits, static_cast<std::size_t>(end - digits)), reply, replyLength);
}

}  // namespace

Result Device::Impl::Open(const Command& command) {
  if (Find(command.alias)) return Result::kAliasInUse;
  // The file is opened without the alias table's lock, so other aliases stay responsive meanwhile.
  Result error = Result::kSuccess;
  std::shared_ptr<Stream> stream = Stream::Open(command.path, openDecoder, makeSink, error);
  if (!stream) return error == Result::kSuccess ? Result::kInternalError : error;
  std::lock_guard lock(mutex);
  // Another thread may have taken the alias while the file was opening; the first one keeps it.
  if (!aliases.emplace(command.alias, stream).second) return Result::kAliasInUse;
  return Result::kSuccess;
}

Result Device::Impl::Close(const std::string& alias) {
  std::shared_ptr<Stream> stream;
  {
    std::lock_guard lock(mutex);
    auto found = aliases.find(alias);
    if (found == aliases.end()) return Result::kAliasNotOpen;
    stream = std::move(found->second);
    aliases.erase(found);
  }
  stream->Close();
  return Result::kSuccess;
}

Device::Device(SinkFactory makeSink, DecoderOpener openDecoder) : impl_(std::make_unique<Impl>()) {
  impl_->makeSink = std::move(makeSink);
  impl_->openDecoder = std::move(openDecoder);
}

Device::~Device() {
  std::map<std::string, std::shared_ptr<Stream>> aliases;
  {
    std::lock_guard lock(impl_->mutex);
    aliases.swap(impl_->aliases);
  }
  for (auto& [name, stream] : aliases) stream->Close();
}

Result Device::Send(std::string_view text, char* reply, std::size_t replyLength) {
  Command command;
  if (Result parsed = ParseCommand(text, command); parsed != Result::kSuccess) return parsed;
  if (command.verb == Verb::kOpen) return impl_->Open(command);
  if (command.verb == Verb::kClose) return impl_->Close(command.alias);

  std::shared_ptr<Stream> stream = impl_->Find(command.alias);
  if (!stream) return Result::kAliasNotOpen;
  switch (command.verb) {
    case Verb::kPlay:
      return stream->Play();
    case Verb::kPause:
      return stream->Pause();
    case Verb::kStop:
      return stream->Stop();
    case Verb::kSeek:
      return stream->Seek(command.seekTarget, command.seekMilliseconds);
    case Verb::kStatus:
      switch (command.statusItem) {
        case StatusItem::kLength:
          return WriteNumber(stream->LengthMilliseconds(), reply, replyLength);
        case StatusItem::kPosition:
          return WriteNumber(stream->PositionMilliseconds(), reply, replyLength);
        case StatusItem::kMode:
          return WriteReply(stream->Mode(), reply, replyLength);
      }
      break;
    case Verb::kOpen:
    case Verb::kClose:
      break;
  }
  return Result::kInternalError;
}

Device& Device::Instance() {
  static Device device;
  return device;
}

}  // namespace tunelet::media
