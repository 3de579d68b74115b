#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace mireva {

// Statutory days off and make-up working days (休/班), one data file per year as the State
// Council publishes them. Files ship with the program; an operator can drop newer or corrected
// ones into a folder of the data directory without a rebuild. A year without a file shows no
// marks: a missing mark is better than a wrong one.
//
// File "YYYY.json", UTF-8:
//   {
//     "year": 2025,
//     "source": "国务院办公厅关于2025年部分节假日安排的通知",
//     "holidays": [
//       {"name": "元旦", "off": ["2025-01-01"]},
//       {"name": "春节", "off": ["2025-01-28/2025-02-04"], "work": ["2025-01-26", "2025-02-08"]}
//     ]
//   }
// "off" lists the days off, "work" the make-up working days; an entry is a day YYYY-MM-DD or an
// inclusive range "YYYY-MM-DD/YYYY-MM-DD" (at most 31 days). "year" must match the file name;
// days may fall in the neighbouring years (a notice can move a day of late December); no day may
// appear twice. A file that breaks any of these rules is ignored as a whole, with a warning.
class HolidaySchedule {
public:
    struct Mark {
        enum class Kind { None, Off, Work };
        Kind kind = Kind::None;
        QString name; // the holiday the day belongs to: "春节", "国庆节" …

        // "休", "班" or empty.
        QString badge() const;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    struct Year {
        int year = 0;
        QString source;
        QHash<qint64, Mark> days; // by Julian day
    };

    // Knows no year.
    HolidaySchedule() = default;

    // The "YYYY.json" files of shippedDir, then those of overrideDir, each of which replaces the
    // shipped file of its year; an override that cannot be read leaves the shipped year in place.
    static HolidaySchedule load(const QString& shippedDir, const QString& overrideDir);
    // Where the program ships its files, and where an operator puts newer ones.
    static QString shippedDir();
    static QString overrideDir();

    // Reads one year's file; none (and the reason in *error) if it breaks a rule.
    static std::optional<Year> parseYear(const QByteArray& json, int expectedYear, QString* error = nullptr);

    void setYear(Year year);

    Mark mark(QDate date) const;
    QList<int> years() const { return m_years.keys(); }
    QString source(int year) const { return m_years.value(year).source; }

private:
    void rebuildIndex();

    QMap<int, Year> m_years;
    QHash<qint64, Mark> m_days; // all years merged
};

} // namespace mireva
