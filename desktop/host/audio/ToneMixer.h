#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <QList>

#include <vector>

namespace mireva {

// The pull source of the notification output: mixes every sound still playing into one stream
// of the output's format, so a sound started while another plays sounds over it. With nothing
// left to play it reads empty and the output idles until the next sound announces itself.
class ToneMixer : public QIODevice {
    Q_OBJECT
public:
    explicit ToneMixer(const QAudioFormat& format, QObject* parent = nullptr);

    const QAudioFormat& format() const { return m_format; }
    // Starts mono samples in [-1, 1] at the format's sample rate from the next frame read.
    void add(std::vector<float> samples);
    // Sounds not yet handed to the output in full.
    int soundsInProgress() const { return int(m_voices.size()); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Voice {
        std::vector<float> samples;
        size_t position = 0;
    };
    size_t framesLeft() const;

    QAudioFormat m_format;
    QList<Voice> m_voices;
};

} // namespace mireva
