// pendulum-web's API on loopback: times with their offset.
#include "support/test_support.h"
#include "web/web_fixture.h"
#include "web_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace webtest;

namespace {

web::ModelOptions Options(const fs::path& dir) {
    web::ModelOptions o;
    o.Dir = dir;
    o.PollSeconds = 0.1;
    return o;
}

std::string Body(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

class ZoneFor {
public:
    explicit ZoneFor(const char* zone) {
        if (const char* tz = std::getenv("TZ"))
            previous_ = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneFor() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

} // namespace

TEST(WebTimes, CarryTheirUtcOffset) {
    const ZoneFor berlin("Europe/Berlin");
    const int64_t winter = *web::ParseIso("2025-02-03T07:04:09") + 300,
                  summer = *web::ParseIso("2025-07-01T12:00:00");
    EXPECT_EQ(web::Rfc3339(winter), "2025-02-03T07:04:09.300+01:00");
    EXPECT_EQ(web::Rfc3339(summer), "2025-07-01T12:00:00.000+02:00");
    struct Case {
        const char* Text;
        std::optional<int64_t> Stamp;
    };
    const std::vector<Case> cases = {
        {"2025-02-03T07:04:09.300+01:00", winter},
        {"2025-02-03T06:04:09.3Z", winter},
        {"2025-02-03T01:04:09.300-05:00", winter},
        {"2025-02-03T07:04:09.300 01:00", winter}, // a "+" not escaped in a query
        {"2025-02-03T07:04:09.300", winter},       // the wall clock as it is
        {"2025-07-01T10:00Z", summer},
        {"2025-07-01", *web::ParseIso("2025-07-01T00:00:00")},
        {"2025-02-03T07:04:09+1:00", std::nullopt},
        {"2025-02-30T07:04:09Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web::ParseTime(c.Text), c.Stamp) << c.Text;

    TempWorkDir tmp;
    WriteLog(tmp.Path() / "25-02-03_0704.log", web::NowMs(), 30, 1000);
    Running web(Options(tmp.Path()), false);
    const std::string state = Body(Get(web.Port(), "/api/state"));
    const std::regex rfc3339(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d")");
    for (const char* name : {"now", "first_record", "last_record", "time"}) {
        const size_t at = state.find(fmt::format("\"{}\":", name));
        ASSERT_NE(at, std::string::npos) << name << state;
        const size_t from = at + std::strlen(name) + 3;
        EXPECT_TRUE(std::regex_match(state.substr(from, state.find(',', from) - from), rfc3339))
            << name << state;
    }
}
