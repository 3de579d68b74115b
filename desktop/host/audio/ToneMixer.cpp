/*
 * Mixes any number of mono sounds into one sequential, read-only stream. add appends a voice, and
 * each readData sums all voices frame by frame, advances each voice's position, drops the finished
 * ones and writes each sum in the format's sample type once per channel. bytesAvailable reports
 * the longest remaining voice, so the sink knows how much it can pull.
 */
#include "ToneMixer.h"

#include <algorithm>
#include <cstring>

namespace mireva {

namespace {

template <typename T> void store(char*& out, T value) {
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

// One sample in the format's sample type, in the machine's byte order as Qt Multimedia expects.
void writeSample(char*& out, QAudioFormat::SampleFormat format, float x) {
    // Voices add up and can leave [-1, 1]: two at 0.7 give 1.4, which is clamped to 1.0 and
    // written by Int16 as 32767.
    x = std::clamp(x, -1.0f, 1.0f);
    switch (format) {
    case QAudioFormat::UInt8:
        // Unsigned 8-bit centres on 128: 0 writes 128, -1 writes 1 and 1 writes 255.
        store(out, quint8(qRound(x * 127.0f) + 128));
        break;
    case QAudioFormat::Int16:
        store(out, qint16(qRound(x * 32767.0f)));
        break;
    case QAudioFormat::Int32:
        store(out, qint32(qRound64(double(x) * 2147483647.0)));
        break;
    case QAudioFormat::Float:
        store(out, x);
        break;
    case QAudioFormat::Unknown:
    case QAudioFormat::NSampleFormats:
        break;
    }
}

} // namespace

ToneMixer::ToneMixer(const QAudioFormat& format, QObject* parent)
    : QIODevice(parent)
    , m_format(format) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void ToneMixer::add(std::vector<float> samples) {
    if (samples.empty())
        return;
    m_voices.append({std::move(samples), 0});
    // Wakes a sink that went idle on an empty read, so it pulls again.
    emit readyRead();
}

size_t ToneMixer::framesLeft() const {
    size_t frames = 0;
    for (const Voice& voice : m_voices)
        frames = std::max(frames, voice.samples.size() - voice.position);
    return frames;
}

qint64 ToneMixer::bytesAvailable() const {
    return qint64(framesLeft()) * m_format.bytesPerFrame() + QIODevice::bytesAvailable();
}

qint64 ToneMixer::readData(char* data, qint64 maxSize) {
    const int frameBytes = m_format.bytesPerFrame();
    if (m_voices.isEmpty() || frameBytes <= 0)
        return 0;
    // With 1000 frames left in the longest voice, 2 bytes per frame and a maxSize of 1024, 512
    // frames are mixed.
    const size_t frames = std::min(size_t(maxSize / frameBytes), framesLeft());
    std::vector<float> mix(frames, 0.0f);
    for (Voice& voice : m_voices) {
        const size_t n = std::min(frames, voice.samples.size() - voice.position);
        for (size_t i = 0; i < n; ++i)
            mix[i] += voice.samples[voice.position + i];
        voice.position += n;
    }
    m_voices.removeIf([](const Voice& voice) { return voice.position >= voice.samples.size(); });

    char* out = data;
    const QAudioFormat::SampleFormat sampleFormat = m_format.sampleFormat();
    for (const float x : mix)
        for (int c = 0; c < m_format.channelCount(); ++c)
            writeSample(out, sampleFormat, x);
    return qint64(out - data);
}

qint64 ToneMixer::writeData(const char*, qint64) {
    return -1;
}

} // namespace mireva
