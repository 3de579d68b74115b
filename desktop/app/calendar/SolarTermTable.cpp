#include "SolarTermTable.h"

#include <QFile>

namespace mireva {

const SolarTermTable& SolarTermTable::builtIn() {
    // Immutable once read: the same table for the whole process.
    static const SolarTermTable table = [] {
        QFile file(QStringLiteral(":/calendar/solar-terms.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return SolarTermTable();
        return parse(file.readAll()).value_or(SolarTermTable());
    }();
    return table;
}

std::optional<SolarTermTable> SolarTermTable::parse(const QByteArray& text) {
    SolarTermTable table;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != TermCount + 1)
            return std::nullopt;
        bool ok = false;
        const int year = fields[0].toInt(&ok);
        if (!ok || (table.m_days.isEmpty() ? false : year != table.lastYear() + 1))
            return std::nullopt;
        if (table.m_days.isEmpty())
            table.m_firstYear = year;
        std::array<quint8, TermCount> days{};
        for (int term = 0; term < TermCount; ++term) {
            const int day = fields[term + 1].toInt(&ok);
            if (!ok || !QDate(year, term / 2 + 1, day).isValid())
                return std::nullopt;
            days[term] = static_cast<quint8>(day);
        }
        table.m_days.append(days);
    }
    if (table.m_days.isEmpty())
        return std::nullopt;
    return table;
}

int SolarTermTable::termOn(QDate date) const {
    if (!date.isValid() || !covers(date.year()))
        return -1;
    const auto& days = m_days[date.year() - m_firstYear];
    const int first = (date.month() - 1) * 2;
    if (days[first] == date.day())
        return first;
    if (days[first + 1] == date.day())
        return first + 1;
    return -1;
}

QDate SolarTermTable::date(int year, int term) const {
    if (!covers(year) || term < 0 || term >= TermCount)
        return {};
    return QDate(year, term / 2 + 1, m_days[year - m_firstYear][term]);
}

QString SolarTermTable::name(int term) {
    static const QString names[TermCount] = {
        QStringLiteral("小寒"), QStringLiteral("大寒"), QStringLiteral("立春"), QStringLiteral("雨水"),
        QStringLiteral("惊蛰"), QStringLiteral("春分"), QStringLiteral("清明"), QStringLiteral("谷雨"),
        QStringLiteral("立夏"), QStringLiteral("小满"), QStringLiteral("芒种"), QStringLiteral("夏至"),
        QStringLiteral("小暑"), QStringLiteral("大暑"), QStringLiteral("立秋"), QStringLiteral("处暑"),
        QStringLiteral("白露"), QStringLiteral("秋分"), QStringLiteral("寒露"), QStringLiteral("霜降"),
        QStringLiteral("立冬"), QStringLiteral("小雪"), QStringLiteral("大雪"), QStringLiteral("冬至")};
    if (term < 0 || term >= TermCount)
        return {};
    return names[term];
}

} // namespace mireva
