#include "media/soundfont.h"

#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "media/sink.h"

namespace tunelet::media {
namespace {

constexpr const char* kDefaultSoundfonts[] = {"/usr/share/sounds/sf2/default-GM.sf2",
                                              "/usr/share/sounds/sf3/default-GM.sf3"};

void IgnoreLog(int, const char*, void*) {}

// The settings and the synthesiser that loaded the soundfont live as long as the process: the loaded
// soundfont keeps pointers into its loader, and every other synthesiser borrows the soundfont.
struct Shared {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* owner = nullptr;
  fluid_sfont_t* sfont = nullptr;
};

Shared& TheShared() {
  static Shared* shared = new Shared;
  return *shared;
}

fluid_settings_t* MakeSettings() {
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", kSinkRate);
  // SynthLock already serialises every call; FluidSynth's own lock would only add cost.
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);
  return settings;
}

// Serialises loads, which run without SynthLock: the loading synthesiser is never played, and no other
// synthesiser holds the soundfont before it is published under SynthLock.
std::mutex& LoadLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Caller holds LoadLock. The soundfont, or nullptr when it cannot be loaded.
fluid_sfont_t* LoadShared(Shared& shared) {
  {
    std::lock_guard lock(SynthLock());
    if (shared.sfont != nullptr) return shared.sfont;
  }
  const std::string path = SoundfontPath();
  if (path.empty()) return nullptr;
  if (shared.settings == nullptr) shared.settings = MakeSettings();
  if (shared.settings == nullptr) return nullptr;
  if (shared.owner == nullptr) shared.owner = new_fluid_synth(shared.settings);
  if (shared.owner == nullptr) return nullptr;
  const int id = fluid_synth_sfload(shared.owner, path.c_str(), 0);
  fluid_sfont_t* sfont = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(shared.owner, id);
  if (sfont == nullptr) {
    // Said once per path: a player that retries on every Play must not repeat it.
    static std::set<std::string> told;
    if (told.insert(path).second)
      std::fprintf(stderr, "the soundfont %s could not be loaded\n", path.c_str());
    return nullptr;
  }
  std::lock_guard lock(SynthLock());
  shared.sfont = sfont;
  return sfont;
}

}  // namespace

std::mutex& SynthLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::string SoundfontPath() {
  if (const char* chosen = std::getenv("TUNELET_SOUNDFONT"); chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  for (const char* path : kDefaultSoundfonts) {
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) return path;
  }
  return {};
}

Result CheckSoundfont() {
  const std::string path = SoundfontPath();
  if (path.empty()) return Result::kNoSoundfont;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Result::kNoSoundfont;
  char head[12] = {};
  const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
  std::fclose(file);
  return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0
             ? Result::kSuccess
             : Result::kNoSoundfont;
}

SynthHandle MakeSynth(Result& error) {
  static bool quiet = [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, IgnoreLog, nullptr);
    }
    return true;
  }();
  (void)quiet;
  Shared& shared = TheShared();
  fluid_sfont_t* sfont = nullptr;
  {
    std::lock_guard load(LoadLock());
    sfont = LoadShared(shared);
  }
  if (sfont == nullptr) {
    error = Result::kNoSoundfont;
    return nullptr;
  }
  // A new synthesiser shares nothing until it is given the soundfont, so only that takes the lock.
  fluid_synth_t* synth = new_fluid_synth(shared.settings);
  if (synth == nullptr) {
    error = Result::kInternalError;
    return nullptr;
  }
  std::lock_guard lock(SynthLock());
  if (fluid_synth_add_sfont(synth, sfont) == FLUID_FAILED) {
    delete_fluid_synth(synth);
    error = Result::kInternalError;
    return nullptr;
  }
  return SynthHandle(synth);
}

void SynthDeleter::operator()(fluid_synth_t* synth) const {
  std::lock_guard lock(SynthLock());
  // The soundfont is borrowed: take it back before the synthesiser would free it.
  fluid_synth_remove_sfont(synth, TheShared().sfont);
  delete_fluid_synth(synth);
}

}  // namespace tunelet::media
