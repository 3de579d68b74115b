#include "FocusStore.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "core/JsonScan.h"
#include "core/StoreKeys.h"

#include <QJsonObject>

#include <cmath>
#include <limits>

namespace mireva {

namespace {
constexpr QLatin1String TotalMinutes("totalMinutes");
constexpr QLatin1String TimeLeft("timeLeft");
constexpr QLatin1String IsActive("isActive");
constexpr QLatin1String TimerComplete("timerComplete");
constexpr QLatin1String TotalAccumulatedMinutes("totalAccumulatedMinutes");
constexpr QLatin1String FocusSessionsCount("focusSessionsCount");
constexpr QLatin1String FocusHistory("focusHistory");
constexpr QLatin1String Minutes("minutes");
constexpr QLatin1String Count("count");

// A whole number in the range of int; anything else leaves the target as it was.
void readInt(const QJsonObject& object, QLatin1String name, int& target) {
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return;
    const double number = value.toDouble();
    if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max() &&
        number == std::trunc(number))
        target = static_cast<int>(number);
}

QMap<QString, FocusDay> historyFromJson(const QJsonObject& object) {
    QMap<QString, FocusDay> history;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        FocusDay day;
        readInt(entry, Minutes, day.minutes);
        readInt(entry, Count, day.count);
        history.insert(it.key(), day);
    }
    return history;
}

QJsonObject historyToJson(const QMap<QString, FocusDay>& history) {
    QJsonObject object;
    for (auto it = history.begin(); it != history.end(); ++it)
        object.insert(it.key(), QJsonObject{{Minutes, it->minutes}, {Count, it->count}});
    return object;
}

// The same as the text of historyToJson(): members in key order, compact.
QByteArray historyToText(const QMap<QString, FocusDay>& history) {
    QByteArray text;
    text.reserve(history.size() * 40 + 2);
    json::ObjectWriter object(text);
    for (auto it = history.begin(); it != history.end(); ++it) {
        json::ObjectWriter day(object.key(it.key()));
        day.member(Minutes, it->minutes);
        day.member(Count, it->count);
        day.finish();
    }
    object.finish();
    return text;
}

} // namespace

FocusStore::FocusStore(StorageView* storage, Clock* clock, QObject* parent)
    : PersistedStore(keys::Focus,
                     {TotalMinutes, TimeLeft, IsActive, TimerComplete, TotalAccumulatedMinutes,
                      FocusSessionsCount, FocusHistory},
                     storage, parent)
    , m_clock(clock) {
    hydrate();
}

QString FocusStore::dayKey(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QJsonObject FocusStore::toState() const {
    return QJsonObject{{TotalMinutes, m_totalMinutes},
                       {TimeLeft, m_timeLeft},
                       {IsActive, m_isActive},
                       {TimerComplete, m_timerComplete},
                       {TotalAccumulatedMinutes, m_totalAccumulatedMinutes},
                       {FocusSessionsCount, m_focusSessionsCount},
                       {FocusHistory, historyToJson(m_history.days)}};
}

void FocusStore::writeState(json::ObjectWriter& writer) const {
    writer.member(TotalMinutes, m_totalMinutes);
    writer.member(TimeLeft, m_timeLeft);
    writer.member(IsActive, m_isActive);
    writer.member(TimerComplete, m_timerComplete);
    writer.member(TotalAccumulatedMinutes, m_totalAccumulatedMinutes);
    writer.member(FocusSessionsCount, m_focusSessionsCount);
    writer.key(FocusHistory) += historyText();
}

const QByteArray& FocusStore::historyText() const {
    if (m_history.text.isEmpty())
        m_history.text = historyToText(m_history.days);
    return m_history.text;
}

void FocusStore::setHistory(QMap<QString, FocusDay> days) {
    m_history = History{std::move(days), {}};
}

std::optional<QJsonObject> FocusStore::readEnvelope(const QByteArray& text, std::any& prepared) {
    const std::optional<json::CutValue> cut =
        json::cutMemberValue(text, "state", QByteArrayView(FocusHistory.data(), FocusHistory.size()));
    if (!cut || cut->value != historyText())
        return PersistedStore::readEnvelope(text, prepared);
    std::optional<QJsonObject> envelope = json::parseObject(cut->rest);
    if (!envelope)
        return PersistedStore::readEnvelope(text, prepared);
    prepared = m_history; // the stored history is the one held
    return envelope;
}

void FocusStore::applyPrepared(const std::any& prepared) {
    if (const auto* history = std::any_cast<History>(&prepared))
        m_history = *history;
}

void FocusStore::applyState(const QJsonObject& f) {
    readInt(f, TotalMinutes, m_totalMinutes);
    readInt(f, TimeLeft, m_timeLeft);
    json::read(f, IsActive, m_isActive);
    json::read(f, TimerComplete, m_timerComplete);
    readInt(f, TotalAccumulatedMinutes, m_totalAccumulatedMinutes);
    readInt(f, FocusSessionsCount, m_focusSessionsCount);
    if (const QJsonValue history = f.value(FocusHistory); history.isObject())
        setHistory(historyFromJson(history.toObject()));
}

void FocusStore::setTotalMinutes(int minutes) {
    m_totalMinutes = minutes;
    commit();
}

void FocusStore::setTimeLeft(int seconds) {
    m_timeLeft = seconds;
    commit();
}

void FocusStore::setIsActive(bool active) {
    m_isActive = active;
    commit();
}

void FocusStore::setTimerComplete(bool complete) {
    m_timerComplete = complete;
    commit();
}

void FocusStore::toggleTimer() {
    if (!m_isActive && m_timeLeft <= 0) {
        m_timeLeft = m_totalMinutes * 60;
        m_timerComplete = false;
    }
    m_isActive = !m_isActive;
    commit();
}

void FocusStore::resetTimer() {
    m_isActive = false;
    m_timeLeft = m_totalMinutes * 60;
    m_timerComplete = false;
    commit();
}

void FocusStore::addCompletedFocus(int minutes) {
    QMap<QString, FocusDay> days = m_history.days;
    FocusDay& day = days[dayKey(m_clock->today())];
    day.minutes += minutes;
    day.count += 1;
    setHistory(std::move(days));
    m_totalAccumulatedMinutes += minutes;
    m_focusSessionsCount += 1;
    commit();
}

} // namespace mireva
