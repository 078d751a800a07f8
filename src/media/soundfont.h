// The General MIDI soundfont, loaded once per process and shared by every MIDI alias, and the
// synthesisers that play from it.
//
// Threads: the soundfont's sample and preset records are shared and FluidSynth counts their users
// without atomics, so every call on any synthesiser made here runs under SynthLock(). MakeSynth and
// the synthesiser's deleter take the lock themselves.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "media/result.h"

typedef struct _fluid_synth_t fluid_synth_t;

namespace tunelet::media {

struct SynthDeleter {
  void operator()(fluid_synth_t* synth) const;
};
using SynthHandle = std::unique_ptr<fluid_synth_t, SynthDeleter>;

// A synthesiser at 44100 Hz stereo with FluidSynth's default voices and effects, with the soundfont
// selected. Loads the soundfont on the first call; nullptr with `error` = kNoSoundfont when none can be
// read (a later call tries again).
SynthHandle MakeSynth(Result& error);

// Held around every call on a synthesiser made by MakeSynth.
std::mutex& SynthLock();

// Where the soundfont comes from: TUNELET_SOUNDFONT when set, else the first default that exists;
// empty when there is none.
std::string SoundfontPath();

}  // namespace tunelet::media
