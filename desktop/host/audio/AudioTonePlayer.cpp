/*
 * Plays notification sounds by rendering each sound's tones to float samples and adding them to a
 * ToneMixer that a QAudioSink pulls from. ensureOutput makes the sink and mixer on the first sound
 * that has tones. When the sink stops with an error, dropOutput tears both down so the next sound
 * builds them again. Every failure goes through fail, which logs it and emits failed.
 */
#include "AudioTonePlayer.h"

#include "ToneMixer.h"
#include "sound/NotificationSounds.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QLoggingCategory>
#include <QMediaDevices>

namespace mireva {

namespace {

Q_LOGGING_CATEGORY(lcSound, "mireva.sound")

QString errorText(QAudio::Error error) {
    switch (error) {
    case QAudio::NoError:
        return QStringLiteral("no error");
    case QAudio::OpenError:
        return QStringLiteral("the audio output could not be opened");
    case QAudio::IOError:
        return QStringLiteral("writing to the audio output failed");
    case QAudio::UnderrunError:
        return QStringLiteral("the audio output ran dry");
    case QAudio::FatalError:
        return QStringLiteral("the audio output failed and is not usable");
    }
    return QStringLiteral("unknown audio error");
}

// Mono 16-bit at the rate the sounds are made at; a device that refuses it gets its own format.
QAudioFormat outputFormat(const QAudioDevice& device) {
    QAudioFormat format;
    format.setSampleRate(sound::NotificationSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // preferredFormat can itself be invalid, which ensureOutput checks before making a sink.
    return device.isFormatSupported(format) ? format : device.preferredFormat();
}

} // namespace

AudioTonePlayer::AudioTonePlayer(QObject* parent)
    : QObject(parent) {}

AudioTonePlayer::~AudioTonePlayer() {
    dropOutput();
}

int AudioTonePlayer::soundsInProgress() const {
    return m_mixer ? m_mixer->soundsInProgress() : 0;
}

void AudioTonePlayer::play(const QString& soundId) {
    // An id without tones returns before any device is looked up or opened.
    if (sound::notificationTones(soundId).isEmpty())
        return;
    if (!ensureOutput())
        return;
    // A suspended sink pulls nothing, so it is resumed before the new samples are added.
    if (m_sink->state() == QAudio::SuspendedState)
        m_sink->resume();
    // Renders at the rate actually in use, which differs from the notification rate when the
    // device's preferred format was taken.
    m_mixer->add(sound::renderTones(sound::notificationTones(soundId), m_mixer->format().sampleRate()));
}

bool AudioTonePlayer::ensureOutput() {
    if (m_sink)
        return true;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        fail(QStringLiteral("no audio output device"));
        return false;
    }
    const QAudioFormat format = outputFormat(device);
    if (!format.isValid()) {
        fail(QStringLiteral("the audio output \"%1\" offers no usable format").arg(device.description()));
        return false;
    }
    m_sink = new QAudioSink(device, format, this);
    m_mixer = new ToneMixer(format, m_sink); // outlives the output's last read

    // A short buffer, so a sound started while another plays is heard at once.
    m_sink->setBufferSize(format.bytesForDuration(100'000));
    // Errors that stop the sink later arrive here; a stop without an error is left alone.
    connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_sink && m_sink->error() != QAudio::NoError) {
            const QString reason = errorText(m_sink->error());
            dropOutput(); // made anew by the next sound
            fail(reason);
        }
    });
    m_sink->start(m_mixer);
    // An underrun is expected here: the mixer is still empty at start, because play adds the
    // samples only after this returns.
    if (m_sink && m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError) {
        const QString reason = errorText(m_sink->error());
        dropOutput();
        fail(reason);
        return false;
    }
    // start() can emit stateChanged at once, and the handler may already have dropped the output.
    return m_sink != nullptr;
}

void AudioTonePlayer::dropOutput() {
    if (m_sink) {
        // Disconnecting first keeps stop() from reaching the stateChanged handler, which would
        // drop the output and fail a second time.
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink->deleteLater(); // may be inside its own signal
        m_sink = nullptr;
        m_mixer = nullptr;
    }
}

void AudioTonePlayer::fail(const QString& reason) {
    qCWarning(lcSound).noquote() << "播放通知铃声失败:" << reason;
    emit failed(reason);
}

} // namespace mireva
