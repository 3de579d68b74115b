#include "FocusDisplay.h"

#include <cmath>

namespace mireva::focusdisplay {

QString timeText(int secondsLeft) {
    const int seconds = qMax(0, secondsLeft);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double progress(int totalMinutes, int secondsLeft) {
    const double full = double(totalMinutes) * 60;
    if (full <= 0)
        return 0;
    return (full - secondsLeft) / full * 100;
}

QString progressLabel(double percent) {
    return QString::number(static_cast<qint64>(std::floor(percent + 0.5))) + QLatin1Char('%');
}

Status status(bool active, int totalMinutes, int secondsLeft) {
    if (active)
        return Status::Running;
    if (secondsLeft < qint64(totalMinutes) * 60)
        return Status::Paused;
    return Status::Ready;
}

QString statusText(Status status) {
    switch (status) {
    case Status::Running:
        return QStringLiteral("专注中...");
    case Status::Paused:
        return QStringLiteral("已暂停");
    case Status::Ready:
        break;
    }
    return QStringLiteral("准备就绪");
}

std::optional<qint64> leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const qsizetype digits = i;
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        // Anything this long is out of range anyway; stop before it overflows.
        if (value < qint64(1) << 40)
            value = value * 10 + (text.at(i).unicode() - '0');
    }
    if (i == digits)
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<int> customMinutes(const QString& text) {
    const std::optional<qint64> n = leadingInteger(text);
    if (!n || *n < MinMinutes || *n > MaxMinutes)
        return std::nullopt;
    return int(*n);
}

} // namespace mireva::focusdisplay
