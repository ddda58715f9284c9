// Day strings and local midnights depend on TZ. ctest sets it; this makes a direct run of
// the test binary agree.

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

class BerlinTimeZone : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new BerlinTimeZone);

} // namespace
