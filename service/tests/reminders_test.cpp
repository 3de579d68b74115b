// SMS reminders: the switch, the explicit time and the scheduler on the injected clock.
#include "TestSupport.h"

#include "reminders/Reminders.h"
#include "reminders/TimeZone.h"

#include <limits>

namespace mireva::service::test {
namespace {

using nlohmann::json;

constexpr std::int64_t Minute = 60'000, Hour = 60 * Minute;
// 2026-01-01 00:00 in Asia/Shanghai is 2025-12-31 16:00 UTC.
constexpr std::int64_t ShanghaiNewYear = 1'767'196'800'000;

// Fixture built once per backend that GetParam() names: each test gets a fresh service whose
// reminder quota is two messages and whose text limit is 8, and a signed-up user whose id is read
// back from the profile.
class Reminder : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skipped backend builds no service, so the test bodies must not run after this return.
        if (IsSkipped()) return;
        Config c;
        // Two messages is exactly what DueDayAtTheConfiguredHour spends before it checks the
        // refusals.
        c.smsQuota = 2;
        c.reminders.intervalMs = 0; // the test drives the scheduler
        // A longer task text is cut to 8 characters plus an ellipsis: the 13-character task in
        // ExplicitTimeIsSentOnceAndMarkedSent arrives as its first 8 characters followed by "…".
        c.reminders.textLimit = 8;
        service = std::make_unique<TestService>(GetParam(), c);
        token = service->registerUser("13800000001");
        // The id is needed because setAccountPhone and setSmsPhone update the users row directly
        // by id.
        id = service->get("/api/auth/profile", token).json["id"].get<std::int64_t>();
        // The clock starts at 2026-01-01 08:00 in Shanghai.
        service->clock().advance(ShanghaiNewYear + 8 * Hour - service->clock().nowMs());
    }
    // Writes straight to the database, past the API, so a test can give the account a value the
    // API would not set itself, such as the WeChat one.
    void setAccountPhone(const std::string& phone) {
        service->app().database().write([&](db::Transaction& tx) {
            tx.execute("UPDATE users SET phone = ? WHERE id = ?", {phone, id});
        });
    }
    // sms_phone is the number reminders go to (sent[0]["phone"] equals it) and the one both
    // reminder calls require before anything else.
    void setSmsPhone(const std::string& phone) {
        service->app().database().write([&](db::Transaction& tx) {
            tx.execute("UPDATE users SET sms_phone = ? WHERE id = ?", {phone, id});
        });
    }
    // Keeps only outbox messages of the "reminder" template, so messages of other templates never
    // count in the sizes the tests compare.
    std::vector<json> reminders() {
        std::vector<json> out;
        for (auto& m : service->outbox()) {
            if (m["template"] == "reminder") out.push_back(m);
        }
        return out;
    }
    // sms_used as the profile reports it: the count the quota of 2 is measured against.
    std::int64_t used() { return service->get("/api/auth/profile", token).json["sms_used"].get<std::int64_t>(); }
    std::unique_ptr<TestService> service;
    std::string token;
    std::int64_t id = 0;
};

TEST_P(Reminder, SwitchAndScheduleRefusals) {
    auto& s = *service;
    const auto now = s.clock().nowMs();
    // An account made by WeChat sign-in has no phone until it sets one.
    setAccountPhone("wx_abcdef");
    // The account phone alone is not enough: with no sms_phone, turning a reminder on and
    // scheduling one give the same refusal.
    auto r = s.post("/api/member/sms-toggle", {{"todoId", "1"}, {"enabled", true}, {"text", "x"}}, token);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json["message"], "请先设置接收短信提醒的手机号");
    r = s.post("/api/member/schedule-sms", {{"todoId", "1"}, {"targetTimestamp", now + Hour}, {"text", "x"}}, token);
    EXPECT_EQ(r.json["message"], "请先设置接收短信提醒的手机号");
    // From here the phone check passes, so only the time rule decides.
    setSmsPhone("13900000000");
    // The target must be strictly later than the clock: the current moment itself and one minute
    // before it are both refused.
    for (auto at : {now, now - Minute}) {
        r = s.post("/api/member/schedule-sms", {{"todoId", "1"}, {"targetTimestamp", at}, {"text", "x"}}, token);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.json["message"], "提醒时间必须晚于当前时间");
    }
    // Without an "enabled" field the toggle is a bad request rather than a default.
    EXPECT_EQ(s.post("/api/member/sms-toggle", {{"todoId", "1"}, {"text", "x"}}, token).status, 400);
    // Turning off is always allowed.
    EXPECT_EQ(s.post("/api/member/sms-toggle", {{"todoId", "1"}, {"enabled", false}}, token).status, 200);
}

TEST_P(Reminder, NumbersOutsideTheIntegerRangeAreRefused) {
    auto& s = *service;
    const std::string later = std::to_string(s.clock().nowMs() + Hour);
    // 1e300 and -1e300 are outside 64 bits, 2^64 and 2^64−1 fit only unsigned, 2^63 is one past
    // the signed maximum; then a number given as a string (two adjacent literals the compiler
    // joins) and null.
    const char* outside[] = {"1e300",
                             "-1e300",
                             "18446744073709551616",
                             "18446744073709551615",
                             "9223372036854775808",
                             "\""
                             "1767229200000\"",
                             "null"};
    for (const char* number : outside) {
        SCOPED_TRACE(number);
        // The body is sent as raw text so the number reaches the server exactly as written, not as
        // a JSON library would re-encode it.
        auto r = call(s.port(), "POST", "/api/member/schedule-sms", std::nullopt, token,
                      std::string(R"({"todoId":"1","targetTimestamp":)") + number + "}");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json.value("message", ""), "请求格式错误") << r.body;
        auto upload =
            call(s.port(), "POST", "/api/todos/sync", std::nullopt, token,
                 std::string(R"([{"id":"1","text":"x","sms_reminder":true,"reminder_offset":)") + number + "}]");
        // null and a string are not numbers, so the upload treats them as no reminder time; a
        // number out of range is refused with the record's id "1" in the message.
        if (std::string(number) == "null" || number[0] == '"') {
            EXPECT_EQ(upload.status, 200) << upload.body; // not a number: no reminder time, as before
        } else {
            EXPECT_EQ(upload.status, 400) << upload.body;
            EXPECT_EQ(upload.json.value("message", ""), "记录的提醒时间超出范围：1") << upload.body;
        }
    }
    // The largest 64-bit value and a fraction are numbers in range.
    auto r = call(s.port(), "POST", "/api/member/schedule-sms", std::nullopt, token,
                  R"({"todoId":"1","targetTimestamp":9223372036854775807})");
    // The signed maximum, 2^63−1, is taken and echoed unchanged, so the limit is inclusive.
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["targetTimestamp"], std::numeric_limits<std::int64_t>::max());
    // A fraction is accepted: with later = now + Hour, the body carries later.7 and the answer is
    // later, so the fraction is dropped, not rounded up.
    r = call(s.port(), "POST", "/api/member/schedule-sms", std::nullopt, token,
             R"({"todoId":"1","targetTimestamp":)" + later + ".7}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["targetTimestamp"], std::stoll(later));
    r = call(s.port(), "POST", "/api/todos/sync", std::nullopt, token,
             R"([{"id":"1","text":"x","sms_reminder":true,"reminder_offset":9223372036854775807}])");
    EXPECT_EQ(r.status, 200) << r.body;
}

// The reminder calls come from the client that holds the change: no event tells it (or its other
// windows) to download the list again, which would replace a text still being typed.
TEST_P(Reminder, ReminderCallsAnnounceNoListChange) {
    auto& s = *service;
    setSmsPhone("13900000000");
    // The task must exist before a reminder can be set on it.
    ASSERT_EQ(s.post("/api/todos/sync", json{{{"id", "1"}, {"text", "写周报"}}}, token).status, 200);
    // The stream is opened after the upload so the upload's own announcement is not read as one
    // caused by the reminder calls.
    EventStream stream(s.port(), "/api/stream/events?token=" + token);
    ASSERT_EQ(stream.status(), 200);
    ASSERT_TRUE(stream.next()); // the opening message
    ASSERT_EQ(s.post("/api/member/sms-toggle", {{"todoId", "1"}, {"enabled", true}}, token).status, 200);
    ASSERT_EQ(
        s.post("/api/member/schedule-sms", {{"todoId", "1"}, {"targetTimestamp", s.clock().nowMs() + Hour}}, token)
            .status,
        200);
    // The scheduled time is stored on the task as reminder_offset, in absolute milliseconds.
    EXPECT_EQ(s.get("/api/todos", token).json[0]["reminder_offset"], s.clock().nowMs() + Hour);
    // Waits a bounded time (300) for a SYNC_REQUIRED event that must not come.
    EXPECT_FALSE(stream.nextNamed("SYNC_REQUIRED", 300));
    // A list change still reaches the stream.
    ASSERT_EQ(s.post("/api/todos/sync", json{{{"id", "1"}, {"text", "写月报"}}}, token).status, 200);
    // The same stream does deliver one for a real list change, so the negative check above was
    // made on a live stream.
    EXPECT_TRUE(stream.nextNamed("SYNC_REQUIRED"));
}

TEST_P(Reminder, ExplicitTimeIsSentOnceAndMarkedSent) {
    auto& s = *service;
    setSmsPhone("13900000000");
    const auto now = s.clock().nowMs();
    // 13 characters, more than the text limit of 8, so the sent text is cut.
    const json task = {{"id", "1"}, {"text", "给客户回电话并确认合同细节"}, {"completed", false}};
    ASSERT_EQ(s.post("/api/todos/sync", json{task}, token).status, 200);
    auto r = s.post("/api/member/schedule-sms",
                    {{"todoId", "1"}, {"targetTimestamp", now + 30 * Minute}, {"text", "x"}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    auto stored = s.get("/api/todos", token).json[0];
    EXPECT_EQ(stored["reminder_offset"], now + 30 * Minute);
    EXPECT_EQ(stored["sms_reminder"], true);
    // A fresh schedule starts unsent: sms_sent 0 with the reminder switched on.
    EXPECT_EQ(stored["sms_sent"], 0);

    // Thirty minutes early nothing is due; runDue returns the number of messages sent in that run.
    EXPECT_EQ(s.app().reminders().runDue(), 0);
    s.clock().advance(30 * Minute);
    // Exactly at the target time the reminder is due, so a time equal to now counts.
    EXPECT_EQ(s.app().reminders().runDue(), 1);
    auto sent = reminders();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["phone"], "13900000000");
    EXPECT_EQ(sent[0]["params"][0], "给客户回电话并确…");
    EXPECT_EQ(used(), 1);
    // The sent mark is stored on the task and shows in the next GET.
    EXPECT_EQ(s.get("/api/todos", token).json[0]["sms_sent"], 1);

    // A client upload that resets sms_sent brings no second message.
    stored["sms_sent"] = 0;
    // The server keeps its own sent mark, so a client copy that carries sms_sent 0 does not re-arm
    // the reminder.
    ASSERT_EQ(s.post("/api/todos/sync", json{stored}, token).status, 200);
    s.clock().advance(Minute);
    EXPECT_EQ(s.app().reminders().runDue(), 0);
    EXPECT_EQ(reminders().size(), 1u);
}

TEST_P(Reminder, DueDayAtTheConfiguredHourNeverForDoneOrDeletedTasks) {
    auto& s = *service;
    setSmsPhone("13900000000");
    // Five tasks dated today or tomorrow; "gone" switches its reminder on with 1 instead of true.
    const json list = {
        {{"id", "day"}, {"text", "交房租"}, {"dueDate", "2026-01-01"}, {"sms_reminder", true}},
        {{"id", "done"}, {"text", "已完成"}, {"dueDate", "2026-01-01"}, {"sms_reminder", true}, {"completed", true}},
        {{"id", "off"}, {"text", "没开提醒"}, {"dueDate", "2026-01-01"}},
        {{"id", "gone"}, {"text", "会被删掉"}, {"dueDate", "2026-01-01"}, {"sms_reminder", 1}},
        {{"id", "tomorrow"}, {"text", "明天"}, {"dueDate", "2026-01-02"}, {"sms_reminder", true}},
    };
    ASSERT_EQ(s.post("/api/todos/sync", list, token).status, 200);
    // The second upload leaves out list[3], so "gone" is deleted before any reminder is due.
    ASSERT_EQ(s.post("/api/todos/sync", json{list[0], list[1], list[2], list[4]}, token).status, 200);
    // 08:59 local: nothing yet; 09:00: the day's reminder.
    s.clock().advance(59 * Minute);
    // The clock is at 08:59 local time, one minute before the reminder hour.
    EXPECT_EQ(s.app().reminders().runDue(), 0);
    s.clock().advance(Minute);
    // At 09:00 only "day" qualifies: "done" is completed, "off" has no reminder, "gone" is deleted
    // and "tomorrow" is due a day later.
    EXPECT_EQ(s.app().reminders().runDue(), 1);
    ASSERT_EQ(reminders().size(), 1u);
    EXPECT_EQ(reminders()[0]["params"][0], "交房租");
    // The quota (2) allows tomorrow's, then nothing more.
    s.clock().advance(24 * Hour);
    // A day later "tomorrow" is sent, which uses the second and last message of the quota.
    EXPECT_EQ(s.app().reminders().runDue(), 1);
    EXPECT_EQ(used(), 2);
    // A task with an explicit time one minute ahead, to show the exhausted quota also stops
    // explicit reminders.
    const json extra = {
        {"id", "late"}, {"text", "额度外"}, {"reminder_offset", s.clock().nowMs() + Minute}, {"sms_reminder", true}};
    // This upload replaces the list with list[0] and extra only.
    ASSERT_EQ(s.post("/api/todos/sync", json{list[0], extra}, token).status, 200);
    s.clock().advance(2 * Minute);
    // Two minutes on, extra is due, but with the quota spent nothing is sent and the outbox still
    // holds two reminders.
    EXPECT_EQ(s.app().reminders().runDue(), 0);
    EXPECT_EQ(reminders().size(), 2u);
    auto r = s.post("/api/member/sms-toggle", {{"todoId", "late"}, {"enabled", true}}, token);
    // Turning a reminder on is refused with 403 once the quota is used up, unlike the 400 refusals
    // above.
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json["message"], "短信提醒额度已用完");
}

MIREVA_BACKENDS(Reminder);

TEST(TimeZones, LocalHoursBecomeMoments) {
    auto shanghai = TimeZone::load("Asia/Shanghai");
    // Local midnight of the first day maps to the constant above.
    EXPECT_EQ(shanghai.localMs("2026-01-01", 0), ShanghaiNewYear);
    // One millisecond before that moment is still the previous local date.
    EXPECT_EQ(shanghai.localDate(ShanghaiNewYear - 1), "2025-12-31");
    auto berlin = TimeZone::load("Europe/Berlin");
    // Summer time: 09:00 in Berlin is 07:00 UTC in July, 08:00 UTC in January.
    EXPECT_EQ(berlin.localMs("2026-07-01", 9), 1'782'889'200'000);
    EXPECT_EQ(berlin.localMs("2026-01-01", 9), 1'767'254'400'000);
    // An unknown zone name throws invalid_argument.
    EXPECT_THROW(TimeZone::load("Nowhere/City"), std::invalid_argument);
    // A name that walks up the directory tree throws the same exception.
    EXPECT_THROW(TimeZone::load("../etc/passwd"), std::invalid_argument);
}

} // namespace
} // namespace mireva::service::test
