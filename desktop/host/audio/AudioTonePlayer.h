#pragma once

#include "sound/SoundPlayer.h"

#include <QObject>
#include <QString>

class QAudioSink;

namespace mireva {

class ToneMixer;

// Plays the notification sounds of one window through Qt Multimedia. The audio output is made on
// the first sound that is not "none" (and again after it failed); sounds mix over each other.
// Failures never reach the caller: they are logged as "播放通知铃声失败:" and signalled.
class AudioTonePlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit AudioTonePlayer(QObject* parent = nullptr);
    ~AudioTonePlayer() override;

    // Starts the sound's tones at once and returns; "none" does nothing.
    void play(const QString& soundId) override;

    bool hasOutput() const { return m_sink != nullptr; }
    // Sounds not yet handed to the output in full.
    int soundsInProgress() const;

signals:
    void failed(const QString& reason);

private:
    bool ensureOutput();
    void fail(const QString& reason);
    void dropOutput();

    QAudioSink* m_sink = nullptr;
    ToneMixer* m_mixer = nullptr;
};

} // namespace mireva
