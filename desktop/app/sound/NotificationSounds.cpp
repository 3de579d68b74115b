#include "NotificationSounds.h"

#include <algorithm>

namespace mireva::sound {

namespace {

// A tone of fixed pitch whose gain starts at peak at envelopeStart and falls exponentially to
// 0.001 at envelopeEnd, then holds there until the tone stops.
Tone decayingTone(double frequency, double peak, double envelopeStart, double envelopeEnd, double start,
                  double stop) {
    Tone tone;
    tone.frequency = ParamTimeline(frequency);
    tone.gain.setValueAtTime(peak, envelopeStart).exponentialRampToValueAtTime(0.001, envelopeEnd);
    tone.start = start;
    tone.stop = stop;
    return tone;
}

QList<Tone> ding() {
    // Both envelopes are measured from the moment of playing, so the later tone enters already
    // partly decayed.
    return {decayingTone(880.0, 0.3, 0.0, 0.6, 0.0, 0.7), decayingTone(1174.66, 0.3, 0.0, 0.6, 0.08, 0.7)};
}

QList<Tone> chime() {
    QList<Tone> tones;
    const double notes[] = {523.25, 659.25, 783.99}; // C5, E5, G5
    for (int k = 0; k < 3; ++k) {
        const double s = 0.15 * k;
        tones << decayingTone(notes[k], 0.25, s, s + 0.5, s, s + 0.55);
    }
    return tones;
}

QList<Tone> pop() {
    Tone tone;
    tone.frequency.setValueAtTime(900.0, 0.0).exponentialRampToValueAtTime(200.0, 0.15);
    tone.gain.setValueAtTime(0.35, 0.0).exponentialRampToValueAtTime(0.001, 0.25);
    tone.start = 0.0;
    tone.stop = 0.3;
    return {tone};
}

} // namespace

QList<SoundChoice> soundChoices() {
    return {
        {QStringLiteral("ding"), QStringLiteral("清脆音"), QStringLiteral("短促双音叠加")},
        {QStringLiteral("chime"), QStringLiteral("响铃音"), QStringLiteral("三连音阶上行")},
        {QStringLiteral("pop"), QStringLiteral("泡泡音"), QStringLiteral("快速频率下滑")},
        {QStringLiteral("none"), QStringLiteral("静音"), QStringLiteral("不播放任何声音")},
    };
}

QList<Tone> notificationTones(QStringView soundId) {
    if (soundId == u"none")
        return {};
    if (soundId == u"chime")
        return chime();
    if (soundId == u"pop")
        return pop();
    return ding();
}

double notificationDuration(QStringView soundId) {
    double end = 0.0;
    for (const Tone& tone : notificationTones(soundId))
        end = std::max(end, tone.stop);
    return end;
}

QByteArray synthesizeNotificationSound(QStringView soundId, int sampleRate) {
    return toPcm16(renderTones(notificationTones(soundId), sampleRate));
}

} // namespace mireva::sound
