#pragma once

#include "core/Clock.h"
#include "sound/SoundPlayer.h"

#include <QList>
#include <QStringList>

namespace mireva {

// A SoundPlayer for tests: records each sound it is asked to play and when.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    explicit RecordingSoundPlayer(const Clock& clock)
        : m_clock(clock) {}

    struct Played {
        qint64 atMs;
        QString soundId;
    };
    QList<Played> played;

    void play(const QString& soundId) override { played.append({m_clock.nowMs(), soundId}); }

    QStringList ids() const {
        QStringList out;
        for (const Played& p : played)
            out << p.soundId;
        return out;
    }
    // The times of the sounds, in milliseconds after from.
    QList<qint64> timesSince(qint64 from) const {
        QList<qint64> out;
        for (const Played& p : played)
            out << p.atMs - from;
        return out;
    }

private:
    const Clock& m_clock;
};

} // namespace mireva
