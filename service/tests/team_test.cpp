// Collaboration, assignment and the live stream through HTTP, on SQLite and PostgreSQL.
#include "TestSupport.h"

#include "data/Records.h"
#include "events/EventHub.h"

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <thread>

namespace mireva::service::test {
namespace {

using nlohmann::json;

struct User {
    std::string token;
    std::int64_t id = 0;
    std::string phone;
};

User signUp(TestService& s, const std::string& phone, const std::string& nickname) {
    User u{s.registerUser(phone), 0, phone};
    u.id = s.get("/api/auth/profile", u.token).json["id"].get<std::int64_t>();
    s.put("/api/auth/nickname", {{"nickname", nickname}}, u.token);
    return u;
}

std::string streamPath(const User& u) {
    return "/api/stream/events?token=" + u.token;
}

using Streams = std::vector<std::unique_ptr<EventStream>>;

// Opens count streams of the user into streams, each answered and past its CONNECTED message.
void openStreams(TestService& s, const User& u, int count, Streams& streams) {
    for (int i = 0; i < count; ++i) {
        streams.push_back(std::make_unique<EventStream>(s.port(), streamPath(u)));
        ASSERT_EQ(streams.back()->status(), 200);
        ASSERT_TRUE(streams.back()->next()); // CONNECTED
    }
}

// The user's streams the hub counts, once it counts `count` of them or after 5 s.
std::size_t waitForStreams(EventHub& hub, std::int64_t user, std::size_t count) {
    for (int i = 0; i < 500 && hub.streamsOf(user) != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return hub.streamsOf(user);
}

class Team : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        service = std::make_unique<TestService>(GetParam());
        alice = signUp(*service, "13800000001", "Alice");
        bob = signUp(*service, "13800000002", "Bob");
    }
    void bind(const User& a, const User& b) {
        auto code = service->post("/api/team/code", json::object(), b.token).json["bindCode"].get<std::string>();
        auto r = service->post("/api/team/bind", {{"phone", b.phone}, {"code", code}}, a.token);
        ASSERT_EQ(r.status, 200) << r.body;
    }
    std::unique_ptr<TestService> service;
    User alice, bob;
};

TEST_P(Team, CodeBindMembersAndUnbind) {
    auto& s = *service;
    auto code = s.post("/api/team/code", json::object(), bob.token);
    ASSERT_EQ(code.status, 200);
    EXPECT_TRUE(std::regex_match(code.json["bindCode"].get<std::string>(), std::regex("[A-Z]{6}")));
    EXPECT_EQ(code.json["expiresAt"], s.clock().nowMs() + 5 * 60'000);

    // Typed in lower case, as the field accepts.
    std::string lower = code.json["bindCode"];
    for (auto& c : lower) c = static_cast<char>(std::tolower(c));
    ASSERT_EQ(s.post("/api/team/bind", {{"phone", bob.phone}, {"code", lower}}, alice.token).status, 200);

    // Symmetric.
    auto members = s.get("/api/team/members", alice.token).json;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]["id"], bob.id);
    EXPECT_EQ(members[0]["name"], "Bob");
    EXPECT_EQ(members[0]["phone"], bob.phone);
    const std::string avatar = members[0]["avatar"];
    auto picture = call(s.port(), "GET", avatar.substr(avatar.find("/api/")));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("content-type"), "image/svg+xml");
    EXPECT_NE(picture.body.find(">B</text>"), std::string::npos);
    EXPECT_EQ(s.get("/api/team/members", bob.token).json[0]["id"], alice.id);

    // A code binds once.
    auto again = s.post("/api/team/bind", {{"phone", bob.phone}, {"code", code.json["bindCode"]}}, alice.token);
    EXPECT_EQ(again.status, 400);

    ASSERT_EQ(s.del("/api/team/members/" + std::to_string(bob.id), alice.token).status, 200);
    EXPECT_EQ(s.get("/api/team/members", alice.token).json, json::array());
    EXPECT_EQ(s.get("/api/team/members", bob.token).json, json::array());
    EXPECT_EQ(s.del("/api/team/members/" + std::to_string(bob.id), alice.token).status, 404);
    EXPECT_EQ(s.del("/api/team/members/abc", alice.token).status, 404);
}

// A WeChat account's phone is a placeholder: it is found by its SMS phone, and its placeholder is
// never shown to its collaborators.
TEST_P(Team, WechatAccountsBindByTheirSmsPhone) {
    auto& s = *service;
    const std::string shared = "13800000009";
    // Carol's account phone is the number Bob receives his SMS on: Bob's code decides.
    const auto carol = signUp(s, shared, "Carol");
    s.app().database().write([&](db::Transaction& tx) {
        tx.execute("UPDATE users SET phone = ?, wechat_id = ?, sms_phone = ? WHERE id = ?",
                   {std::string("wx_openid-bob"), std::string("openid-bob"), shared, bob.id});
    });
    s.post("/api/team/code", json::object(), carol.token);
    const auto code = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
    auto r = s.post("/api/team/bind", {{"phone", shared}, {"code", code}}, alice.token);
    ASSERT_EQ(r.status, 200) << r.body;
    auto members = s.get("/api/team/members", alice.token).json;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]["id"], bob.id);
    EXPECT_TRUE(members[0]["phone"].is_null()) << members;
    members = s.get("/api/team/members", bob.token).json;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]["phone"], alice.phone);
    // Bob's own number with his own code is still himself.
    const auto own = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
    EXPECT_EQ(s.post("/api/team/bind", {{"phone", shared}, {"code", own}}, bob.token).json.value("error", ""),
              "不能绑定自己");
}

TEST_P(Team, BindRefusals) {
    auto& s = *service;
    auto own = s.post("/api/team/code", json::object(), alice.token).json["bindCode"].get<std::string>();
    auto bobs = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
    struct Case {
        const char* name;
        std::string phone, code;
        long status;
        const char* message;
    } cases[] = {
        {"empty phone", "", bobs, 400, "请填写完整信息"},
        {"empty code", bob.phone, "", 400, "请填写完整信息"},
        {"oneself", alice.phone, own, 400, "不能绑定自己"},
        {"wrong code", bob.phone, bobs == "AAAAAA" ? "BBBBBB" : "AAAAAA", 400, "手机号或协作码错误，或协作码已过期"},
        {"unknown phone", "13899999999", bobs, 400, "手机号或协作码错误，或协作码已过期"},
    };
    for (const auto& c : cases) {
        auto r = s.post("/api/team/bind", {{"phone", c.phone}, {"code", c.code}}, alice.token);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.json.value("error", ""), c.message) << c.name;
    }
    // Expired after five minutes.
    s.clock().advance(5 * 60'000);
    EXPECT_EQ(s.post("/api/team/bind", {{"phone", bob.phone}, {"code", bobs}}, alice.token).status, 400);
    EXPECT_EQ(s.get("/api/team/members", alice.token).json, json::array());

    // Guessing is cut off with 429, even for a right code, until the window passes.
    bobs = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
    long last = 0;
    for (int i = 0; i < 12; ++i)
        last = s.post("/api/team/bind", {{"phone", bob.phone}, {"code", "ZZZZZ"}}, alice.token).status;
    EXPECT_EQ(last, 429);
    EXPECT_EQ(s.post("/api/team/bind", {{"phone", bob.phone}, {"code", bobs}}, alice.token).status, 429);
    s.clock().advance(15 * 60'000);
    bobs = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
    EXPECT_EQ(s.post("/api/team/bind", {{"phone", bob.phone}, {"code", bobs}}, alice.token).status, 200);
}

TEST_P(Team, AssignFetchToggleUnbind) {
    auto& s = *service;
    bind(alice, bob);
    EventStream bobStream(s.port(), streamPath(bob));
    ASSERT_EQ(bobStream.status(), 200);
    ASSERT_TRUE(bobStream.next());

    const std::string aliceId = std::to_string(alice.id);
    const json assigned = {{"id", "t1"},
                           {"text", "准备周会材料"},
                           {"completed", false},
                           {"assignee_id", bob.id},
                           {"assigner_id", aliceId}};
    const json own = {{"id", "t2"}, {"text", "自己的事"}, {"completed", false}};
    ASSERT_EQ(s.post("/api/todos/sync", json{own, assigned}, alice.token).status, 200);

    auto notice = bobStream.nextNamed("TASK_ASSIGNED");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->data["assignerName"], "Alice");
    EXPECT_EQ(notice->data["taskText"], "准备周会材料");

    // Bob sees it beside his own tasks; his upload neither removes nor takes it over.
    const json bobOwn = {{"id", "b1"}, {"text", "Bob 的任务"}};
    ASSERT_EQ(s.post("/api/todos/sync", json{bobOwn}, bob.token).status, 200);
    EXPECT_EQ(s.get("/api/todos", bob.token).json, (json{bobOwn, assigned}));
    json tampered = assigned;
    tampered["text"] = "改掉";
    ASSERT_EQ(s.post("/api/todos/sync", json{bobOwn, tampered}, bob.token).status, 200);
    EXPECT_EQ(s.get("/api/todos", alice.token).json, (json{own, assigned}));

    // Only the assignee toggles, and it lands on Alice's record.
    EXPECT_EQ(s.post("/api/todos/t1/toggle", json::object(), alice.token).status, 404);
    EXPECT_EQ(s.post("/api/todos/b1/toggle", json::object(), bob.token).status, 404);
    EventStream aliceStream(s.port(), streamPath(alice));
    ASSERT_TRUE(aliceStream.next());
    ASSERT_EQ(s.post("/api/todos/t1/toggle", json::object(), bob.token).status, 200);
    auto sync = aliceStream.nextNamed("SYNC_REQUIRED");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->data["scope"], "todos");
    auto record = s.get("/api/todos", alice.token).json[1];
    EXPECT_EQ(record["completed"], true);
    EXPECT_EQ(record["completedAt"], s.clock().nowMs());
    ASSERT_EQ(s.post("/api/todos/t1/toggle", json::object(), bob.token).status, 200);
    record = s.get("/api/todos", bob.token).json[1];
    EXPECT_EQ(record["completed"], false);
    EXPECT_FALSE(record.contains("completedAt"));

    // Unbound: gone for Bob, and he can no longer toggle it.
    ASSERT_EQ(s.del("/api/team/members/" + std::to_string(alice.id), bob.token).status, 200);
    EXPECT_EQ(s.get("/api/todos", bob.token).json, json{bobOwn});
    EXPECT_EQ(s.post("/api/todos/t1/toggle", json::object(), bob.token).status, 404);
    EXPECT_EQ(s.get("/api/todos", alice.token).json.size(), 2u);

    // A task for someone not bound announces nothing.
    const json later = {{"id", "t3"}, {"text", "不该通知"}, {"assignee_id", bob.id}, {"assigner_id", aliceId}};
    ASSERT_EQ(s.post("/api/todos/sync", json{own, assigned, later}, alice.token).status, 200);
    EXPECT_FALSE(bobStream.nextNamed("TASK_ASSIGNED", 300));
}

// While an upload of the owner's list is in progress, a change to one of its tasks (the
// assignee completing it, the owner's reminder switch) waits for it and keeps what it wrote.
TEST_P(Team, ChangesToATaskWaitForAnUploadInProgress) {
    auto& s = *service;
    auto& db = s.app().database();
    bind(alice, bob);
    const json task = {{"id", "t1"},           {"text", "旧的文字"},    {"completed", false},
                       {"sms_reminder", true}, {"assignee_id", bob.id}, {"assigner_id", std::to_string(alice.id)}};
    struct Case {
        const char* name;
        std::function<Reply()> change;
        const char* field;
        json expected;
    };
    const Case cases[] = {
        {"assignee completes", [&] { return s.post("/api/todos/t1/toggle", json::object(), bob.token); }, "completed",
         true},
        {"owner switches the reminder off",
         [&] {
             return s.post("/api/member/sms-toggle", {{"todoId", "t1"}, {"enabled", false}}, alice.token);
         },
         "sms_reminder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(s.post("/api/todos/sync", json{task}, alice.token).status, 200);
        std::promise<void> locked, release;
        std::thread upload([&] {
            // What an upload does: the owner's lock, then the new list.
            db.write([&](db::Transaction& tx) {
                lockOwner(db, tx, alice.id);
                json edited = task;
                edited["text"] = "上传的文字";
                tx.execute("UPDATE todos SET body = ?, task_text = ? WHERE owner_id = ? AND id = ?",
                           {edited.dump(), std::string("上传的文字"), alice.id, std::string("t1")});
                locked.set_value();
                release.get_future().wait();
            });
        });
        locked.get_future().wait();
        auto change = std::async(std::launch::async, c.change);
        // Let the change reach the database and wait there.
        if (GetParam() == "postgres") {
            // On a connection of its own: the service's may all be taken.
            auto side = db::open(s.app().config().database, 1);
            for (int i = 0; i < 500; ++i) {
                const auto waiting = side->read([](db::Transaction& tx) {
                    return tx.one("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")->integer(0);
                });
                if (waiting > 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(change.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        release.set_value();
        upload.join();
        EXPECT_EQ(change.get().status, 200);
        const auto stored = s.get("/api/todos", alice.token).json.at(0);
        EXPECT_EQ(stored["text"], "上传的文字");
        EXPECT_EQ(stored[c.field], c.expected);
    }
}

// A batch assigned in one upload is one notice per assignee: the first task's text and the count.
TEST_P(Team, OneAssignmentNoticePerAssigneeAndUpload) {
    auto& s = *service;
    const auto carol = signUp(s, "13800000003", "Carol");
    bind(alice, bob);
    bind(alice, carol);
    EventStream bobStream(s.port(), streamPath(bob)), carolStream(s.port(), streamPath(carol));
    ASSERT_TRUE(bobStream.next());
    ASSERT_TRUE(carolStream.next());
    const std::string aliceId = std::to_string(alice.id);
    json list = json::array();
    for (int day = 1; day <= 31; ++day) {
        list.push_back({{"id", "d" + std::to_string(day)},
                        {"text", "晨跑 第" + std::to_string(day) + "天"},
                        {"assignee_id", bob.id},
                        {"assigner_id", aliceId}});
    }
    list.push_back({{"id", "c1"}, {"text", "订会议室"}, {"assignee_id", carol.id}, {"assigner_id", aliceId}});
    ASSERT_EQ(s.post("/api/todos/sync", list, alice.token).status, 200);
    auto notice = bobStream.nextNamed("TASK_ASSIGNED");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->data,
              json({{"type", "TASK_ASSIGNED"}, {"assignerName", "Alice"}, {"taskText", "晨跑 第1天"}, {"count", 31}}));
    notice = carolStream.nextNamed("TASK_ASSIGNED");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->data["taskText"], "订会议室");
    EXPECT_EQ(notice->data["count"], 1);
    // One more task for Bob in the next upload is one more notice, counting only itself.
    list.push_back({{"id", "d32"}, {"text", "拉伸"}, {"assignee_id", bob.id}, {"assigner_id", aliceId}});
    ASSERT_EQ(s.post("/api/todos/sync", list, alice.token).status, 200);
    notice = bobStream.nextNamed("TASK_ASSIGNED");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->data["taskText"], "拉伸");
    EXPECT_EQ(notice->data["count"], 1);
    EXPECT_FALSE(bobStream.nextNamed("TASK_ASSIGNED", 300));
}

TEST_P(Team, AssignedTasksWithTakenIdsAreShownApart) {
    auto& s = *service;
    const auto carol = signUp(s, "13800000003", "Carol");
    bind(alice, bob);
    bind(carol, bob);
    auto assigned = [&](const User& owner, const std::string& id, const std::string& text) {
        return json{{"id", id},
                    {"text", text},
                    {"completed", false},
                    {"assignee_id", bob.id},
                    {"assigner_id", std::to_string(owner.id)}};
    };
    ASSERT_EQ(
        s.post("/api/todos/sync", json{assigned(alice, "t2", "A2"), assigned(alice, "t9", "A9")}, alice.token).status,
        200);
    ASSERT_EQ(s.post("/api/todos/sync", json{assigned(carol, "t2", "C2")}, carol.token).status, 200);
    ASSERT_EQ(s.post("/api/todos/sync", json{{{"id", "t2"}, {"text", "B2"}}}, bob.token).status, 200);

    // The own task keeps its id; the assigned ones whose id is taken name their owner.
    const std::string atAlice = "t2@" + std::to_string(alice.id), atCarol = "t2@" + std::to_string(carol.id);
    std::map<std::string, std::string> shown;
    for (const auto& t : s.get("/api/todos", bob.token).json) shown[t["id"]] = t["text"];
    EXPECT_EQ(shown,
              (std::map<std::string, std::string>{{"t2", "B2"}, {atAlice, "A2"}, {"t9", "A9"}, {atCarol, "C2"}}));

    // A toggle names one task, by the id shown.
    ASSERT_EQ(s.post("/api/todos/" + percentEncode(atAlice) + "/toggle", json::object(), bob.token).status, 200);
    ASSERT_EQ(s.post("/api/todos/t9/toggle", json::object(), bob.token).status, 200);
    EXPECT_EQ(s.post("/api/todos/t2/toggle", json::object(), bob.token).status, 404); // Bob's own task
    std::map<std::string, bool> done;
    for (const auto& t : s.get("/api/todos", bob.token).json) done[t["id"]] = t.value("completed", false);
    EXPECT_EQ(done, (std::map<std::string, bool>{{"t2", false}, {atAlice, true}, {"t9", true}, {atCarol, false}}));
    // The owners keep their records under their own ids.
    EXPECT_EQ(s.get("/api/todos", alice.token).json[0]["id"], "t2");
    EXPECT_EQ(s.get("/api/todos", alice.token).json[0]["completed"], true);
    EXPECT_EQ(s.get("/api/todos", carol.token).json[0]["completed"], false);
}

TEST_P(Team, StreamEventsReachEveryClientOfTheUser) {
    auto& s = *service;
    EXPECT_EQ(EventStream(s.port(), "/api/stream/events?token=nope").status(), 401);
    EXPECT_EQ(EventStream(s.port(), "/api/stream/events").status(), 401);

    EventStream first(s.port(), streamPath(alice));
    EventStream second(s.port(), "/api/stream/events", {{"Authorization", "Bearer " + alice.token}});
    EventStream other(s.port(), streamPath(bob));
    for (auto* st : {&first, &second}) {
        ASSERT_EQ(st->status(), 200);
        EXPECT_NE(st->head().find("text/event-stream"), std::string::npos);
        auto hello = st->next();
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->name, "");
        EXPECT_EQ(hello->data, (json{{"type", "CONNECTED"}}));
        EXPECT_EQ(st->retry(), "5000");
    }
    ASSERT_TRUE(other.next());

    ASSERT_EQ(s.post("/api/todos/sync", json{{{"id", "1"}}}, alice.token).status, 200);
    ASSERT_EQ(s.post("/api/notes/sync", json{{{"id", "n"}}}, alice.token).status, 200);
    for (auto* st : {&first, &second}) {
        for (const char* scope : {"todos", "notes"}) {
            auto e = st->next();
            ASSERT_TRUE(e) << scope;
            EXPECT_EQ(e->name, "SYNC_REQUIRED");
            EXPECT_EQ(e->data["type"], "SYNC_REQUIRED");
            EXPECT_EQ(e->data["scope"], scope);
        }
    }
    // The same upload again changes nothing and sends nothing; nobody else hears anything.
    ASSERT_EQ(s.post("/api/todos/sync", json{{{"id", "1"}}}, alice.token).status, 200);
    EXPECT_FALSE(first.next(300));
    EXPECT_FALSE(other.next(100));
}

// Many streams of one user each get every event once and in order, whether a frame goes out at
// once or waits behind the ones before it; a large frame arrives whole.
TEST_P(Team, ManyStreamsGetEveryEventOnceInOrder) {
    Config c;
    c.streamsPerUser = 300;
    c.maxConnectionsPerAddress = 1000;
    TestService s(GetParam(), c);
    const auto u = signUp(s, "13800000009", "Kay");
    Streams streams;
    ASSERT_NO_FATAL_FAILURE(openStreams(s, u, 200, streams));
    const std::string large(300'000, 'x'); // more than a socket takes at once
    std::vector<Event> events;
    for (int n = 0; n < 20; ++n) events.push_back({u.id, "TEST", {{"n", n}, {"pad", n == 10 ? large : std::string()}}});
    s.app().events().publish(events);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        for (int n = 0; n < 20; ++n) {
            auto e = streams[i]->next();
            ASSERT_TRUE(e) << n;
            EXPECT_EQ(e->name, "TEST");
            EXPECT_EQ(e->data["n"], n);
            EXPECT_EQ(e->data["pad"].get<std::string>().size(), n == 10 ? large.size() : 0u);
        }
        EXPECT_FALSE(streams[i]->next(i == 0 ? 300 : 0)); // nothing twice
    }
}

// Streams that close between events are forgotten and streams that open get what follows; the
// others keep getting every event once and in order.
TEST_P(Team, StreamsComeAndGoBetweenEvents) {
    Config c;
    c.streamsPerUser = 400;
    c.maxConnectionsPerAddress = 1000;
    TestService s(GetParam(), c);
    const auto u = signUp(s, "13800000009", "Kay");
    auto& hub = s.app().events();
    Streams streams;
    int sent = 0;
    const auto sendAndRead = [&](int count) {
        std::vector<Event> events;
        for (int n = sent; n < sent + count; ++n) events.push_back({u.id, "TEST", {{"n", n}}});
        hub.publish(events);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            for (int n = sent; n < sent + count; ++n) {
                auto e = streams[i]->next();
                ASSERT_TRUE(e) << "stream " << i << " event " << n;
                ASSERT_EQ(e->data["n"], n) << "stream " << i;
            }
        }
        sent += count;
    };

    ASSERT_NO_FATAL_FAILURE(openStreams(s, u, 200, streams));
    ASSERT_NO_FATAL_FAILURE(sendAndRead(3));
    streams.erase(streams.begin(), streams.begin() + 100);
    EXPECT_EQ(waitForStreams(hub, u.id, 100), 100u);
    ASSERT_NO_FATAL_FAILURE(sendAndRead(3));
    ASSERT_NO_FATAL_FAILURE(openStreams(s, u, 60, streams));
    ASSERT_NO_FATAL_FAILURE(sendAndRead(3));
    for (auto& st : streams) EXPECT_FALSE(st->next(0)); // nothing twice
    streams.clear();
    EXPECT_EQ(waitForStreams(hub, u.id, 0), 0u);
    EXPECT_EQ(hub.streamCount(), 0u);
}

// A reader that stops reading is dropped as soon as its queue is full, even while a write to it
// is waiting (not only at the write limit), and the user's other streams keep getting every event
// once and in order.
TEST_P(Team, AStalledReaderIsDroppedWithoutHoldingUpTheOthers) {
    Config c;
    c.streamQueueLimit = 8;
    TestService s(GetParam(), c);
    const auto u = signUp(s, "13800000009", "Kay");
    auto& hub = s.app().events();
    EventStream stalled(s.port(), streamPath(u), {}, 4096);
    ASSERT_EQ(stalled.status(), 200);
    ASSERT_TRUE(stalled.next()); // CONNECTED, then it reads no more
    Streams readers;
    ASSERT_NO_FATAL_FAILURE(openStreams(s, u, 3, readers));
    ASSERT_EQ(hub.streamsOf(u.id), 4u);

    // 20 MB in all: more than the socket buffers of the stalled stream hold (the sender's grows to
    // 4 MiB here), so its queue fills.
    const std::string pad(100'000, 'x');
    constexpr int Events = 200;
    for (int n = 0; n < Events; ++n) {
        hub.publish({{u.id, "TEST", {{"n", n}, {"pad", pad}}}});
        for (std::size_t i = 0; i < readers.size(); ++i) {
            auto e = readers[i]->next();
            ASSERT_TRUE(e) << "stream " << i << " event " << n;
            ASSERT_EQ(e->data["n"], n) << "stream " << i;
        }
    }
    EXPECT_EQ(waitForStreams(hub, u.id, readers.size()), readers.size()); // well within the 30 s write limit
    EXPECT_TRUE(stalled.ended(3000));                                     // closed by the service, not drained
    for (auto& r : readers) EXPECT_FALSE(r->next(0));                     // nothing twice
}

TEST_P(Team, StreamsPerUserAreBounded) {
    std::vector<std::unique_ptr<EventStream>> open;
    for (int i = 0; i < 32; ++i) {
        open.push_back(std::make_unique<EventStream>(service->port(), streamPath(alice)));
        ASSERT_TRUE(open.back()->next());
    }
    EXPECT_EQ(EventStream(service->port(), streamPath(alice)).status(), 429);
    EXPECT_EQ(EventStream(service->port(), streamPath(bob)).status(), 200);
}

TEST_P(Team, StreamsOpenedAtOnceKeepTheLimit) {
    Config c;
    c.streamsPerUser = 4;
    c.workers = 8;
    TestService s(GetParam(), c);
    const auto u = signUp(s, "13800000009", "Kay");
    std::vector<std::future<std::unique_ptr<EventStream>>> opening;
    for (int i = 0; i < 40; ++i) {
        opening.push_back(
            std::async(std::launch::async, [&] { return std::make_unique<EventStream>(s.port(), streamPath(u)); }));
    }
    std::vector<std::unique_ptr<EventStream>> open; // held until all were answered
    std::map<long, int> statuses;
    for (auto& o : opening) {
        open.push_back(o.get());
        ++statuses[open.back()->status()];
    }
    EXPECT_EQ(statuses, (std::map<long, int>{{200, 4}, {429, 36}}));
    // A closed stream gives its place back.
    open.clear();
    for (int i = 0; i < 100 && s.app().events().streamsOf(u.id) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(EventStream(s.port(), streamPath(u)).status(), 200);
}

TEST_P(Team, EndedSessionsCloseTheirStreams) {
    auto& s = *service;
    const auto secondToken =
        s.post("/api/auth/login", {{"phone", alice.phone}, {"password", "abc123"}}).json["token"].get<std::string>();
    EventStream first(s.port(), streamPath(alice)), firstAgain(s.port(), streamPath(alice));
    EventStream second(s.port(), "/api/stream/events?token=" + secondToken), other(s.port(), streamPath(bob));
    for (auto* st : {&first, &firstAgain, &second, &other}) ASSERT_TRUE(st->next());

    // Signing out ends that session's streams only.
    ASSERT_EQ(s.post("/api/auth/logout", json::object(), alice.token).status, 200);
    EXPECT_TRUE(first.ended(5000));
    EXPECT_TRUE(firstAgain.ended(5000));
    EXPECT_EQ(s.get("/api/auth/profile", alice.token).status, 401);
    ASSERT_EQ(s.post("/api/todos/sync", json{{{"id", "1"}}}, secondToken).status, 200);
    EXPECT_TRUE(second.nextNamed("SYNC_REQUIRED"));

    // A password reset ends every session of the account, with its streams, on every instance.
    std::unique_ptr<TestService> instance;
    std::unique_ptr<EventStream> elsewhere;
    if (GetParam() == "postgres") {
        instance = std::make_unique<TestService>(s, Config{});
        elsewhere = std::make_unique<EventStream>(instance->port(), "/api/stream/events?token=" + secondToken);
        ASSERT_TRUE(elsewhere->next());
    }
    ASSERT_EQ(s.post("/api/auth/send-reset-code", {{"phone", alice.phone}}).status, 200);
    ASSERT_EQ(s.post("/api/auth/reset-password",
                     {{"phone", alice.phone}, {"code", s.lastCode(alice.phone)}, {"newPassword", "xyz789"}})
                  .status,
              200);
    EXPECT_TRUE(second.ended(5000));
    if (elsewhere) {
        EXPECT_TRUE(elsewhere->ended(5000));
    }
    EXPECT_FALSE(other.ended(300)); // Bob's stream stays
    EXPECT_EQ(s.post("/api/auth/logout", json::object(), alice.token).status, 401);
}

TEST_P(Team, AvatarsOnlyAtTheAddressesTheMemberListGives) {
    auto& s = *service;
    bind(alice, bob);
    const std::string address = s.get("/api/team/members", alice.token).json[0]["avatar"];
    const auto path = address.substr(address.find("/api/"));
    auto picture = s.get(path);
    ASSERT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("content-type"), "image/svg+xml");
    EXPECT_NE(picture.header("content-security-policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(s.get(path, alice.token).body, picture.body);
    const auto mac = path.substr(path.find('-') + 1, 32);
    const std::string aliceId = std::to_string(alice.id), bobId = std::to_string(bob.id);
    const std::string guesses[] = {
        "/api/team/avatar/" + bobId + ".svg",
        "/api/team/avatar/" + aliceId + "-" + mac + ".svg", // another user with Bob's key
        "/api/team/avatar/0" + bobId + "-" + mac + ".svg",  // the same number written otherwise
        "/api/team/avatar/" + bobId + "-" + std::string(32, '0') + ".svg",
        "/api/team/avatar/" + bobId + "-" + mac.substr(0, 31) + ".svg",
        "/api/team/avatar/999999-" + mac + ".svg",
    };
    for (const auto& guess : guesses) {
        auto r = s.get(guess, alice.token);
        EXPECT_EQ(r.status, 404) << guess;
        EXPECT_EQ(r.body.find("svg"), std::string::npos) << guess;
    }
}

TEST_P(Team, AnEventThatCannotBeWrittenLeavesTheUploadSaved) {
    if (GetParam() == "postgres") GTEST_SKIP() << "PostgreSQL keeps no text that is not UTF-8";
    auto& s = *service;
    bind(alice, bob);
    // A name stored before names were checked: an overlong (invalid) UTF-8 sequence.
    s.app().database().write([&](db::Transaction& tx) {
        tx.execute("UPDATE users SET nickname = ? WHERE id = ?", {std::string("A\xC0\x80"), alice.id});
    });
    EventStream bobStream(s.port(), streamPath(bob));
    ASSERT_TRUE(bobStream.next());
    const json task = {
        {"id", "t1"}, {"text", "名字坏了"}, {"assignee_id", bob.id}, {"assigner_id", std::to_string(alice.id)}};
    auto r = s.post("/api/todos/sync", json{task}, alice.token);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(s.get("/api/todos", alice.token).json, json{task});
    auto notice = bobStream.nextNamed("TASK_ASSIGNED");
    ASSERT_TRUE(notice);
    const auto name = notice->data["assignerName"].get<std::string>();
    EXPECT_EQ(name.rfind("A\xEF\xBF\xBD", 0), 0u) << name; // replacement characters instead of the bytes
}

TEST_P(Team, IdleStreamsGetKeepAliveComments) {
    Config c;
    c.streamKeepAliveMs = 1000;
    TestService s(GetParam(), c);
    auto u = signUp(s, "13800000009", "Kay");
    EventStream st(s.port(), streamPath(u));
    ASSERT_TRUE(st.next());
    EXPECT_TRUE(st.waitComment(3000));
}

TEST_P(Team, TwoInstancesOnOneDatabaseShareEvents) {
    if (GetParam() != "postgres") GTEST_SKIP() << "events cross instances through PostgreSQL";
    TestService second(*service, Config{});
    EventStream onFirst(service->port(), streamPath(alice));
    ASSERT_TRUE(onFirst.next());
    bind(alice, bob);
    // Bob's upload through the second instance reaches Alice's stream on the first.
    const json task = {
        {"id", "x"}, {"text", "跨实例"}, {"assignee_id", alice.id}, {"assigner_id", std::to_string(bob.id)}};
    ASSERT_EQ(second.post("/api/todos/sync", json{task}, bob.token).status, 200);
    auto e = onFirst.nextNamed("TASK_ASSIGNED");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->data["assignerName"], "Bob");
    EXPECT_EQ(e->data["taskText"], "跨实例");
    EXPECT_EQ(service->get("/api/todos", alice.token).json, json{task});
}

MIREVA_BACKENDS(Team);

} // namespace
} // namespace mireva::service::test
