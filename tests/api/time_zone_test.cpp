/*
 * Checks that settle_time_zone names the system zone in TZ when TZ is unset, leaves a TZ that is
 * set alone, and in neither case changes local times. Each test takes a snapshot of local times,
 * makes the call and compares a second snapshot. TZ belongs to the whole process, so a guard
 * restores it afterwards.
 */
#include "api/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vesk::api {
namespace {

// Puts TZ back as it was when the test ends.
class KeepTz {
  public:
    // Copies the text, since a later setenv can invalidate getenv's pointer. An empty `old_` means
    // TZ was unset, which differs from set to "".
    KeepTz() {
        if (const char* tz = std::getenv("TZ")) old_ = tz;
    }
    ~KeepTz() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    KeepTz(const KeepTz&) = delete;
    KeepTz& operator=(const KeepTz&) = delete;

  private:
    std::optional<std::string> old_;
};

// Local times of a winter and a summer instant, and mktime's way back from a local date.
struct LocalTimes {
    std::tm winter{};
    std::tm summer{};
    std::time_t back = 0;
    bool operator==(const LocalTimes& o) const {
        const auto same = [](const std::tm& a, const std::tm& b) {
            return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
                   a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_isdst == b.tm_isdst &&
                   a.tm_gmtoff == b.tm_gmtoff;
        };
        return same(winter, o.winter) && same(summer, o.summer) && back == o.back;
    }
};

// Reads the zone the C library currently holds, so call tzset after changing TZ.
LocalTimes local_times() {
    LocalTimes t;
    const std::time_t jan = 1767225600;  // 2026-01-01 00:00 UTC
    const std::time_t jul = 1782864000;  // 2026-07-01 00:00 UTC
    localtime_r(&jan, &t.winter);
    localtime_r(&jul, &t.summer);
    std::tm date{};
    date.tm_year = 126;
    date.tm_mon = 6;
    date.tm_mday = 14;
    date.tm_hour = 12;
    // Lets mktime work out daylight saving for 14 July 2026; 0 would force standard time.
    date.tm_isdst = -1;
    t.back = std::mktime(&date);
    return t;
}

TEST(TimeZone, UnsetTzNamesTheSystemZoneOnceAndLocalTimesStayTheSame) {
    const KeepTz keep;
    ::unsetenv("TZ");
    ::tzset();
    const LocalTimes before = local_times();

    EXPECT_TRUE(settle_time_zone());
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(local_times(), before);
}

TEST(TimeZone, ATzAlreadySetIsLeftAlone) {
    const KeepTz keep;
    // The empty string is here because it counts as set.
    for (const char* tz : {"", "UTC", "Europe/Berlin", ":/etc/localtime"}) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        const LocalTimes before = local_times();
        EXPECT_FALSE(settle_time_zone()) << tz;
        EXPECT_STREQ(std::getenv("TZ"), tz);
        EXPECT_EQ(local_times(), before) << tz;
    }
}

}  // namespace
}  // namespace vesk::api
