#include "HolidaySchedule.h"

#include "CalendarLogging.h"
#include "DayTasks.h"
#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace mireva {

namespace {

constexpr int MaxRangeDays = 31;

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

// Adds the days of one "off" or "work" list to year.days.
bool addDays(HolidaySchedule::Year& year, const QJsonValue& list, HolidaySchedule::Mark::Kind kind,
             const QString& name, QString* error) {
    if (list.isUndefined())
        return true;
    if (!list.isArray())
        return fail(error, QStringLiteral("%1: the day list is not an array").arg(name));
    for (const QJsonValue& value : list.toArray()) {
        const QString text = value.toString();
        const qsizetype slash = text.indexOf(u'/');
        const QDate from = parseDayKey(slash < 0 ? QStringView(text) : QStringView(text).left(slash));
        const QDate to = slash < 0 ? from : parseDayKey(QStringView(text).mid(slash + 1));
        if (!from.isValid() || !to.isValid() || to < from || from.daysTo(to) >= MaxRangeDays)
            return fail(error, QStringLiteral("%1: not a day or range: \"%2\"").arg(name, text));
        for (QDate day = from; day <= to; day = day.addDays(1)) {
            if (qAbs(day.year() - year.year) > 1)
                return fail(error, QStringLiteral("%1: %2 is too far from %3")
                                       .arg(name, day.toString(Qt::ISODate))
                                       .arg(year.year));
            if (year.days.contains(day.toJulianDay()))
                return fail(error,
                            QStringLiteral("%1: %2 appears twice").arg(name, day.toString(Qt::ISODate)));
            year.days.insert(day.toJulianDay(), {kind, name});
        }
    }
    return true;
}

} // namespace

QString HolidaySchedule::Mark::badge() const {
    switch (kind) {
    case Kind::Off:
        return QStringLiteral("休");
    case Kind::Work:
        return QStringLiteral("班");
    case Kind::None:
        break;
    }
    return {};
}

std::optional<HolidaySchedule::Year> HolidaySchedule::parseYear(const QByteArray& json, int expectedYear,
                                                                QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(error, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QJsonValue yearValue = root.value(QLatin1String("year"));
    Year year;
    year.year = yearValue.toInt(-1);
    if (!yearValue.isDouble() || year.year != yearValue.toDouble() || year.year != expectedYear) {
        fail(error, QStringLiteral("\"year\" is not %1").arg(expectedYear));
        return std::nullopt;
    }
    year.source = root.value(QLatin1String("source")).toString();
    const QJsonValue holidays = root.value(QLatin1String("holidays"));
    if (!holidays.isArray() || holidays.toArray().isEmpty()) {
        fail(error, QStringLiteral("\"holidays\" is not a list of holidays"));
        return std::nullopt;
    }
    for (const QJsonValue& entry : holidays.toArray()) {
        const QJsonObject holiday = entry.toObject();
        const QString name = holiday.value(QLatin1String("name")).toString().trimmed();
        if (!entry.isObject() || name.isEmpty()) {
            fail(error, QStringLiteral("a holiday without a name"));
            return std::nullopt;
        }
        const qsizetype before = year.days.size();
        if (!addDays(year, holiday.value(QLatin1String("off")), Mark::Kind::Off, name, error) ||
            !addDays(year, holiday.value(QLatin1String("work")), Mark::Kind::Work, name, error))
            return std::nullopt;
        if (year.days.size() == before) {
            fail(error, QStringLiteral("%1: no days").arg(name));
            return std::nullopt;
        }
    }
    return year;
}

HolidaySchedule HolidaySchedule::load(const QString& shippedDir, const QString& overrideDir) {
    static const QRegularExpression fileName(QStringLiteral("^(\\d{4})\\.json$"));
    HolidaySchedule schedule;
    for (const QString& dirPath : {shippedDir, overrideDir}) {
        if (dirPath.isEmpty())
            continue;
        const QDir dir(dirPath);
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            const QRegularExpressionMatch match = fileName.match(name);
            if (!match.hasMatch())
                continue;
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(lcCalendar) << "Holiday file unreadable, ignored:" << file.fileName();
                continue;
            }
            QString error;
            std::optional<Year> year = parseYear(file.readAll(), match.captured(1).toInt(), &error);
            if (!year) {
                qCWarning(lcCalendar).noquote() << "Holiday file ignored:" << file.fileName() << "-" << error;
                continue;
            }
            schedule.m_years.insert(year->year, std::move(*year));
        }
    }
    schedule.rebuildIndex();
    return schedule;
}

QString HolidaySchedule::shippedDir() {
    return QStringLiteral(":/calendar/holidays");
}

QString HolidaySchedule::overrideDir() {
    return appDataDir() + QStringLiteral("/holidays");
}

void HolidaySchedule::setYear(Year year) {
    m_years.insert(year.year, std::move(year));
    rebuildIndex();
}

void HolidaySchedule::rebuildIndex() {
    m_days.clear();
    // A day named by the file of its own year wins over a neighbouring year's file.
    for (const Year& year : std::as_const(m_years))
        for (auto it = year.days.cbegin(); it != year.days.cend(); ++it)
            if (!m_days.contains(it.key()) || QDate::fromJulianDay(it.key()).year() == year.year)
                m_days.insert(it.key(), it.value());
}

HolidaySchedule::Mark HolidaySchedule::mark(QDate date) const {
    return m_days.value(date.toJulianDay());
}

} // namespace mireva
