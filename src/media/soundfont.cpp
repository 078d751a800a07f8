#include "media/soundfont.h"

#include <fluidsynth.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "media/midi_file.h"

namespace tunelet::media {
namespace {

constexpr const char* kDefaultSoundfonts[] = {"/usr/share/sounds/sf2/default-GM.sf2",
                                              "/usr/share/sounds/sf3/default-GM.sf3"};

// The first error FluidSynth logs while a load is watched: the reason the load failed. Its other lines
// would only clutter the terminal.
struct LoadLog {
  std::mutex mutex;
  bool watching = false;
  std::string firstError;
};

LoadLog& TheLoadLog() {
  static LoadLog* log = new LoadLog;
  return *log;
}

void KeepFirstError(int level, const char* message, void*) {
  if (level > FLUID_ERR || message == nullptr) return;
  LoadLog& log = TheLoadLog();
  std::lock_guard lock(log.mutex);
  if (log.watching && log.firstError.empty()) log.firstError = message;
}

// The instrument library behind FluidSynth's DLS loader writes a GLib critical line of its own for every
// SF2 file that FluidSynth could not load itself; our line says why instead.
void IgnoreGlibLine(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The settings and the synthesiser that loaded the soundfont live as long as the process: the loaded
// soundfont keeps pointers into its loader, and every other synthesiser borrows the soundfont.
struct Shared {
  fluid_synth_t* owner = nullptr;
  fluid_sfont_t* sfont = nullptr;
  std::map<int, fluid_settings_t*> settingsAt;  // by sample rate, under LoadLock
};

Shared& TheShared() {
  static Shared* shared = new Shared;
  return *shared;
}

fluid_settings_t* MakeSettings(int rate) {
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", rate);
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

// Caller holds LoadLock. Settings for synthesisers at `rate`, kept as long as the process, since a
// synthesiser keeps a pointer to its settings.
fluid_settings_t* SettingsAt(Shared& shared, int rate) {
  fluid_settings_t*& settings = shared.settingsAt[rate];
  if (settings == nullptr) settings = MakeSettings(rate);
  return settings;
}

// Caller holds LoadLock. The soundfont, or nullptr (with `why` set) when it cannot be loaded.
fluid_sfont_t* LoadShared(Shared& shared, std::string& why) {
  {
    std::lock_guard lock(SynthLock());
    if (shared.sfont != nullptr) return shared.sfont;
  }
  const std::string path = SoundfontPath();
  if (path.empty()) {
    why = "no General MIDI soundfont is there";
    return nullptr;
  }
  why = "the soundfont " + path + " could not be loaded: ";
  if (shared.owner == nullptr) {
    if (fluid_settings_t* settings = SettingsAt(shared, kMidiRate)) shared.owner = new_fluid_synth(settings);
  }
  if (shared.owner == nullptr) {
    why += "FluidSynth could not make a synthesiser";
    return nullptr;
  }
  LoadLog& log = TheLoadLog();
  {
    std::lock_guard lock(log.mutex);
    log.watching = true;
    log.firstError.clear();
  }
  const int id = fluid_synth_sfload(shared.owner, path.c_str(), 0);
  fluid_sfont_t* sfont = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(shared.owner, id);
  {
    std::lock_guard lock(log.mutex);
    log.watching = false;
    why += log.firstError.empty() ? "FluidSynth gave no reason" : log.firstError;
  }
  if (sfont == nullptr) return nullptr;
  why.clear();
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

SynthHandle MakeSynth(int rate, Result& error, std::string& why) {
  static bool quiet = [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, KeepFirstError, nullptr);
    }
    g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                      IgnoreGlibLine, nullptr);
    return true;
  }();
  (void)quiet;
  Shared& shared = TheShared();
  fluid_sfont_t* sfont = nullptr;
  fluid_settings_t* settings = nullptr;
  {
    std::lock_guard load(LoadLock());
    sfont = LoadShared(shared, why);
    settings = sfont == nullptr ? nullptr : SettingsAt(shared, rate);
  }
  if (sfont == nullptr) {
    error = Result::kNoSoundfont;
    return nullptr;
  }
  // A new synthesiser shares nothing until it is given the soundfont, so only that takes the lock.
  fluid_synth_t* synth = settings == nullptr ? nullptr : new_fluid_synth(settings);
  if (synth == nullptr) {
    why = "FluidSynth could not make a synthesiser";
    error = Result::kInternalError;
    return nullptr;
  }
  std::lock_guard lock(SynthLock());
  if (fluid_synth_add_sfont(synth, sfont) == FLUID_FAILED) {
    delete_fluid_synth(synth);
    why = "FluidSynth could not share the soundfont";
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
