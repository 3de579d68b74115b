#pragma once

#include "ToneRenderer.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace mireva::sound {

// The sample rate the notification sounds are made at.
inline constexpr int NotificationSampleRate = 48000;

// One choosable notification sound, as the preferences offer it.
struct SoundChoice {
    QString id;
    QString label;
    QString description;
};
// "ding", "chime", "pop" and "none", in the order they are offered.
QList<SoundChoice> soundChoices();

// The tones of a sound, timed from the moment it is played: "ding", "chime", "pop"; none for
// "none"; any other id sounds as "ding".
QList<Tone> notificationTones(QStringView soundId);

// The seconds from the moment a sound is played to the end of its last tone (0 for "none").
double notificationDuration(QStringView soundId);

// The sound as signed 16-bit little-endian mono PCM; empty for "none".
QByteArray synthesizeNotificationSound(QStringView soundId, int sampleRate = NotificationSampleRate);

} // namespace mireva::sound
