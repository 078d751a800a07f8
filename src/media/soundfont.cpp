#include "media/soundfont.h"

#include <fluidsynth.h>

#include <cstdlib>
#include <filesystem>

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
  fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
  // SynthLock already serialises every call; FluidSynth's own lock would only add cost.
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);
  return settings;
}

// Caller holds SynthLock.
bool LoadShared(Shared& shared) {
  if (shared.sfont != nullptr) return true;
  std::string path = SoundfontPath();
  if (path.empty()) return false;
  if (shared.settings == nullptr) shared.settings = MakeSettings();
  if (shared.settings == nullptr) return false;
  if (shared.owner == nullptr) shared.owner = new_fluid_synth(shared.settings);
  if (shared.owner == nullptr) return false;
  int id = fluid_synth_sfload(shared.owner, path.c_str(), 0);
  if (id == FLUID_FAILED) return false;
  shared.sfont = fluid_synth_get_sfont_by_id(shared.owner, id);
  return shared.sfont != nullptr;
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

SynthHandle MakeSynth(Result& error) {
  std::lock_guard lock(SynthLock());
  static bool quiet = [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, IgnoreLog, nullptr);
    }
    return true;
  }();
  (void)quiet;
  Shared& shared = TheShared();
  if (!LoadShared(shared)) {
    error = Result::kNoSoundfont;
    return nullptr;
  }
  fluid_synth_t* synth = new_fluid_synth(shared.settings);
  if (synth == nullptr || fluid_synth_add_sfont(synth, shared.sfont) == FLUID_FAILED) {
    if (synth != nullptr) delete_fluid_synth(synth);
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
