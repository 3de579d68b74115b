/*
 * Turns tones into sound data. frameAt maps seconds to sample frames. renderTones sizes a
 * double-precision mix to the latest stop frame, adds each tone's sine wave scaled by its gain
 * timeline, and narrows the mix to floats. toPcm16 then clips those floats and packs them as
 * 16-bit little-endian samples.
 */
#include "ToneRenderer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mireva::sound {

qsizetype frameAt(double seconds, int sampleRate) {
    // A little slack, so that times such as 0.3 + 0.55 land on the frame their decimal value names.
    return qsizetype(std::ceil(seconds * sampleRate - 1e-6));
}

std::vector<float> renderTones(const QList<Tone>& tones, int sampleRate) {
    qsizetype frames = 0;
    for (const Tone& tone : tones)
        frames = std::max(frames, frameAt(tone.stop, sampleRate));
    // Stop times before 0 give a negative frame count, which is clamped to an empty buffer.
    std::vector<double> mix(size_t(std::max<qsizetype>(frames, 0)), 0.0);

    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (const Tone& tone : tones) {
        const qsizetype first = std::max<qsizetype>(frameAt(tone.start, sampleRate), 0);
        const qsizetype end = frameAt(tone.stop, sampleRate);
        if (first >= end)
            continue;
        // When start falls between frames, the first frame lies after start, so the phase has
        // already advanced. For example, start 0.00001 s at 48000 Hz gives frame ceil(0.48) = 1.
        double time = double(first) / sampleRate;
        // The phase advanced since start, integrating the (possibly gliding) frequency.
        double phase = twoPi * tone.frequency.valueAt(tone.start) * (time - tone.start);
        for (qsizetype n = first; n < end; ++n) {
            time = double(n) / sampleRate;
            mix[size_t(n)] += std::sin(phase) * tone.gain.valueAt(time);
            // Each step uses this frame's frequency, so a glide changes the pitch from the next
            // frame on.
            phase = std::fmod(phase + twoPi * tone.frequency.valueAt(time) / sampleRate, twoPi);
        }
    }
    return std::vector<float>(mix.begin(), mix.end());
}

QByteArray toPcm16(std::span<const float> samples) {
    QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(pcm.data());
    for (const float sample : samples) {
        // Scaling by 32767 maps 1.0 to 32767 and -1.0 to -32767, so -32768 is never produced.
        const auto value = qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        qToLittleEndian(value, out);
        out += 2;
    }
    return pcm;
}

} // namespace mireva::sound
