/*
 * Checks the notification sound synthesizer by listening to what it outputs. Each sound is
 * rendered to 16-bit PCM at a given sample rate, decoded back to floats, and measured for length,
 * silence, envelope amplitude and pitch against the expected timings and curves. The helpers in
 * the anonymous namespace turn seconds into frame indices and derive peak, amplitude and frequency
 * from windows of samples, so every measurement passes through toPcm16 and its little-endian
 * encoding. The parameter timeline that drives envelopes and pitch glides, and the PCM encoder
 * itself, are also checked directly.
 */
#include "sound/NotificationSounds.h"

#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace mireva::sound;

namespace {

// Reads each little-endian 16-bit pair as a signed sample and divides it by 32767, so full scale
// maps back to about ±1. An odd trailing byte is dropped by the integer halving.
std::vector<float> decodePcm16(const QByteArray& pcm) {
    std::vector<float> samples(size_t(pcm.size() / 2));
    const auto* in = reinterpret_cast<const uchar*>(pcm.constData());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(qFromLittleEndian<qint16>(in + 2 * i)) / 32767.0f;
    return samples;
}

// What the output hears: the whole sound, or one of its tones alone.
std::vector<float> heard(const QString& id, int tone, bool alone, int sampleRate) {
    // With alone set, only the chosen tone of the sound's tone list is rendered and encoded, so
    // overlapping tones don't mix into the measurement.
    if (!alone)
        return decodePcm16(synthesizeNotificationSound(id, sampleRate));
    return decodePcm16(toPcm16(renderTones({notificationTones(id).at(tone)}, sampleRate)));
}

// Rounds to the nearest frame: 0.7 s is frame 33600 at 48000 Hz and frame 30870 at 44100 Hz.
qsizetype frameOf(double seconds, int sampleRate) {
    return qsizetype(std::llround(seconds * sampleRate));
}

double peakBetween(const std::vector<float>& s, int sampleRate, double from, double to) {
    double peak = 0;
    // The window is half-open, [from, to) in frames. s.at throws std::out_of_range if the window
    // runs past the sound's end.
    for (qsizetype n = frameOf(from, sampleRate); n < frameOf(to, sampleRate); ++n)
        peak = std::max(peak, double(std::abs(s.at(size_t(n)))));
    return peak;
}

// The amplitude of a sine at a time: the RMS over two of its periods around that time, times √2.
double amplitudeAt(const std::vector<float>& s, int sampleRate, double time, double frequency) {
    // Despite its name, half is one full period in frames, so the window spans two periods centred
    // on time. At 880 Hz and 48000 Hz, round(54.55) gives 55 frames on each side.
    const qsizetype half = frameOf(1.0 / frequency, sampleRate);
    const qsizetype mid = frameOf(time, sampleRate);
    double sum = 0;
    for (qsizetype n = mid - half; n < mid + half; ++n)
        sum += double(s.at(size_t(n))) * s.at(size_t(n));
    // This is the mean square over the 2·half frames, doubled before the root. A sine of amplitude
    // A has an RMS of A/√2, so the result is A.
    return std::sqrt(2.0 * sum / double(2 * half));
}

// Rising zero crossings, placed between samples by linear interpolation: cycles per second.
double frequencyBetween(const std::vector<float>& s, int sampleRate, double from, double to) {
    QList<double> crossings;
    for (qsizetype n = frameOf(from, sampleRate); n + 1 < frameOf(to, sampleRate); ++n) {
        const double a = s.at(size_t(n)), b = s.at(size_t(n + 1));
        // Only steps from negative to non-negative count, so each period contributes exactly one
        // crossing.
        if (a < 0 && b >= 0)
            crossings << (double(n) + a / (a - b)) / sampleRate;
    }
    // With fewer than two crossings there is no interval to time, so 0 Hz is reported and the
    // caller's tolerance check fails.
    if (crossings.size() < 2)
        return 0;
    // N crossings span N−1 whole periods, so dividing by the time between the first and last
    // crossing gives cycles per second, ignoring partial periods at the window's ends.
    return (crossings.size() - 1) / (crossings.last() - crossings.first());
}

} // namespace

class TestNotificationSounds : public QObject {
    Q_OBJECT
private slots:
    // Expected lengths in seconds. The unknown id expects ding's 0.7 s.
    void lastsUntilTheLastToneStops_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("seconds");
        QTest::newRow("ding") << "ding" << 0.7;
        QTest::newRow("chime: third note starts at 0.30 s and stops 0.55 s later") << "chime" << 0.85;
        QTest::newRow("pop") << "pop" << 0.3;
        QTest::newRow("none") << "none" << 0.0;
        QTest::newRow("unknown id") << "bell" << 0.7;
    }
    void lastsUntilTheLastToneStops() {
        QFETCH(QString, id);
        QFETCH(double, seconds);
        // The durations are compared exactly, so notificationDuration must return the tabled value
        // itself.
        QCOMPARE(notificationDuration(id), seconds);
        for (const int rate : {44100, 48000}) {
            const QByteArray pcm = synthesizeNotificationSound(id, rate);
            // Each mono frame takes two bytes: ding gives 2 × 30870 = 61740 bytes at 44100 Hz and
            // 67200 bytes at 48000 Hz.
            QCOMPARE(pcm.size(), 2 * frameOf(seconds, rate));
        }
    }

    void noneIsSilentAndMakesNoTones() {
        QVERIFY(notificationTones(u"none").isEmpty());
        QVERIFY(synthesizeNotificationSound(u"none").isEmpty());
    }

    void unknownIdsSoundAsDing_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("other word") << "bell";
        QTest::newRow("empty") << "";
        QTest::newRow("other case") << "Chime";
    }
    void unknownIdsSoundAsDing() {
        QFETCH(QString, id);
        const QByteArray ding = synthesizeNotificationSound(u"ding");
        QVERIFY(!ding.isEmpty());
        // Ids match exactly and case-sensitively, so the empty id and a capitalised name both fall
        // back to ding, byte for byte.
        QCOMPARE(synthesizeNotificationSound(id), ding);
        // Guards against a synthesizer that returns ding for every id, which would make the
        // previous comparison pass trivially.
        QVERIFY(synthesizeNotificationSound(u"chime") != ding);
    }

    void tonesStartAndStopOnTime_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("tone");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("stop");
        QTest::newRow("ding 880 Hz") << "ding" << 0 << 0.0 << 0.7;
        QTest::newRow("ding 1174.66 Hz enters 80 ms later") << "ding" << 1 << 0.08 << 0.7;
        QTest::newRow("chime C5") << "chime" << 0 << 0.0 << 0.55;
        QTest::newRow("chime E5") << "chime" << 1 << 0.15 << 0.7;
        QTest::newRow("chime G5") << "chime" << 2 << 0.3 << 0.85;
        QTest::newRow("pop") << "pop" << 0 << 0.0 << 0.3;
    }
    void tonesStartAndStopOnTime() {
        QFETCH(QString, id);
        QFETCH(int, tone);
        QFETCH(double, start);
        QFETCH(double, stop);
        const int rate = 48000;
        const std::vector<float> s = heard(id, tone, true, rate);
        // A tone rendered alone lasts until its own stop, not until the whole sound ends.
        QCOMPARE(qsizetype(s.size()), frameOf(stop, rate));
        if (start > 0)
            QCOMPARE(peakBetween(s, rate, 0, start), 0.0);
        // 0.002 s is 96 frames. A peak above 0.0005 there shows the tone already sounding at its
        // start and still sounding just before its stop, where the envelope holds at 0.001.
        QVERIFY(peakBetween(s, rate, start, start + 0.002) > 0.0005);
        QVERIFY(peakBetween(s, rate, stop - 0.002, stop) > 0.0005);
    }

    // Exponential envelopes, each measured from its own first event; after the ramp the gain
    // holds at 0.001 until the tone stops.
    void envelopeOnTheSamples_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("alone"); // false: in the whole sound, where only this tone sounds
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("gain");
        // Ding decays from 0.3 to 0.001 over 0.6 s, so at 0.04 s the gain is
        // 0.3·(1/300)^(0.04/0.6) ≈ 0.205. Before 0.08 s only the first tone sounds, so the whole
        // sound can be measured.
        QTest::newRow("ding before the second tone")
            << "ding" << 0 << false << 0.04 << 0.3 * std::pow(1 / 300.0, 0.04 / 0.6);
        // The second tone's curve is timed from 0, not from its entry at 0.08 s, so it enters
        // already decayed.
        QTest::newRow("ding second tone enters decayed")
            << "ding" << 1 << true << 0.1 << 0.3 * std::pow(1 / 300.0, 0.1 / 0.6);
        QTest::newRow("ding first tone at 0.5 s")
            << "ding" << 0 << true << 0.5 << 0.3 * std::pow(1 / 300.0, 0.5 / 0.6);
        QTest::newRow("ding holds after the ramp") << "ding" << 1 << true << 0.65 << 0.001;
        // Chime notes fall from 0.25 to 0.001 (0.25 × 0.004) over 0.5 s, each from its own start,
        // so 0.05 s into the first note is exponent 0.1. E5 has not yet entered at that time.
        QTest::newRow("chime first note") << "chime" << 0 << false << 0.05 << 0.25 * std::pow(0.004, 0.1);
        QTest::newRow("chime second note halfway")
            << "chime" << 1 << true << 0.4 << 0.25 * std::pow(0.004, 0.5);
        // The third note starts at 0.3 s, so 0.75 s is exponent 0.9. E5 has stopped at 0.7 s,
        // leaving G5 alone in the whole sound.
        QTest::newRow("chime third note alone")
            << "chime" << 2 << false << 0.75 << 0.25 * std::pow(0.004, 0.9);
        QTest::newRow("chime third note holds") << "chime" << 2 << false << 0.82 << 0.001;
        // Pop falls from 0.35 to 0.001 over 0.25 s, so 0.1 s is exponent 0.4.
        QTest::newRow("pop at 100 ms") << "pop" << 0 << false << 0.1 << 0.35 * std::pow(0.001 / 0.35, 0.4);
        QTest::newRow("pop holds") << "pop" << 0 << false << 0.27 << 0.001;
    }
    void envelopeOnTheSamples() {
        QFETCH(QString, id);
        QFETCH(int, tone);
        QFETCH(bool, alone);
        QFETCH(double, time);
        QFETCH(double, gain);
        const int rate = 48000;
        const std::vector<float> s = heard(id, tone, alone, rate);
        // The tone's frequency at the measured time sets the window length, which matters for pop
        // because its pitch glides.
        const double frequency = notificationTones(id).at(tone).frequency.valueAt(time);
        const double measured = amplitudeAt(s, rate, time, frequency);
        // The tolerance is 2% of the expected gain plus two quantisation steps of the 16-bit
        // encoding. Near the 0.001 hold, the two steps (about 6e-5) dominate the 2e-5 share.
        QVERIFY2(std::abs(measured - gain) <= 0.02 * gain + 2.0 / 32767,
                 qPrintable(QStringLiteral("amplitude %1, expected %2").arg(measured).arg(gain)));
    }

    void frequencyByZeroCrossings_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("alone");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("hertz");
        // Each window avoids overlapping tones: ding's first tone is measured before the second
        // enters at 0.08 s, chime C5 before E5 starts at 0.15 s, and G5 after E5 stops at 0.7 s.
        QTest::newRow("ding low") << "ding" << 0 << false << 0.005 << 0.075 << 880.0;
        QTest::newRow("ding high") << "ding" << 1 << true << 0.1 << 0.6 << 1174.66;
        QTest::newRow("chime C5") << "chime" << 0 << false << 0.005 << 0.145 << 523.25;
        QTest::newRow("chime E5") << "chime" << 1 << true << 0.2 << 0.6 << 659.25;
        QTest::newRow("chime G5 alone at the end") << "chime" << 2 << false << 0.705 << 0.845 << 783.99;
        // 900 Hz falling exponentially to 200 Hz over 150 ms: 900·(2/9)^(t/0.15).
        QTest::newRow("pop at 10 ms")
            << "pop" << 0 << false << 0.005 << 0.015 << 900 * std::pow(2 / 9.0, 0.01 / 0.15);
        // At 75 ms the glide is halfway, so the expected pitch is 900·√(2/9) ≈ 424 Hz.
        QTest::newRow("pop at 75 ms") << "pop" << 0 << false << 0.07 << 0.08 << 900 * std::pow(2 / 9.0, 0.5);
        QTest::newRow("pop after the glide") << "pop" << 0 << false << 0.16 << 0.29 << 200.0;
    }
    void frequencyByZeroCrossings() {
        QFETCH(QString, id);
        QFETCH(int, tone);
        QFETCH(bool, alone);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, hertz);
        const int rate = 48000;
        const double measured = frequencyBetween(heard(id, tone, alone, rate), rate, from, to);
        QVERIFY2(std::abs(measured - hertz) <= 0.01 * hertz,
                 qPrintable(QStringLiteral("%1 Hz, expected %2 Hz").arg(measured).arg(hertz)));
    }

    void timelineFollowsAutomationRules_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("value");
        // Default 5; set 2 at 0.2; ramp to 8 at 0.6; set 3 at 1.0; ramp to 6 at 1.5; ramp to 1.5 at 2.5.
        QTest::newRow("default before the first event") << 0.1 << 5.0;
        QTest::newRow("set at its time") << 0.2 << 2.0;
        // A ramp runs from the preceding event's value and time: 2·(8/2)^((0.4−0.2)/(0.6−0.2)) =
        // 2·2 = 4.
        QTest::newRow("ramp starts at the previous event") << 0.4 << 4.0;
        QTest::newRow("ramp at its end") << 0.6 << 8.0;
        QTest::newRow("held after the ramp") << 0.9 << 8.0;
        QTest::newRow("set jumps") << 1.0 << 3.0;
        // 3·(6/3)^(0.25/0.5) = 3√2.
        QTest::newRow("second ramp from the set") << 1.25 << 3.0 * std::sqrt(2.0);
        // The last ramp starts from the previous ramp's end, 6 at 1.5 s, so 6·(1.5/6)^(0.5/1) = 3.
        QTest::newRow("chained ramp from the previous ramp's end") << 2.0 << 3.0;
        QTest::newRow("held at the last value") << 9.0 << 1.5;
    }
    void timelineFollowsAutomationRules() {
        QFETCH(double, time);
        QFETCH(double, value);
        ParamTimeline p(5.0);
        // Scheduled out of order on purpose: the timeline sorts by time.
        p.exponentialRampToValueAtTime(6.0, 1.5).setValueAtTime(2.0, 0.2).exponentialRampToValueAtTime(8.0,
                                                                                                       0.6);
        // Events scheduled in a second statement join the same timeline. setValueAtTime and the
        // ramp return the timeline, which lets calls chain.
        p.setValueAtTime(3.0, 1.0).exponentialRampToValueAtTime(1.5, 2.5);
        // A 1e-12 margin stands in for exact equality, since pow rounds.
        QVERIFY(std::abs(p.valueAt(time) - value) < 1e-12);
    }

    // For the first corner case, 1·(4/1)^(1/2) = 2 at the ramp's midpoint.
    void timelineRampCornerCases() {
        // A ramp as the first event runs from the default value at time 0.
        QVERIFY(std::abs(ParamTimeline(1.0).exponentialRampToValueAtTime(4.0, 2.0).valueAt(1.0) - 2.0) <
                1e-12);
        // Opposite signs: the previous value holds until the ramp's end.
        ParamTimeline p(0.0);
        p.setValueAtTime(-1.0, 0.0).exponentialRampToValueAtTime(2.0, 1.0);
        // An exponential curve cannot pass through zero, so no ramp is drawn: −1 holds at 0.99 s
        // and the target appears only at 1.0 s.
        QCOMPARE(p.valueAt(0.99), -1.0);
        QCOMPARE(p.valueAt(1.0), 2.0);
    }

    void pcm16IsClippedLittleEndian() {
        const std::vector<float> samples{0.0f, 0.5f, -0.25f, 1.0f, -1.0f, 1.5f, -2.0f};
        // The expected bytes repeat for 1.0 and 1.5 and for −1.0 and −2.0, so out-of-range samples
        // are clipped to full scale before encoding, and each sample is written low byte first.
        const QByteArray pcm = toPcm16(samples);
        QCOMPARE(pcm, QByteArray::fromHex("0000"
                                          "0040"
                                          "00e0"
                                          "ff7f"
                                          "0180"
                                          "ff7f"
                                          "0180"));
    }
};

QTEST_GUILESS_MAIN(TestNotificationSounds)
#include "tst_notificationsounds.moc"
