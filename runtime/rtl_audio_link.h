// What the CPU side of the runtime uses of the audio unit, its pacing and
// MSU-1, in one place.
#pragma once
#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/msu1.h"
#include "runtime/common_rtl_audio.h"
