#pragma once

// The task the desktop benchmarks store, as the stores keep it: a weekly report with a day
// and a tag, a priority on three of four, every third one completed.
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace mireva::bench {

inline QJsonObject sampleTask(int i, qint64 now) {
    static const QStringList tags{"工作", "家", "学习", "健康"};
    static const char* priorities[] = {"high", "medium", "low", nullptr};
    QJsonObject o{{"id", QString::number(now + i)},
                  {"text", QStringLiteral("整理第 %1 周的项目周报并发给团队成员审阅").arg(i)},
                  {"completed", i % 3 == 0},
                  {"createdAt", now + i},
                  {"updatedAt", now + i},
                  {"dueDate", QStringLiteral("2026-%1-%2")
                                  .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                  .arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                  {"tags", QJsonArray{tags[i % 4]}}};
    if (priorities[i % 4])
        o.insert("priority", QLatin1String(priorities[i % 4]));
    if (i % 3 == 0)
        o.insert("completedAt", now + i + 60'000);
    return o;
}

} // namespace mireva::bench
