// Tasks, notes and the release folder through HTTP, on SQLite and PostgreSQL.
#include "TestSupport.h"

#include <fstream>

namespace mireva::service::test {
namespace {

using nlohmann::json;

class Data : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // If the base SetUp skipped this backend, no service is built, and gtest does not run the
        // test body.
        if (IsSkipped()) return;
        service = std::make_unique<TestService>(GetParam());
        token = service->registerUser("13800000001");
        userId = service->get("/api/auth/profile", token).json["id"].get<std::int64_t>();
    }
    // A failed download is reported without ending the test, and its body is still returned for
    // the comparison that follows.
    json todos() {
        auto r = service->get("/api/todos", token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json;
    }
    std::unique_ptr<TestService> service;
    std::string token;
    std::int64_t userId = 0;
};

// Fields in extra are merged over the defaults by update, so task("3", "x", {{"completed", true}})
// gives completed true.
json task(const std::string& id, const std::string& text, json extra = json::object()) {
    json t = {{"id", id}, {"text", text}, {"completed", false}, {"createdAt", 1767225600000}};
    t.update(extra);
    return t;
}

TEST_P(Data, UploadReplacesTheOwnListExactly) {
    auto& s = *service;
    EXPECT_EQ(todos(), json::array());
    // Unknown fields travel unchanged.
    const json first = {task("1", std::string("买牛奶\0加糖", 16),
                             {{"priority", "high"}, {"tags", {"家"}}, {"futureField", {{"x", 1}}}}),
                        task("2", "写周报"), task("3", "订机票", {{"dueDate", "2026-01-05"}})};
    // The first text is built with an explicit length of 16 bytes (three 3-byte characters, the
    // NUL, two more), so the NUL and the text after it are sent; the equality below shows they
    // come back.
    ASSERT_EQ(s.post("/api/todos/sync", first, token).status, 200);
    EXPECT_EQ(todos(), first);

    // Added, replaced, removed, reordered.
    const json second = {task("4", "新任务"), task("3", "订机票（改）", {{"completed", true}}), task("1", "买牛奶")};
    ASSERT_EQ(s.post("/api/todos/sync", second, token).status, 200);
    // The download follows the new upload's order exactly: 4, 3, 1.
    EXPECT_EQ(todos(), second);

    // An empty array is a valid upload and clears the list.
    ASSERT_EQ(s.post("/api/todos/sync", json::array(), token).status, 200);
    EXPECT_EQ(todos(), json::array());
}

TEST_P(Data, NotesKeepTheirOrderAndFields) {
    auto& s = *service;
    // n2 comes before n1, so the equality below shows order is kept as sent, not sorted by id or
    // updatedAt.
    const json notes = {{{"id", "n2"}, {"title", "乙"}, {"content", "<p>二</p>"}, {"updatedAt", 2}},
                        {{"id", "n1"}, {"title", "甲"}, {"content", "<b>一</b>"}, {"updatedAt", 1}, {"pinned", true}}};
    ASSERT_EQ(s.post("/api/notes/sync", notes, token).status, 200);
    EXPECT_EQ(s.get("/api/notes", token).json, notes);
    const json fewer = {notes[1]};
    ASSERT_EQ(s.post("/api/notes/sync", fewer, token).status, 200);
    EXPECT_EQ(s.get("/api/notes", token).json, fewer);
    // Another user sees none of them.
    auto other = s.registerUser("13800000002");
    // Lists belong to the account: a new user sees neither list as changed by the first user.
    EXPECT_EQ(s.get("/api/notes", other).json, json::array());
    EXPECT_EQ(s.get("/api/todos", other).json, json::array());
}

// One refused upload: a label for failure output, the raw body, and the message the 400 answer
// must carry.
struct BadUpload {
    const char* name;
    std::string body;
    const char* message;
};

TEST_P(Data, BadUploadsChangeNothing) {
    auto& s = *service;
    const json stored = {task("1", "保留")};
    ASSERT_EQ(s.post("/api/todos/sync", stored, token).status, 200);
    ASSERT_EQ(s.post("/api/notes/sync", stored, token).status, 200);
    json many = json::array();
    // i runs from 0 to 100,000 inclusive, giving 100,001 records, one more than the limit in its
    // message.
    for (int i = 0; i <= 100'000; ++i) many.push_back({{"id", std::to_string(i)}});
    const BadUpload cases[] = {
        {"object", R"({"id":"1"})", "上传内容必须是由对象组成的数组"},
        {"not json", "[{", "上传内容必须是由对象组成的数组"},
        {"number element", R"([{"id":"1"},2])", "上传内容必须是由对象组成的数组"},
        {"no id", R"([{"text":"x"}])", "每条记录都必须有非空的文本 id"},
        {"empty id", R"([{"id":""}])", "每条记录都必须有非空的文本 id"},
        {"numeric id", R"([{"id":5}])", "每条记录都必须有非空的文本 id"},
        {"nul in id", R"([{"id":"a\u0000b"}])", "每条记录都必须有非空的文本 id"},
        {"too many", many.dump(), "一次最多上传 100000 条记录"},
    };
    // Every case is sent to both sync endpoints, so the two lists share the same checks and
    // messages.
    for (const auto& c : cases) {
        for (const char* path : {"/api/todos/sync", "/api/notes/sync"}) {
            // The body goes out as the raw string, so text that is not JSON reaches the service
            // unchanged.
            auto r = call(s.port(), "POST", path, std::nullopt, token, c.body);
            EXPECT_EQ(r.status, 400) << c.name << " " << path;
            EXPECT_EQ(r.json.value("message", ""), c.message) << c.name << " " << path;
        }
    }
    // Both lists still hold what was stored before any refused upload.
    EXPECT_EQ(todos(), stored);
    EXPECT_EQ(s.get("/api/notes", token).json, stored);
    // Without a valid token nothing is read or written.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{{"GET", "/api/todos"},
                                                                                       {"POST", "/api/todos/sync"},
                                                                                       {"GET", "/api/notes"},
                                                                                       {"POST", "/api/notes/sync"},
                                                                                       {"POST", "/api/todos/1/toggle"},
                                                                                       {"GET", "/api/team/members"},
                                                                                       {"POST", "/api/team/code"}}) {
        // Even a valid empty-array body gets 401 when the token is bad, for reads, uploads, the
        // toggle and the team calls.
        EXPECT_EQ(call(s.port(), method, path, std::nullopt, "bad", "[]").status, 401) << path;
    }
}

// An id given twice keeps its last record, where that record stands: a client that once sent a
// duplicate goes on syncing.
TEST_P(Data, AnIdGivenTwiceKeepsItsLastRecord) {
    // Each id keeps its last record at that record's position: a's last copy is third, c is fourth
    // and b's last copy is fifth, giving a, c, b.
    auto& s = *service;
    const json upload = {task("a", "旧"), task("b", "乙"), task("a", "新"), task("c", "丙"), task("b", "乙二")};
    const json kept = {task("a", "新"), task("c", "丙"), task("b", "乙二")};
    for (const char* list : {"todos", "notes"}) {
        SCOPED_TRACE(list);
        auto r = s.post(std::string("/api/") + list + "/sync", upload, token);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(s.get(std::string("/api/") + list, token).json, kept);
    }
}

// The stored form of an upload: each record as the service writes it out.
std::string storedForm(const std::string& upload) {
    std::string out = "[";
    // Each record is parsed and dumped compactly, and the comma is added only once out holds more
    // than "["; nlohmann's default object sorts keys, so key order and spacing in the upload do
    // not matter.
    for (const auto& record : json::parse(upload)) out += (out.size() > 1 ? "," : "") + record.dump();
    return out + "]";
}

struct FollowingUpload {
    const char* name;
    std::string first;
    std::string second;
    std::string kept; // the upload whose stored form the list holds after the second; empty: refused
};

// Records an upload repeats from the last one are recognised by their text: what is stored and
// answered after the second upload is exactly what a first upload of the same text leaves, for
// both lists.
TEST_P(Data, ARepeatedUploadStoresWhatAFreshOneDoes) {
    // b holds "]}" inside a string and c holds an escaped NUL, quote and brace, so record
    // boundaries cannot be found by scanning for those characters.
    auto& s = *service;
    const std::string a = R"({"id":"a","text":"甲","completed":false,"n":1.5})";
    const std::string b = R"({"id":"b","text":"乙","assigner_id":null,"tags":["x",{"y":"]}"}]})";
    const std::string c = R"({"id":"c","text":"丙\u0000\"}","completed":true})";
    // The last case has no kept value because its second upload holds a record without an id and
    // must be refused.
    const FollowingUpload cases[] = {
        {"one record changes", "[" + a + "," + b + "," + c + "]",
         "[" + a + "," + R"({"id":"b","text":"乙（改）"})" + "," + c + "]",
         "[" + a + "," + R"({"id":"b","text":"乙（改）"})" + "," + c + "]"},
        {"key order and spaces only", "[" + a + "," + b + "," + c + "]",
         "[ " + a + " ,\n" + R"({ "tags" : ["x",{"y":"]}"}], "assigner_id":null, "text":"乙", "id":"b" })" + "," + c +
             " ]\n",
         "[" + a + "," + b + "," + c + "]"},
        {"reordered and one removed", "[" + a + "," + b + "," + c + "]", "[" + c + "," + a + "]",
         "[" + c + "," + a + "]"},
        {"an id given twice", "[" + a + "," + b + "]", "[" + a + "," + b + "," + R"({"id":"a","text":"后"})" + "]",
         "[" + b + "," + R"({"id":"a","text":"后"})" + "]"},
        {"a known record and a bad one", "[" + a + "]", "[" + a + "," + R"({"text":"无 id"})" + "]", ""},
    };
    // After the user's first upload, the same second upload is also sent by a user whose list was
    // just emptied, and both results are compared.
    auto fresh = s.registerUser("13800000009");
    for (const std::string list : {"todos", "notes"}) {
        for (const auto& step : cases) {
            SCOPED_TRACE(list + ": " + step.name);
            const std::string path = "/api/" + list, sync = path + "/sync";
            // Each case begins by overwriting the list, so what earlier cases left behind does not
            // affect it.
            ASSERT_EQ(call(s.port(), "POST", sync, std::nullopt, token, step.first).status, 200);
            ASSERT_EQ(s.get(path, token).body, storedForm(step.first));
            const auto repeated = call(s.port(), "POST", sync, std::nullopt, token, step.second);
            ASSERT_EQ(s.post(sync, json::array(), fresh).status, 200);
            const auto first = call(s.port(), "POST", sync, std::nullopt, fresh, step.second);
            // Status, body and ETag of the repeated upload must match those of the first-time
            // upload byte for byte.
            EXPECT_EQ(repeated.status, first.status);
            EXPECT_EQ(repeated.body, first.body);
            EXPECT_EQ(repeated.header("etag"), first.header("etag"));
            const auto mine = s.get(path, token);
            // A refused repeat leaves the first upload's stored form in place.
            if (step.kept.empty()) {
                EXPECT_EQ(repeated.status, 400);
                EXPECT_EQ(mine.body, storedForm(step.first));
            } else {
                EXPECT_EQ(repeated.status, 200);
                EXPECT_EQ(mine.body, storedForm(step.kept));
                EXPECT_EQ(mine.body, s.get(path, fresh).body);
                // The download's tag must equal the tag the accepted upload answered with.
                EXPECT_EQ(mine.header("etag"), repeated.header("etag"));
            }
        }
    }
}

// Whole-list uploads may be far larger than other requests; both limits are settings.
TEST_P(Data, UploadLimits) {
    auto& s = *service;
    // 9 MiB: over the limit of other requests, well under that of list uploads. The record lacks
    // its id, so the answer shows the body was read and checked, not cut off (and nothing large
    // is stored).
    const json big = {{{"text", std::string(9 * 1024 * 1024, 'x')}}};
    for (const char* list : {"todos", "notes"}) {
        auto r = s.post(std::string("/api/") + list + "/sync", big, token);
        EXPECT_EQ(r.status, 400) << list;
        EXPECT_EQ(r.json.value("message", ""), "每条记录都必须有非空的文本 id") << list;
    }
    // The same 9 MiB in an ordinary request is over the general limit and gets 413.
    EXPECT_EQ(s.put("/api/auth/nickname", {{"nickname", std::string(9 * 1024 * 1024, 'x')}}, token).status, 413);

    // A service with limits of 3 records and 4096 bytes per upload, built on the same backend.
    Config c;
    c.uploadMaxRecords = 3;
    c.uploadMaxBytes = 4096;
    TestService limited(GetParam(), c);
    const auto user = limited.registerUser("13800000002");
    const json three = {task("1", "一"), task("2", "二"), task("3", "三")};
    json four = three;
    four.push_back(task("4", "四"));
    for (const char* list : {"todos", "notes"}) {
        SCOPED_TRACE(list);
        const auto path = std::string("/api/") + list + "/sync";
        EXPECT_EQ(limited.post(path, three, user).status, 200);
        auto r = limited.post(path, four, user);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.json.value("message", ""), "一次最多上传 3 条记录");
        // One record with 5000 bytes of text passes the record limit but goes over 4096 bytes, so
        // the answer is 413, not 400.
        EXPECT_EQ(limited.post(path, json{task("1", std::string(5000, 'x'))}, user).status, 413);
        // After both refusals, the list still holds the three-record upload.
        EXPECT_EQ(limited.get(std::string("/api/") + list, user).json, three);
    }
}

// A value inside `levels` nested arrays: [[[…1…]]].
std::string nestedArrays(std::size_t levels) {
    // nestedArrays(3) gives "[[[1]]]".
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

TEST_P(Data, DeeplyNestedBodiesAreRefusedBeforeUse) {
    auto& s = *service;
    const json stored = {task("1", "保留")};
    ASSERT_EQ(s.post("/api/todos/sync", stored, token).status, 200);
    // Gives the schedule-sms case a target one hour after the test clock.
    const std::string later = std::to_string(s.clock().nowMs() + 3'600'000);
    // Each body holds the nested value `outer` levels down; the rest of it is acceptable.
    struct Case {
        const char* method;
        const char* path;
        // outer counts the levels the surrounding text adds; for list uploads it is 2 (the array
        // and the object), so depth 64 puts 62 arrays inside them for a total of 64.
        std::size_t outer;
        std::string before, after;
    };
    const Case cases[] = {
        {"POST", "/api/todos/sync", 2, R"([{"id":"1","text":"保留","deep":)", "}]"},
        {"POST", "/api/notes/sync", 2, R"([{"id":"n","deep":)", "}]"},
        {"POST", "/api/auth/login", 1, R"({"deep":)", "}"},
        {"POST", "/api/auth/register", 1, R"({"deep":)", "}"},
        {"PUT", "/api/auth/nickname", 1, R"({"nickname":"小明","deep":)", "}"},
        {"PUT", "/api/auth/change-phone", 1, R"({"deep":)", "}"},
        {"POST", "/api/team/bind", 1, R"({"deep":)", "}"},
        {"POST", "/api/member/sms-toggle", 1, R"({"todoId":"1","enabled":false,"deep":)", "}"},
        {"POST", "/api/member/schedule-sms", 1, R"({"todoId":"1","targetTimestamp":)" + later + R"(,"deep":)", "}"},
    };
    for (const auto& c : cases) {
        // 64 is the deepest accepted, 65 is one past it, and 100,000 is far past it.
        for (const std::size_t depth : {std::size_t{64}, std::size_t{65}, std::size_t{100'000}}) {
            SCOPED_TRACE(std::string(c.path) + " at depth " + std::to_string(depth));
            auto r = call(s.port(), c.method, c.path, std::nullopt, token,
                          c.before + nestedArrays(depth - c.outer) + c.after);
            // At the accepted depth, the request may still fail for other reasons, but not with
            // the malformed-request message.
            if (depth <= 64) {
                EXPECT_NE(r.json.value("message", ""), "请求格式错误") << r.body;
            } else {
                EXPECT_EQ(r.status, 400) << r.body;
                EXPECT_EQ(r.json.value("message", ""), "请求格式错误") << r.body;
            }
        }
    }
    // Only the accepted depth was stored.
    auto list = todos();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["text"], "保留");
    EXPECT_TRUE(list[0]["deep"].is_array());
}

TEST_P(Data, TenThousandTasksRoundTrip) {
    auto& s = *service;
    json list = json::array();
    for (int i = 0; i < 10'000; ++i) list.push_back(task(std::to_string(i), "任务 " + std::to_string(i)));
    ASSERT_EQ(s.post("/api/todos/sync", list, token).status, 200);
    // Removing the first 5000 leaves ids 5000 to 9999, and the first of them, id 5000, gets new
    // text.
    list.erase(list.begin(), list.begin() + 5000);
    list[0]["text"] = "改过";
    ASSERT_EQ(s.post("/api/todos/sync", list, token).status, 200);
    EXPECT_EQ(todos(), list);
}

TEST_P(Data, ReleaseFolderIsServedReadOnly) {
    TempDir releases;
    std::filesystem::create_directories(releases.path() / "stable");
    std::ofstream(releases.path() / "stable" / "latest.json") << R"({"version":"1.2.0"})";
    std::ofstream(releases.path() / "pkg.bin") << "PKG";
    TempDir outside;
    std::ofstream(outside.path() / "secret.txt") << "secret";
    // The link inside the release folder points at a file outside it; serving it would put
    // "secret" in the body.
    std::filesystem::create_symlink(outside.path() / "secret.txt", releases.path() / "link.txt");
    Config c;
    c.releases = releases.path().string();
    TestService s(GetParam(), c);
    auto manifest = s.get("/updates/stable/latest.json");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.json["version"], "1.2.0");
    // A .json file is answered with the application/json content type.
    EXPECT_EQ(manifest.header("content-type"), "application/json");
    EXPECT_EQ(s.get("/updates/pkg.bin").body, "PKG");
    // Dot-dot paths, percent-encoded dots and slashes, the outward link, a directory and a missing
    // file each get 404.
    const std::string escapes[] = {
        "/updates/../TestSupport.h", "/updates/%2e%2e/%2e%2e/etc/passwd", "/updates/stable/..%2f..%2fetc%2fpasswd",
        "/updates/link.txt",         "/updates/%2Fetc%2Fpasswd",          "/updates/stable",
        "/updates/missing.json"};
    for (const auto& path : escapes) {
        auto r = s.get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
    }
    // The folder is read-only: a POST to a file that exists gets 405.
    EXPECT_EQ(call(s.port(), "POST", "/updates/pkg.bin", json::object()).status, 405);
}

MIREVA_BACKENDS(Data);

} // namespace
} // namespace mireva::service::test
