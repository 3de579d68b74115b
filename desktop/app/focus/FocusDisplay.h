#pragma once

#include <QString>

#include <array>
#include <optional>

namespace mireva {

// What the focus views show of the timer, derived from the store's length and seconds, and the
// rules of the custom length. Shared by the main window's focus mode and the widget's focus tab.
namespace focusdisplay {

// The preset lengths, in minutes, in the order shown.
inline constexpr std::array<int, 4> Presets{15, 25, 45, 60};
// The lengths a custom entry may choose.
inline constexpr int MinMinutes = 1;
inline constexpr int MaxMinutes = 999;

enum class Status { Ready, Running, Paused };

// Minutes and seconds left, each at least two digits: "24:59", "00:05", "999:00".
QString timeText(int secondsLeft);
// How much of the session has passed, in percent (0 for a length of 0).
double progress(int totalMinutes, int secondsLeft);
// The progress rounded to a whole percent, halves upwards: "50%".
QString progressLabel(double percent);
// Running while active; paused below the full length; ready otherwise.
Status status(bool active, int totalMinutes, int secondsLeft);
QString statusText(Status status);

// The leading whole number of a text, as a number field reads it: "12.5" gives 12, " -5" gives
// -5, "" and "abc" give none.
std::optional<qint64> leadingInteger(const QString& text);
// The length a custom entry chooses: its leading whole number when that is within
// MinMinutes..MaxMinutes; none otherwise (the entry is dropped).
std::optional<int> customMinutes(const QString& text);

} // namespace focusdisplay
} // namespace mireva
