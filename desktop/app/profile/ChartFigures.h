#pragma once

#include <QString>

namespace mireva {

// The task figures of a range: how many tasks it counts, how many of them are completed,
// and the completion rate in whole percent.
struct RangeFigures {
    int total = 0;
    int completed = 0;
    int rate = 0;

    friend bool operator==(const RangeFigures&, const RangeFigures&) = default;
};

// One bar of the focus chart: the day's label ("5/9") and its focus minutes.
struct FocusDayBar {
    QString label;
    int minutes = 0;

    friend bool operator==(const FocusDayBar&, const FocusDayBar&) = default;
};

} // namespace mireva
