// Live answers against the golden examples in contract/.
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <regex>

namespace mireva::service::test {
namespace {

using nlohmann::json;

// Checks the running service against the example JSON files in the contract folder, both for the
// answers it gives and for the requests it accepts. golden loads an example by name, and
// expectShape compares an answer with it by field names and JSON types rather than by values. Each
// TEST_P builds its own TestService from the backend parameter and makes HTTP calls in the order
// each flow needs: a code is sent before registering, a WeChat session is started before it is
// polled, and a download's ETag is read before a conditional upload.
json golden(const std::string& name) {
    // Account examples live in auth/; the others are named from the folder's root.
    const std::string root = MIREVA_CONTRACT_DIR;
    // The root path is tried first, so a name present both at the root and under auth/ loads the
    // root file.
    std::ifstream in(std::filesystem::exists(root + "/" + name) ? root + "/" + name : root + "/auth/" + name);
    // A missing file leaves the stream empty, and json::parse throws on empty input, which fails
    // the calling test.
    return json::parse(in);
}

// Same field names, same JSON types, recursively; null in the example admits a text too.
void expectShape(const json& actual, const json& example, const std::string& where = "") {
    // A null example checks no deeper, so a text in that place may hold anything.
    if (example.is_null()) {
        EXPECT_TRUE(actual.is_null() || actual.is_string()) << where;
        return;
    }
    // nlohmann's type_name gives "number" for integers, unsigned values and floats alike, so 1 and
    // 1.5 count as the same type here; an ASSERT in this void helper ends only the helper, not the
    // test.
    ASSERT_EQ(actual.type_name(), std::string(example.type_name())) << where;
    // Arrays and scalars are checked by type only; array elements are never compared.
    if (!example.is_object()) return;
    for (const auto& [key, value] : example.items()) {
        ASSERT_TRUE(actual.contains(key)) << where << "." << key;
        expectShape(actual[key], value, where + "." + key);
    }
    // Keys in the answer that the example lacks are reported separately with an "extra" prefix, so
    // the answer may not grow fields either.
    for (const auto& [key, value] : actual.items())
        EXPECT_TRUE(example.contains(key)) << "extra " << where << "." << key;
}

// Adds nothing to BackendTest; it gives the parameterised suite its name for MIREVA_BACKENDS.
class Contract : public BackendTest {};

TEST_P(Contract, AnswersMatchTheExamples) {
    TestService s(GetParam());
    // The code must be sent first, so that lastCode has one to supply to register.
    s.post("/api/auth/send-code", {{"phone", "13812345678"}});
    auto reg = s.post("/api/auth/register",
                      {{"phone", "13812345678"}, {"password", "abc123"}, {"code", s.lastCode("13812345678")}});
    expectShape(reg.json, golden("sign-in.json"), "register");
    expectShape(s.post("/api/auth/login", {{"phone", "13812345678"}, {"password", "abc123"}}).json,
                golden("sign-in.json"), "login");
    // The profile is read with the token from the register answer, which also shows that token
    // works.
    expectShape(s.get("/api/auth/profile", reg.json["token"]).json, golden("user-profile.json"), "profile");
    expectShape(s.post("/api/auth/login", {{"phone", "13812345678"}, {"password", "wrong1"}}).json,
                golden("error.json"), "error");

    // The URL answer supplies the sessionId that every later poll of this flow uses.
    auto start = s.get("/api/auth/login/wechat/url").json;
    expectShape(start, golden("wechat-url.json"), "wechat url");
    const std::string poll = "/api/auth/login/wechat/poll?sessionId=" + start["sessionId"].get<std::string>();
    expectShape(s.get(poll).json, golden("wechat-poll-pending.json"), "pending");
    // The dev confirm answers with a location header, and fetching that location completes the
    // sign-in before the next poll.
    s.get(s.get("/api/auth/wechat/dev/confirm?state=" + start["sessionId"].get<std::string>()).header("location"));
    expectShape(s.get(poll).json, golden("wechat-poll-success.json"), "success");
    // A second session is never confirmed; moving the test clock 180,000 ms (three minutes)
    // forward makes its poll answer the error example.
    const auto late = s.get("/api/auth/login/wechat/url").json["sessionId"].get<std::string>();
    s.clock().advance(180'000);
    expectShape(s.get("/api/auth/login/wechat/poll?sessionId=" + late).json, golden("wechat-poll-error.json"), "error");
}

// The request examples as the program sends them: each is accepted and does what it names, so a
// field spelled otherwise here or in the program fails a test. Values the service makes (codes)
// replace the example's; the example's members and types stay.
TEST_P(Contract, RequestsOfTheExamplesAreHeard) {
    TestService s(GetParam());
    // This phone's digits 4 to 7 are 1234, which the change-phone example's middleDigits is
    // checked against below.
    const auto alice = s.registerUser("13812341234");
    const auto bob = s.registerUser("13800000002");
    const auto bobId = s.get("/api/auth/profile", bob).json["id"];
    auto todos = golden("data/todos.json");
    // The example's assignee is replaced by Bob's real id so the task points at an account this
    // service holds.
    todos[0]["assignee_id"] = bobId;
    ASSERT_EQ(s.post("/api/todos/sync", todos, alice).status, 200);
    // Reads the first stored task again after each request, so every check sees the current state.
    const auto stored = [&] {
        return s.get("/api/todos", alice).json[0];
    };

    auto toggle = golden("requests/sms-toggle.json");
    toggle["enabled"] = false;
    ASSERT_EQ(s.post("/api/member/sms-toggle", toggle, alice).status, 200);
    EXPECT_EQ(stored()["sms_reminder"], false);

    auto schedule = golden("requests/schedule-sms.json");
    s.app().database().write([&](db::Transaction& tx) {
        // The account is given an SMS phone directly in the database before the schedule request
        // is sent.
        tx.execute("UPDATE users SET sms_phone = phone WHERE phone = ?", {std::string("13812341234")});
    });
    // The target is one hour (3,600,000 ms) after the test clock's now.
    schedule["targetTimestamp"] = s.clock().nowMs() + 3'600'000;
    ASSERT_EQ(s.post("/api/member/schedule-sms", schedule, alice).status, 200);
    // The stored reminder_offset is the target timestamp itself, and scheduling turns the reminder
    // back on after the toggle above turned it off.
    EXPECT_EQ(stored()["reminder_offset"], schedule["targetTimestamp"]);
    EXPECT_EQ(stored()["sms_reminder"], true);

    auto bind = golden("requests/team-bind.json");
    // This guards the example: it must name Bob's phone, or the bind below would aim at another
    // account.
    ASSERT_EQ(bind["phone"], "13800000002");
    // Only the code is replaced, with the one Bob's account issues; the example's other members
    // stay as written.
    bind["code"] = s.post("/api/team/code", json::object(), bob).json["bindCode"];
    ASSERT_EQ(s.post("/api/team/bind", bind, alice).status, 200);
    EXPECT_EQ(s.get("/api/team/members", alice).json.size(), 1u);

    auto change = golden("requests/change-phone.json");
    ASSERT_EQ(change["middleDigits"], "1234"); // digits 4-7 of the account's phone above
    // The code for the new phone is requested first, and lastCode then supplies it as newCode.
    ASSERT_EQ(s.post("/api/auth/send-new-phone-code", {{"newPhone", change["newPhone"]}}, alice).status, 200);
    change["newCode"] = s.lastCode(change["newPhone"]);
    auto changed = call(s.port(), "PUT", "/api/auth/change-phone", change, alice);
    ASSERT_EQ(changed.status, 200) << changed.body;
    // After the change, the profile's sms_phone is the example's new phone.
    EXPECT_EQ(s.get("/api/auth/profile", alice).json["sms_phone"], change["newPhone"]);
}

TEST_P(Contract, DataTeamAndStreamMatchTheExamples) {
    TestService s(GetParam());
    const auto alice = s.registerUser("13800000001");
    const auto bob = s.registerUser("13800000002");
    // Alice's nickname fills the member record that the team example is compared with.
    s.put("/api/auth/nickname", {{"nickname", "Alice"}}, alice);
    const auto bobId = s.get("/api/auth/profile", bob).json["id"];
    auto code = s.post("/api/team/code", json::object(), bob);
    expectShape(code.json, golden("team/code.json"), "code");
    expectShape(s.post("/api/team/bind", {{"phone", "13800000002"}, {"code", code.json["bindCode"]}}, alice).json,
                golden("success.json"), "bind");
    auto members = s.get("/api/team/members", alice).json;
    ASSERT_EQ(members.size(), 1u);
    expectShape(members[0], golden("team/member.json"), "member");

    // The stream is opened as Bob, with the token in the query string.
    EventStream stream(s.port(), "/api/stream/events?token=" + bob);
    auto hello = stream.next();
    ASSERT_TRUE(hello);
    // The first event must equal the connected example exactly, not only in shape.
    EXPECT_EQ(hello->data, golden("stream/connected.json"));

    // The example upload names Bob as assignee with id 2 and Alice as assigner "1".
    auto todos = golden("data/todos.json");
    // Bob is the second account registered, and the example expects his id to be 2.
    ASSERT_EQ(bobId, todos[0]["assignee_id"]);
    expectShape(s.post("/api/todos/sync", todos, alice).json, golden("success.json"), "todos/sync");
    // The download equals the upload value for value, not only in shape.
    EXPECT_EQ(s.get("/api/todos", alice).json, todos);
    // Alice's upload sends Bob two events in this order: SYNC_REQUIRED first, then TASK_ASSIGNED.
    auto sync = stream.next();
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->name, "SYNC_REQUIRED");
    EXPECT_EQ(sync->data, golden("stream/sync-required.json"));
    auto assigned = stream.next();
    ASSERT_TRUE(assigned);
    EXPECT_EQ(assigned->name, "TASK_ASSIGNED");
    EXPECT_EQ(assigned->data, golden("stream/task-assigned.json"));
    // Bob, not the uploader, toggles the task by the id in the path.
    expectShape(s.post("/api/todos/1767225600000/toggle", json::object(), bob).json, golden("success.json"), "toggle");

    auto notes = golden("data/notes.json");
    expectShape(s.post("/api/notes/sync", notes, bob).json, golden("success.json"), "notes/sync");
    EXPECT_EQ(s.get("/api/notes", bob).json, notes);
    // A token the service does not know gets the error example.
    expectShape(s.get("/api/todos", "invalid").json, golden("error.json"), "401");
}

// A list's revision: the ETag of the download and of an accepted upload, and the 412 answer.
TEST_P(Contract, RevisionsMatchTheExamples) {
    TestService s(GetParam());
    const auto token = s.registerUser("13800000001");
    // A strong tag: exactly 32 lowercase hex digits inside double quotes, with no W/ prefix.
    const std::regex strongTag("\"[0-9a-f]{32}\"");
    for (const std::string list : {"todos", "notes"}) {
        SCOPED_TRACE(list);
        const auto download = s.get("/api/" + list, token);
        EXPECT_TRUE(std::regex_match(download.header("etag"), strongTag)) << download.header("etag");
        const json upload = golden("data/" + list + ".json");
        // The download's tag in If-Match is current, so the upload is accepted and a new tag comes
        // back.
        auto accepted = call(s.port(), "POST", "/api/" + list + "/sync", upload, token, {},
                             {{"If-Match", download.header("etag")}});
        expectShape(accepted.json, golden("success.json"), list + "/sync");
        EXPECT_TRUE(std::regex_match(accepted.header("etag"), strongTag)) << accepted.header("etag");
        // The same old tag is now stale because the accepted upload changed the list, so the same
        // body is refused with 412 and the exact example body.
        auto refused = call(s.port(), "POST", "/api/" + list + "/sync", upload, token, {},
                            {{"If-Match", download.header("etag")}});
        EXPECT_EQ(refused.status, 412);
        EXPECT_EQ(refused.json, golden("data/precondition-failed.json"));
    }
}

// Instantiates the suite; GetParam() gives each test the backend its TestService is built on.
MIREVA_BACKENDS(Contract);

} // namespace
} // namespace mireva::service::test
