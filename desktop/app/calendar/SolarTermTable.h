#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace mireva {

// The dates of the 24 solar terms (China Standard Time), from a table computed once and
// shipped as data: ICU does not expose its solar astronomy publicly. Term indexes follow the
// Gregorian year: 0 小寒 (early January) … 23 冬至 (December), two per month.
class SolarTermTable {
public:
    static constexpr int TermCount = 24;

    // The table compiled into the program; empty if its resource is missing or damaged.
    static const SolarTermTable& builtIn();
    // Reads the text form: '#' comment lines, then "YYYY d d … d" (24 days of the month),
    // consecutive years. None if any line is malformed or a day is impossible.
    static std::optional<SolarTermTable> parse(const QByteArray& text);

    int firstYear() const { return m_firstYear; }
    int lastYear() const { return m_firstYear + static_cast<int>(m_days.size()) - 1; }
    bool covers(int year) const { return year >= firstYear() && year <= lastYear(); }

    // The term beginning on this day, or -1 (also for a year outside the table).
    int termOn(QDate date) const;
    // The day a term begins in a year; invalid outside the table.
    QDate date(int year, int term) const;

    // "小寒" … "冬至" for 0 … 23.
    static QString name(int term);

private:
    int m_firstYear = 0;
    QList<std::array<quint8, TermCount>> m_days;
};

} // namespace mireva
