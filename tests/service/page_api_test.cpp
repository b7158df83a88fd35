// The page's API over the lighting side, in process: what a route answers
// when the profile store fails under it, and the bound on the profile list.
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "service/page/Api.h"
#include "tests/service/LightingFixture.h"

namespace kx::service::http {
namespace {

using Json = nlohmann::ordered_json;

// Sends page routes to the API object on top of the lighting rig and checks the response that
// comes back. The tests share one helper, which hands over a route, lets the rig's pending work
// finish and returns the answer. The store and log they prepare and inspect are the inherited
// rig's own. The rig is built first, then the lights, then the API, which is given both.
class PageApi : public ::testing::Test, protected test::CLighting {
protected:
    // Runs at once, as the library thread would.
    CLights lights{*boards, "/nonexistent/kxillum/lights-off.json"};
    CApi api{*boards, *profileLoads, lights, [](std::function<void()> work) { work(); }};

    Response Ask(Route::Kind kind, const std::string& profile = {}) {
        Route route;
        route.kind = kind;
        route.profile = profile;
        std::optional<Response> answer;
        api.Handle(route, [&](Response r) {
            EXPECT_FALSE(answer) << "one answer a request";
            answer = std::move(r);
        });
        // The callback refers to locals of this call, so work still pending has to run before the
        // return.
        RunUntilIdle();
        EXPECT_TRUE(answer) << "every request is answered";
        // Without an answer, a default response lets the test fail by its checks, not by an
        // exception here.
        return answer.value_or(Response{});
    }
};

TEST_F(PageApi, ARouteThatThrowsAnswers500WithAJsonErrorAndTheNextIsServed) {
    // A thrown int carries no what(), so the third message ends without a colon and detail.
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(std::bad_alloc()), "the service failed: std::bad_alloc"},
        {std::make_exception_ptr(std::runtime_error("store gone")), "the service failed: store gone"},
        {std::make_exception_ptr(7), "the service failed"},
    };
    profiles.files["evening"] = "{}";
    for (const auto& [thrown, said] : cases) {
        for (const Route::Kind kind : {Route::Kind::Profiles, Route::Kind::SaveProfile, Route::Kind::LoadProfile,
                                        Route::Kind::DeleteProfile}) {
            profiles.throws = thrown;
            const Response failed = Ask(kind, "evening");
            EXPECT_EQ(failed.status, 500u) << said;
            EXPECT_EQ(failed.contentType, "application/json");
            const Json body = Json::parse(failed.body, nullptr, false);
            ASSERT_TRUE(body.is_object()) << failed.body;
            EXPECT_EQ(body.value("error", ""), said);

            profiles.throws = nullptr;
            // Still listing "evening" after a failed delete shows that the failure left the store
            // as it was.
            const Response listed = Ask(Route::Kind::Profiles);
            EXPECT_EQ(listed.status, 200u);
            EXPECT_EQ(listed.body, R"({"profiles":["evening"],"default":null})");
        }
    }
}

TEST_F(PageApi, TheProfileListHasTheSameBoundAsTheSdks) {
    const size_t total = CProfileLoads::kMaxListedProfiles + 5;
    // Starting at 100000 keeps the numbers equally long, so text order is number order; p10 would
    // sort before p2.
    for (size_t i = 0; i < total; ++i) profiles.files["p" + std::to_string(100000 + i)] = "{}";
    const Response listed = Ask(Route::Kind::Profiles);
    ASSERT_EQ(listed.status, 200u);
    const Json names = Json::parse(listed.body).at("profiles");
    ASSERT_EQ(names.size(), CProfileLoads::kMaxListedProfiles);
    EXPECT_EQ(names.front(), "p100000");
    EXPECT_EQ(names.back(), "p" + std::to_string(100000 + CProfileLoads::kMaxListedProfiles - 1));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("5 more are left out"), std::string::npos) << log.lines[0];
}

}  // namespace
}  // namespace kx::service::http
