// List revisions: the ETag of GET /todos and /notes, If-Match on their uploads, on SQLite and
// PostgreSQL.
#include "TestSupport.h"

#include "reminders/Reminders.h"

#include <latch>
#include <regex>
#include <thread>

namespace mireva::service::test {
namespace {

using nlohmann::json;

// The text of the 412 refusal, which appears in both the "message" and the "error" field.
constexpr const char* ListChanged = "列表已在其他设备上更新，请同步后再试";

// A signed-up user: the token for requests, the id read from the profile, and the phone that team
// binding names.
struct User {
    std::string token;
    std::int64_t id = 0;
    std::string phone;
};

// Fixture with two users, alice and bob, on a fresh service per backend; the scheduler runs only
// when a test calls runDue.
class Revisions : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        Config c;
        c.reminders.intervalMs = 0; // the test runs the scheduler
        service = std::make_unique<TestService>(GetParam(), c);
        alice = signUp("13800000001");
        bob = signUp("13800000002");
    }
    // The id is read back from the profile because the tests use it in assignee fields, team paths
    // and the "ID@OWNER" form.
    User signUp(const std::string& phone) {
        User u{service->registerUser(phone), 0, phone};
        u.id = service->get("/api/auth/profile", u.token).json["id"].get<std::int64_t>();
        return u;
    }
    // The list's entity tag as GET answers it.
    std::string tag(const std::string& list, const User& u) {
        auto r = service->get("/api/" + list, u.token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.header("etag");
    }
    // Posts a list upload with If-Match when ifMatch holds a value, and to another instance's port
    // when one is given; otherwise to the main service.
    Reply upload(const std::string& list, const json& records, const User& u,
                 const std::optional<std::string>& ifMatch = std::nullopt, std::optional<int> port = std::nullopt) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (ifMatch) headers.emplace_back("If-Match", *ifMatch);
        // The records go as JSON; the empty raw body {} leaves the JSON as the body.
        return call(port ? *port : service->port(), "POST", "/api/" + list + "/sync", records, u.token, {}, headers);
    }
    std::unique_ptr<TestService> service;
    User alice, bob;
};

// The fields of both kinds of list and a fixed updatedAt, so the same record uploaded twice is
// identical and its list reads back the same.
json record(const std::string& id, const std::string& text) {
    return {{"id", id}, {"text", text}, {"title", text}, {"completed", false}, {"updatedAt", 1767225600000}};
}

// An empty subclass, so the tests below are registered and instantiated under their own name.
class ListRevisions : public Revisions {};

// Both lists: a tag on every GET, If-Match honoured, the new tag in the success answer, and
// an upload without If-Match exactly as before.
TEST_P(ListRevisions, IfMatchGuardsTheUpload) {
    for (const std::string list : {"todos", "notes"}) {
        SCOPED_TRACE(list);
        const std::string empty = tag(list, alice);
        // The tag is a strong, quoted tag of 32 lowercase hex digits.
        EXPECT_TRUE(std::regex_match(empty, std::regex("\"[0-9a-f]{32}\""))) << empty;
        EXPECT_EQ(tag(list, alice), empty); // stable while nothing changes

        const json first = {record("1", "买牛奶"), record("2", "写周报")};
        // The empty list's tag in If-Match allows the first upload; the body says only success,
        // and the new tag comes back in the ETag header.
        auto r = upload(list, first, alice, empty);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json, (json{{"success", true}}));
        const std::string afterFirst = r.header("etag");
        EXPECT_NE(afterFirst, empty);
        EXPECT_EQ(tag(list, alice), afterFirst);

        // A stale revision: 412 with the usual error body, and nothing changed.
        r = upload(list, json::array(), alice, empty);
        EXPECT_EQ(r.status, 412);
        EXPECT_EQ(r.json, (json{{"message", ListChanged}, {"error", ListChanged}}));
        EXPECT_EQ(service->get("/api/" + list, alice.token).json, first);
        EXPECT_EQ(tag(list, alice), afterFirst);

        // An upload that changes nothing keeps the revision.
        r = upload(list, first, alice, afterFirst);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("etag"), afterFirst);

        // Forms of If-Match: any of a list, "*", and never a weak tag.
        const json second = {record("2", "写周报"), record("3", "订机票")};
        // A weak tag never matches, even when its value is the current one.
        EXPECT_EQ(upload(list, second, alice, "W/" + afterFirst).status, 412);
        // A list of tags passes when any of them is current.
        r = upload(list, second, alice, "\"0123\", " + afterFirst);
        ASSERT_EQ(r.status, 200);
        const std::string afterSecond = r.header("etag");
        // "*" passes whatever the revision; with the first list back, the tag is afterFirst again,
        // so equal contents give equal tags.
        EXPECT_EQ(upload(list, first, alice, "*").status, 200);
        EXPECT_EQ(tag(list, alice), afterFirst); // the same list again: the same tag

        // Without If-Match the upload replaces the list whatever its revision.
        r = upload(list, second, alice);
        ASSERT_EQ(r.status, 200);
        // Without If-Match the second list is written again, and its tag is the one the second
        // list had before.
        EXPECT_EQ(r.header("etag"), afterSecond);
        EXPECT_EQ(service->get("/api/" + list, alice.token).json, second);

        // Another user's list has a revision of its own.
        EXPECT_EQ(tag(list, bob), empty);
    }
}

// Several devices upload on the same base at once: exactly one is accepted.
TEST_P(ListRevisions, ConcurrentUploadsOnOneBaseExactlyOneWins) {
    // Six threads, each a device uploading on the same base tag.
    constexpr int Devices = 6;
    for (const std::string list : {"todos", "notes"}) {
        SCOPED_TRACE(list);
        // Seeds the list unconditionally so every device starts from the same one-record list and
        // tag.
        ASSERT_EQ(upload(list, json{record("0", "共同的")}, alice).status, 200);
        const std::string base = tag(list, alice);
        std::vector<long> statuses(Devices);
        // Every thread waits on the latch until all six are ready, so the uploads leave together.
        std::latch ready(Devices);
        std::vector<std::thread> devices;
        for (int d = 0; d < Devices; ++d) {
            // d is captured by value; each thread writes only its own slot of statuses.
            devices.emplace_back([&, d] {
                const json mine = {record("0", "共同的"), record("d" + std::to_string(d), "设备 " + std::to_string(d))};
                ready.arrive_and_wait();
                statuses[d] = upload(list, mine, alice, base).status;
            });
        }
        for (auto& t : devices) t.join();
        int won = -1;
        for (int d = 0; d < Devices; ++d) {
            // Exactly one device gets 200 and each other one 412; a second 200 fails the test.
            if (statuses[d] == 200) {
                EXPECT_EQ(won, -1) << "a second upload on the same base was accepted";
                won = d;
            } else {
                EXPECT_EQ(statuses[d], 412);
            }
        }
        ASSERT_NE(won, -1);
        // The stored list is the shared record followed by the winner's own record, so no loser's
        // record got in.
        const json held = service->get("/api/" + list, alice.token).json;
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held[1]["id"], "d" + std::to_string(won));
    }
}

// Every change of what a user's GET /todos answers moves that user's revision, and only
// that user's: uploads, assignments, toggles, reminders and unbinding.
TEST_P(ListRevisions, EveryChangeOfWhatTheUserSeesMovesItsRevision) {
    auto& s = *service;
    // Bob makes a bind code and Alice binds with his phone and that code, which puts both in one
    // team before any step.
    auto code = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
    ASSERT_EQ(s.post("/api/team/bind", {{"phone", bob.phone}, {"code", code}}, alice.token).status, 200);
    const std::string aliceId = std::to_string(alice.id), bobId = std::to_string(bob.id);
    const json aliceOwn = record("a1", "Alice 自己的");
    const json forBob = {
        {"id", "a2"}, {"text", "给 Bob 的"}, {"completed", false}, {"assignee_id", bob.id}, {"assigner_id", aliceId}};
    const json forAlice = {
        {"id", "b2"}, {"text", "给 Alice 的"}, {"completed", false}, {"assignee_id", alice.id}, {"assigner_id", bobId}};
    const std::int64_t now = s.clock().nowMs();

    struct Step {
        std::string what;
        std::function<long()> run;
        bool aliceSees;
        bool bobSees;
    };
    // Each step runs after the previous ones, so its effect depends on the state they left.
    const std::vector<Step> steps = {
        {"Alice uploads her own task", [&] { return upload("todos", json{aliceOwn}, alice).status; }, true, false},
        {"Bob uploads a task for Alice", [&] { return upload("todos", json{forAlice}, bob).status; }, true, true},
        {"Alice assigns a task to Bob",
         [&] {
             // Assigning to Bob moves Bob's tag as well, because his GET then shows the assigned
             // task.
             return upload("todos", json{aliceOwn, forBob}, alice).status;
         },
         true, true},
        {"Alice uploads the same list again",
         [&] {
             // The same list again moves neither tag.
             return upload("todos", json{aliceOwn, forBob}, alice).status;
         },
         false, false},
        {"Bob completes Alice's task", [&] { return s.post("/api/todos/a2/toggle", json::object(), bob.token).status; },
         true, true},
        {"Bob uploads notes", [&] { return upload("notes", json{record("n", "便签")}, bob).status; }, false, false},
        {"Alice sets a reminder time",
         [&] {
             return s
                 .post("/api/member/schedule-sms", {{"todoId", "a1"}, {"targetTimestamp", now + 60'000}, {"text", "x"}},
                       alice.token)
                 .status;
         },
         true, false},
        {"the reminder is sent",
         [&] {
             s.clock().advance(60'000);
             // The scheduler step counts as success only when exactly one reminder goes out;
             // marking it sent moves Alice's tag.
             return s.app().reminders().runDue() == 1 ? 200L : 0L;
         },
         true, false},
        {"Alice turns the reminder off",
         [&] {
             // Switching the reminder off changes the task, so Alice's tag moves.
             return s.post("/api/member/sms-toggle", {{"todoId", "a1"}, {"enabled", false}}, alice.token).status;
         },
         true, false},
        {"Bob unbinds Alice", [&] { return s.del("/api/team/members/" + aliceId, bob.token).status; }, true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Both tags are read before the step and compared after it, so each step is judged on its
        // own effect.
        const std::string aliceBefore = tag("todos", alice), bobBefore = tag("todos", bob);
        ASSERT_EQ(step.run(), 200);
        EXPECT_EQ(tag("todos", alice) != aliceBefore, step.aliceSees);
        EXPECT_EQ(tag("todos", bob) != bobBefore, step.bobSees);
    }
}

// An upload's tag is the tag of what GET then answers, also when the upload takes or frees an id
// that a task assigned to the uploader carries (that task is then shown as "ID@OWNER" or not).
TEST_P(ListRevisions, UploadTagMatchesTheListWithAssignedIdsShownApart) {
    auto& s = *service;
    auto code = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
    ASSERT_EQ(s.post("/api/team/bind", {{"phone", bob.phone}, {"code", code}}, alice.token).status, 200);
    const json forBob = {{"id", "t2"},
                         {"text", "给 Bob 的"},
                         {"completed", false},
                         {"assignee_id", bob.id},
                         {"assigner_id", std::to_string(alice.id)}};
    ASSERT_EQ(upload("todos", json{forBob}, alice).status, 200);
    // The form in which Bob's GET shows Alice's t2 while Bob has a t2 of his own: the id, "@" and
    // Alice's id.
    const std::string qualified = "t2@" + std::to_string(alice.id);
    // Each step is Bob's whole upload and the ids his GET then shows, in order.
    const struct {
        json own;
        std::vector<std::string> shownIds;
    } steps[] = {
        {json{record("t1", "一")}, {"t1", "t2"}},
        {json{record("t1", "一"), record("t2", "二")}, {"t1", "t2", qualified}}, // takes the assigned id
        {json{record("t2", "二")}, {"t2", qualified}},
        {json::array(), {"t2"}}, // frees it again
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.own.dump());
        // Each upload carries Bob's current tag, so it must be accepted.
        auto r = upload("todos", step.own, bob, tag("todos", bob));
        ASSERT_EQ(r.status, 200) << r.body;
        auto list = s.get("/api/todos", bob.token);
        // The tag in the upload's answer equals the tag of the GET that follows, including when
        // the assigned task's shown id changes between "t2" and the qualified form.
        EXPECT_EQ(r.header("etag"), list.header("etag"));
        std::vector<std::string> ids;
        for (const auto& t : list.json) ids.push_back(t["id"]);
        EXPECT_EQ(ids, step.shownIds);
    }
}

// A client that names the list's current tag in If-None-Match gets 304 without the list; any
// other tag, or a list that changed since, gets the list.
TEST_P(ListRevisions, IfNoneMatchAnswersNotModifiedWhileTheListStands) {
    // GET with an If-None-Match header, sent as Alice.
    const auto get = [&](const std::string& list, const std::string& noneMatch) {
        return call(service->port(), "GET", "/api/" + list, std::nullopt, alice.token, {},
                    {{"If-None-Match", noneMatch}});
    };
    for (const std::string list : {"todos", "notes"}) {
        SCOPED_TRACE(list);
        ASSERT_EQ(upload(list, json{record("1", "买牛奶")}, alice).status, 200);
        const std::string current = tag(list, alice);
        // The current tag, its weak form, a list containing it and "*" each give 304 with an empty
        // body and the current tag; unlike If-Match, a weak tag matches here.
        for (const std::string& header : {current, "W/" + current, "\"0123\", " + current, std::string("*")}) {
            SCOPED_TRACE(header);
            auto r = get(list, header);
            EXPECT_EQ(r.status, 304);
            EXPECT_EQ(r.body, "");
            EXPECT_EQ(r.header("etag"), current);
        }
        // A tag that is not current gets the full list with 200.
        auto other = get(list, "\"0123\"");
        EXPECT_EQ(other.status, 200);
        EXPECT_EQ(other.json, (json{record("1", "买牛奶")}));

        ASSERT_EQ(upload(list, json{record("1", "买酸奶")}, alice).status, 200);
        // After the list changed, the old tag no longer matches and the answer carries the new
        // list and a new tag.
        auto changed = get(list, current);
        EXPECT_EQ(changed.status, 200);
        EXPECT_EQ(changed.json, (json{record("1", "买酸奶")}));
        EXPECT_NE(changed.header("etag"), current);
    }
}

// Two instances on one database: whatever one changes, the other's next GET answers exactly what
// the changing one answers, although it read (and kept) the list just before the change.
TEST_P(ListRevisions, AnotherInstanceNeverAnswersAnOutdatedList) {
    auto& s = *service;
    // A second instance built on the first one's database, with default config.
    TestService other(s, {});
    const std::string aliceId = std::to_string(alice.id), bobId = std::to_string(bob.id);
    const json forAlice = {
        {"id", "b1"}, {"text", "给 Alice 的"}, {"completed", false}, {"assignee_id", alice.id}, {"assigner_id", bobId}};
    const struct {
        std::string what;
        std::function<long()> run;
    } steps[] = {
        {"Alice uploads",
         [&] {
             return upload("todos", json{record("a1", "一")}, alice).status;
         }},
        {"Alice changes one task",
         [&] {
             return upload("todos", json{record("a1", "二")}, alice).status;
         }},
        {"Bob binds Alice",
         [&] {
             auto code = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
             return s.post("/api/team/bind", {{"phone", bob.phone}, {"code", code}}, alice.token).status;
         }},
        {"Bob assigns a task to Alice",
         [&] {
             return upload("todos", json{forAlice}, bob).status;
         }},
        {"Alice completes it",
         [&] {
             return s.post("/api/todos/b1/toggle", json::object(), alice.token).status;
         }},
        {"Bob unbinds Alice",
         [&] {
             return s.del("/api/team/members/" + aliceId, bob.token).status;
         }},
        {"Bob binds Alice again",
         [&] {
             auto code = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
             return s.post("/api/team/bind", {{"phone", bob.phone}, {"code", code}}, alice.token).status;
         }},
        {"Alice empties her list",
         [&] {
             return upload("todos", json::array(), alice).status;
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The second instance reads Alice's list first, so the next read follows one made before
        // the change.
        ASSERT_EQ(other.get("/api/todos", alice.token).status, 200); // kept by the other instance
        ASSERT_EQ(step.run(), 200);
        auto here = s.get("/api/todos", alice.token);
        auto there = other.get("/api/todos", alice.token);
        // After each step the second instance answers the same body and tag as the instance that
        // made the change.
        EXPECT_EQ(there.body, here.body);
        EXPECT_EQ(there.header("etag"), here.header("etag"));
    }
}

// An instance remembers the list its last upload left. Whatever changes the list meanwhile (on
// another instance), its next upload must see the list as stored: the change refuses an old
// If-Match, and an upload of the remembered list writes it back in full.
TEST_P(ListRevisions, AnUploadAfterAChangeElsewhereSeesTheStoredList) {
    auto& s = *service;
    TestService other(s, {});
    const std::string aliceId = std::to_string(alice.id), bobId = std::to_string(bob.id);
    const json mine = {record("a1", "一"), record("a2", "二")};
    // A task Bob assigns to Alice under the given id.
    const auto assigned = [&](const std::string& id) {
        return json{{"id", id},
                    {"text", "给 Alice 的"},
                    {"completed", false},
                    {"assignee_id", alice.id},
                    {"assigner_id", bobId}};
    };
    const struct {
        std::string what;
        std::function<long()> run;
        // Binding alone does not change what Alice's GET answers, so that step sets seen to false.
        bool seen = true; // whether Alice's list reads differently afterwards
    } steps[] = {
        {"Alice changes a task on the other instance",
         [&] {
             return upload("todos", json{record("a1", "改"), record("a2", "二")}, alice).status;
         }},
        {"Alice adds a task on the other instance",
         [&] {
             return upload("todos", json{record("a1", "一"), record("a2", "二"), record("a3", "三")}, alice).status;
         }},
        {"Alice reorders her tasks on the other instance",
         [&] {
             return upload("todos", json{record("a2", "二"), record("a1", "一")}, alice).status;
         }},
        {"Bob binds Alice",
         [&] {
             auto code = s.post("/api/team/code", json::object(), bob.token).json["bindCode"].get<std::string>();
             return s.post("/api/team/bind", {{"phone", bob.phone}, {"code", code}}, alice.token).status;
         },
         false},
        {"Bob assigns a task to Alice",
         [&] {
             return upload("todos", json{assigned("b1")}, bob).status;
         }},
        {"Alice completes it",
         [&] {
             return s.post("/api/todos/b1/toggle", json::object(), alice.token).status;
         }},
        {"Bob assigns a task under one of Alice's ids",
         [&] {
             return upload("todos", json{assigned("b1"), assigned("a2")}, bob).status;
         }},
        {"Bob unbinds Alice",
         [&] {
             return s.del("/api/team/members/" + aliceId, bob.token).status;
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The second instance uploads Alice's list without a condition, so it remembers mine as
        // the list it left.
        auto r = upload("todos", mine, alice, std::nullopt, other.port());
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string left = r.header("etag");
        // With nothing changed meanwhile, the tag it left is still current and stays the same.
        r = upload("todos", mine, alice, left, other.port()); // nothing changed meanwhile
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("etag"), left);

        // The step runs through the main instance, the one the second instance does not know
        // about.
        ASSERT_EQ(step.run(), 200);
        EXPECT_EQ(tag("todos", alice) != left, step.seen);
        r = upload("todos", mine, alice, left, other.port());
        // An old If-Match is refused after a visible change and accepted when the step left the
        // list unchanged.
        EXPECT_EQ(r.status, step.seen ? 412 : 200) << r.body;

        // An unconditional upload of the remembered list must write it back in full, whatever the
        // step changed.
        r = upload("todos", mine, alice, std::nullopt, other.port());
        ASSERT_EQ(r.status, 200) << r.body;
        const auto here = s.get("/api/todos", alice.token);
        const auto there = other.get("/api/todos", alice.token);
        ASSERT_EQ(here.status, 200);
        EXPECT_EQ(there.body, here.body);
        // Both instances answer the same body and tag, and that tag equals the one in the upload's
        // answer.
        EXPECT_EQ(r.header("etag"), here.header("etag"));
        EXPECT_EQ(there.header("etag"), here.header("etag"));
        const json list = here.json;
        ASSERT_GE(list.size(), mine.size());
        // Alice's own two records come first and in her order; each further entry is a task
        // assigned by Bob.
        EXPECT_EQ(json(std::vector<json>(list.begin(), list.begin() + 2)), mine);
        for (std::size_t i = mine.size(); i < list.size(); ++i) EXPECT_EQ(list[i].value("assigner_id", ""), bobId);
    }
}

MIREVA_BACKENDS(ListRevisions);

} // namespace
} // namespace mireva::service::test
