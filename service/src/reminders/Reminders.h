#pragma once

#include "db/Database.h"
#include "reminders/TimeZone.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace mireva::service {

class Clock;
class EventHub;
class SmsSender;
class Router;
class Accounts;

struct ReminderSettings {
    int hour = 9; // local hour of reminders for a day without a time
    std::string timeZone = "Asia/Shanghai";
    std::size_t textLimit = 20;               // characters of the task's text an SMS template takes
    std::int64_t graceMs = 6LL * 3600 * 1000; // a reminder later than this is dropped, not sent
    std::int64_t intervalMs = 30'000;         // how often the scheduler looks (real time); 0: never
};

// SMS reminders of tasks: the switch and the explicit time, and the scheduler that sends each
// due reminder once.
class Reminders {
public:
    Reminders(db::Database& database, const Clock& clock, SmsSender& sms, EventHub& events, ReminderSettings settings);
    ~Reminders();

    void toggle(std::int64_t user, const std::string& todoId, bool enabled);
    void schedule(std::int64_t user, const std::string& todoId, std::int64_t targetMs);

    // Sends every reminder due at the clock's now; returns how many were sent.
    int runDue();
    // Starts the background scheduler (every intervalMs of real time).
    void start();

private:
    void requireSmsAllowed(db::Transaction& tx, std::int64_t user);
    bool deliver(std::int64_t owner, const std::string& todoId, std::int64_t dueAt, const std::string& phone,
                 const std::string& text);

    db::Database& db_;
    const Clock& clock_;
    SmsSender& sms_;
    EventHub& events_;
    ReminderSettings settings_;
    TimeZone zone_;
    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

void addReminderRoutes(Router& router, Accounts& accounts, Reminders& reminders);

} // namespace mireva::service
