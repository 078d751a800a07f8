// The General MIDI soundfont, loaded once per process and shared by every MIDI alias, and the
// synthesisers that play from it.
//
// Threads: the soundfont's sample and preset records are shared and FluidSynth counts their users
// without atomics, so every call on any synthesiser made here runs under SynthLock(), held for one
// rendered block at a time. MakeSynth and the synthesiser's deleter take the lock themselves; the load
// from disk runs without it, so that other aliases keep playing meanwhile.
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

// A synthesiser at `rate` stereo with FluidSynth's default voices and effects, with the soundfont
// selected. Loads the soundfont on the first call (seconds for a large one); nullptr with `error` =
// kNoSoundfont when it cannot be loaded and `why` naming the soundfont and FluidSynth's reason (a
// later call tries again).
SynthHandle MakeSynth(int rate, Result& error, std::string& why);

// Whether a soundfont can be expected without loading it: its path exists and the file begins with
// RIFF....sfbk. kNoSoundfont otherwise.
Result CheckSoundfont();

// Held around every call on a synthesiser made by MakeSynth.
std::mutex& SynthLock();

// Where the soundfont comes from: TUNELET_SOUNDFONT when set, else the first default that exists;
// empty when there is none.
std::string SoundfontPath();

}  // namespace tunelet::media
