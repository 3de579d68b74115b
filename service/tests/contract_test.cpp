// Live answers against the golden examples in contract/.
#include "TestSupport.h"

#include <fstream>

namespace mireva::service::test {
namespace {

using nlohmann::json;

json golden(const std::string& name) {
    std::ifstream in(std::string(MIREVA_CONTRACT_DIR) + "/auth/" + name);
    return json::parse(in);
}

// Same field names, same JSON types, recursively; null in the example admits a text too.
void expectShape(const json& actual, const json& example, const std::string& where = "") {
    if (example.is_null()) {
        EXPECT_TRUE(actual.is_null() || actual.is_string()) << where;
        return;
    }
    ASSERT_EQ(actual.type_name(), std::string(example.type_name())) << where;
    if (!example.is_object()) return;
    for (const auto& [key, value] : example.items()) {
        ASSERT_TRUE(actual.contains(key)) << where << "." << key;
        expectShape(actual[key], value, where + "." + key);
    }
    for (const auto& [key, value] : actual.items()) EXPECT_TRUE(example.contains(key)) << "extra " << where << "." << key;
}

class Contract : public BackendTest {};

TEST_P(Contract, AnswersMatchTheExamples) {
    TestService s(GetParam());
    s.post("/api/auth/send-code", {{"phone", "13812345678"}});
    auto reg = s.post("/api/auth/register",
                      {{"phone", "13812345678"}, {"password", "abc123"}, {"code", s.lastCode("13812345678")}});
    expectShape(reg.json, golden("sign-in.json"), "register");
    expectShape(s.post("/api/auth/login", {{"phone", "13812345678"}, {"password", "abc123"}}).json,
                golden("sign-in.json"), "login");
    expectShape(s.get("/api/auth/profile", reg.json["token"]).json, golden("user-profile.json"), "profile");
    expectShape(s.post("/api/auth/login", {{"phone", "13812345678"}, {"password", "wrong1"}}).json,
                golden("error.json"), "error");

    auto start = s.get("/api/auth/login/wechat/url").json;
    expectShape(start, golden("wechat-url.json"), "wechat url");
    const std::string poll = "/api/auth/login/wechat/poll?sessionId=" + start["sessionId"].get<std::string>();
    expectShape(s.get(poll).json, golden("wechat-poll-pending.json"), "pending");
    s.get(s.get("/api/auth/wechat/dev/confirm?state=" + start["sessionId"].get<std::string>()).header("location"));
    expectShape(s.get(poll).json, golden("wechat-poll-success.json"), "success");
    expectShape(s.get(poll).json, golden("wechat-poll-error.json"), "error");
}

MIREVA_BACKENDS(Contract);

} // namespace
} // namespace mireva::service::test
