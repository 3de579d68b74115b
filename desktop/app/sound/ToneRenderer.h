#pragma once

#include "ParamTimeline.h"

#include <QByteArray>
#include <QList>

#include <span>
#include <vector>

namespace mireva::sound {

// One sine oscillator feeding its own gain stage. It sounds from start (inclusive) to stop
// (exclusive), in seconds from the moment the sound is played; its phase is 0 at start.
struct Tone {
    ParamTimeline frequency{440.0}; // Hz
    ParamTimeline gain{1.0};
    double start = 0.0;
    double stop = 0.0;
};

// The first sample frame at or after a time.
qsizetype frameAt(double seconds, int sampleRate);

// The tones mixed into mono samples in [-1, 1], one per frame at sampleRate, from time 0 to the
// last tone's stop. Frequency and gain follow their timelines sample by sample.
std::vector<float> renderTones(const QList<Tone>& tones, int sampleRate);

// Signed 16-bit little-endian PCM of samples (clipped to [-1, 1]).
QByteArray toPcm16(std::span<const float> samples);

} // namespace mireva::sound
