// The release list: the test feed, the hour-long cache in releases.json and
// the request with the real curl against a local stand-in for GitHub's API.
#include "update/release_list.h"

#include "platform/platform.h"
#include "update/release_addresses.h"
#include "update_fixture.h"

using namespace qor;
using namespace qor::update;
using namespace qor::testing;

namespace {

using Json = nlohmann::json;

// What the local server answers; it differs from kCachedList, so each test can tell whether the
// cache or the request supplied the list.
const Json kServerList = Json::parse(R"([{"tag_name":"v1.2.3","draft":false,"assets":[]}])");
const Json kCachedList = Json::parse(R"([{"tag_name":"cached"}])");

class ReleaseList : public ::testing::Test {
protected:
    // The cache lives under the data folder that the fixture points XDG_DATA_HOME at.
    fs::path cache_file() const { return home_ / "data" / "QOR Zarore" / "releases.json"; }
    void write_cache(std::string_view text) const { write_file(cache_file(), text); }
    // A cache fetched `age` seconds ago holding kCachedList.
    void write_cache_aged(long long age) const {
        // `at` is the time the cache claims to be fetched; subtracting `age` backdates it.
        auto at = static_cast<long long>(platform::unix_seconds_now()) - age;
        write_cache(Json{{"at", at}, {"releases", kCachedList}}.dump());
    }
    // The server's address with a time limit in seconds; FailedRequestsGiveNoneAndLeaveTheCache
    // passes 1.
    ReleaseEndpoint endpoint(int max_seconds = 10) const { return {server_.api(), max_seconds}; }

    TempDir home_;
    ScopedEnv data_{"XDG_DATA_HOME", (home_ / "data").string()};
    // The feed starts unset, so unless a test sets it, lists come from the cache or the server.
    ScopedEnv feed_{"QOR_UPDATE_FEED", std::nullopt};
    ListServer server_;
};

// "none" for no list, otherwise the compact JSON text.
std::string shown(const std::optional<Json>& list) { return list ? list->dump() : "none"; }

}  // namespace

TEST_F(ReleaseList, TestFeedIsReadInsteadOfCacheAndRequest) {
    write_cache_aged(10);
    server_.reply(200, kServerList.dump());
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::string expected;
    };
    // Whatever valid JSON the feed holds is answered as it is, even an object; an unreadable or
    // missing feed gives none, and the fresh cache is not used in its place.
    const Case cases[] = {
        {"a list", R"([{"tag_name":"v9.0.0"}])", R"([{"tag_name":"v9.0.0"}])"},
        {"an object rather than a list", R"({"message":"Not Found"})", R"({"message":"Not Found"})"},
        {"no such file, although a fresh cache is there", std::nullopt, "none"},
        {"text that is not JSON", "[{", "none"},
        {"bytes that are not UTF-8", "[\"\xff\"]", "none"},
        {"nested deeper than any list", std::string(200, '[') + std::string(200, ']'), "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.content) write_file(dir / "feed.json", *c.content);
        ScopedEnv feed("QOR_UPDATE_FEED", (dir / "feed.json").string());
        EXPECT_EQ(shown(fetch_releases(false, endpoint())), c.expected);
        // With or without `fresh`, the feed wins over cache and request alike.
        EXPECT_EQ(shown(fetch_releases(true, endpoint())), c.expected);
    }
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(shown(Json::parse(read_file(cache_file()))["releases"]), kCachedList.dump());
}

TEST_F(ReleaseList, FeedThatIsNotUtf8CountsAsUnset) {
    // A path that is not UTF-8 is ignored, so the list comes from the server instead.
    ScopedEnv feed("QOR_UPDATE_FEED", "/nowhere/\xff.json");
    server_.reply(200, kServerList.dump());
    EXPECT_EQ(shown(fetch_releases(false, endpoint())), kServerList.dump());
}

TEST_F(ReleaseList, FeedOfABlockingOrHugeFileGivesNone) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    // The quotes and brackets put this file four bytes over kMaxListBytes.
    std::string huge = "[\"" + std::string(kMaxListBytes, 'x') + "\"]";
    write_file(dir / "huge.json", huge);
    for (const char* name : {"pipe.json", "huge.json"}) {
        SCOPED_TRACE(name);
        ScopedEnv feed("QOR_UPDATE_FEED", (dir / name).string());
        // A pipe with no writer must give none rather than leave the read blocked.
        EXPECT_EQ(shown(fetch_releases(false, endpoint())), "none");
    }
}

TEST_F(ReleaseList, CacheAgeDecidesBetweenCacheAndRequest) {
    const long long now = static_cast<long long>(platform::unix_seconds_now());
    server_.reply(200, kServerList.dump());
    struct Case {
        const char* name;
        std::string cache;
        std::string expected;
    };
    const std::string cached = kCachedList.dump();
    const std::string fetched = kServerList.dump();
    // A cache counts as fresh for less than an hour (an hour old is fetched again) and also a
    // little into the future; a fresh cache without releases answers null. An `at` that is
    // fractional, negative, text or missing, or a cache that is not a JSON object, leads to a
    // request.
    const Case cases[] = {
        {"ten seconds old", R"({"at":)" + std::to_string(now - 10) + R"(,"releases":)" + cached + "}", cached},
        {"two seconds in the future", R"({"at":)" + std::to_string(now + 2) + R"(,"releases":)" + cached + "}", cached},
        {"fresh without releases", R"({"at":)" + std::to_string(now - 10) + "}", "null"},
        {"fresh with keys in another order", R"({"releases":)" + cached + R"(,"at":)" + std::to_string(now) + "}",
         cached},
        {"an hour old", R"({"at":)" + std::to_string(now - 3600) + R"(,"releases":)" + cached + "}", fetched},
        {"a fractional time", R"({"at":1700000000.5,"releases":)" + cached + "}", fetched},
        {"a negative time", R"({"at":-5,"releases":)" + cached + "}", fetched},
        {"a time as text", R"({"at":")" + std::to_string(now) + R"(","releases":)" + cached + "}", fetched},
        {"no time", R"({"releases":)" + cached + "}", fetched},
        {"not an object", cached, fetched},
        {"not JSON", "{\"at\":", fetched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_cache(c.cache);
        EXPECT_EQ(shown(fetch_releases(false, endpoint())), c.expected);
    }
}

TEST_F(ReleaseList, GoodAnswerIsCachedCompactWithTwoKeys) {
    // Whitespace and an integer written as a float: the cache holds the list as parsed.
    server_.reply(200, "[ {\"tag_name\": \"v1.2.3\", \"assets\": [ ], \"size\": 10} ]\n");
    const std::uint64_t before = platform::unix_seconds_now();
    auto list = fetch_releases(false, endpoint());
    const std::uint64_t after = platform::unix_seconds_now();
    ASSERT_TRUE(list);
    // The answer is stored as parsed: compact and with its keys in sorted order.
    EXPECT_EQ(list->dump(), R"([{"assets":[],"size":10,"tag_name":"v1.2.3"}])");

    const std::string cache = read_file(cache_file());
    const std::string prefix = "{\"at\":";
    ASSERT_TRUE(cache.starts_with(prefix)) << cache;
    // `at` sorts before `releases`, so the digits run from the prefix up to the first comma.
    const std::string at = cache.substr(prefix.size(), cache.find(',') - prefix.size());
    EXPECT_GE(std::stoull(at), before);
    EXPECT_LE(std::stoull(at), after);
    EXPECT_EQ(cache.substr(cache.find(',')), R"(,"releases":[{"assets":[],"size":10,"tag_name":"v1.2.3"}]})");

    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // One request for up to 30 releases of the repository, with the JSON media type and the
    // launcher's own user agent.
    EXPECT_EQ(requests[0]["path"], "/repos/" + std::string(repository()) + "/releases?per_page=30");
    EXPECT_EQ(requests[0]["headers"]["Accept"], "application/vnd.github+json");
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "QOR-Zarore-Launcher");
}

TEST_F(ReleaseList, FailedRequestsGiveNoneAndLeaveTheCache) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        double delay = 0;
    };
    // The delayed answer takes 30 s while the limit is 1 s, so the request must give up on time.
    const Case cases[] = {
        {"404", 404, R"({"message":"Not Found"})"},
        {"500", 500, "[]"},
        {"a body that is not JSON", 200, "<html>rate limited</html>"},
        {"an empty body", 200, ""},
        {"an answer far slower than the limit", 200, "[]", 30},
        {"nesting deeper than any list", 200, std::string(300, '[') + std::string(300, ']')},
    };
    // An `at` of 5 is long stale, so every case goes to the server.
    const std::string stale = R"({"at":5,"releases":[]})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_cache(stale);
        server_.reply(c.status, c.body, c.delay);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(shown(fetch_releases(false, endpoint(1))), "none");
        // kLateness allows for scheduling delay on top of the 1 s limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s + kLateness);
        // A failed request leaves the cache file byte for byte as it was.
        EXPECT_EQ(read_file(cache_file()), stale);
    }
}

TEST_F(ReleaseList, FreshCacheIsUsedWithoutARequest) {
    write_cache_aged(60);
    EXPECT_EQ(shown(fetch_releases(false, endpoint())), kCachedList.dump());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ReleaseList, StaleCacheIsRefreshed) {
    write_cache_aged(4000);
    server_.reply(200, kServerList.dump());
    EXPECT_EQ(shown(fetch_releases(false, endpoint())), kServerList.dump());
    EXPECT_EQ(server_.requests().size(), 1u);
    const Json cache = Json::parse(read_file(cache_file()));
    // The rewritten `at` is within five seconds of now.
    EXPECT_GE(cache["at"].get<std::uint64_t>() + 5, platform::unix_seconds_now());
    EXPECT_EQ(cache["releases"], kServerList);
    // Now fresh: the next check asks nobody.
    EXPECT_EQ(shown(fetch_releases(false, endpoint())), kServerList.dump());
    // The refreshed cache now answers the list, so the count of requests stays at one.
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ReleaseList, FreshSkipsTheCache) {
    write_cache_aged(10);
    server_.reply(200, kServerList.dump());
    EXPECT_EQ(shown(fetch_releases(true, endpoint())), kServerList.dump());
    // Without a network the cache is not used either.
    const std::string before = read_file(cache_file());
    // Nothing listens at this port, so the request fails, and `fresh` keeps the cache from being
    // used instead.
    EXPECT_EQ(shown(fetch_releases(true, ReleaseEndpoint{"http://127.0.0.1:9", 10})), "none");
    EXPECT_EQ(read_file(cache_file()), before);
}

TEST_F(ReleaseList, UnwritableCacheStillAnswersTheList) {
    // A folder at the file's path makes writing the cache fail, yet the fetched list is still
    // answered.
    fs::create_directories(cache_file());  // a folder where the file would go
    server_.reply(200, kServerList.dump());
    EXPECT_EQ(shown(fetch_releases(false, endpoint())), kServerList.dump());
}

TEST(ReleaseListJson, DepthLimit) {
    // Nesting exactly kMaxListDepth deep parses; one level more is refused.
    EXPECT_TRUE(parse_list_json(std::string(kMaxListDepth, '[') + std::string(kMaxListDepth, ']')));
    EXPECT_FALSE(parse_list_json(std::string(kMaxListDepth + 1, '[') + std::string(kMaxListDepth + 1, ']')));
    // Input that is unclosed and far too deep is refused as well.
    EXPECT_FALSE(parse_list_json(std::string(100000, '{')));
}

TEST(ReleaseListJson, FieldsOfTheWrongTypeReadAsDefaults) {
    const nlohmann::json release = nlohmann::json::parse(
        R"({"tag_name":5,"draft":"yes","body":"notes","size":-1,"prerelease":true,"big":18446744073709551615,"half":2.5})");
    // A field of the wrong type reads as its default: empty text, false or zero.
    EXPECT_EQ(text_field(release, "tag_name"), "");
    EXPECT_EQ(text_field(release, "body"), "notes");
    EXPECT_FALSE(flag_field(release, "draft"));
    EXPECT_TRUE(flag_field(release, "prerelease"));
    EXPECT_EQ(size_field(release, "size"), 0u);
    // A negative or fractional size reads as 0, while the largest unsigned 64-bit value is kept.
    EXPECT_EQ(size_field(release, "half"), 0u);
    EXPECT_EQ(size_field(release, "big"), 18446744073709551615u);
    // Reading a field of something that is not an object also gives empty text.
    EXPECT_EQ(text_field(nlohmann::json::array(), "body"), "");
}
