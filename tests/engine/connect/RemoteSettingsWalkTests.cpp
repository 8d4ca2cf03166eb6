// The remote settings as a game reads them from a server's "prefs" section: every JSON kind, the
// integer and float edges, numbers written with fractions and exponents, each read through the
// four typed reads and HasKey. The reference is the read rule written here over the value as
// Python's json would hold it: an integer that fits 32 bits is an int setting, a number with a
// fraction or exponent a double one (an int read takes its whole part when it fits, else the
// default; a float read rounds, infinite past the float range), true/false and strings their
// kinds; null, objects, arrays and wider integers are no setting.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <gtest/gtest.h>
#include "engine/connect/RemoteSettingsStore.h"
#include "engine/json/JSONReadTransfer.h"
#include "tests/engine/connect/ConnectTestSupport.h"
#include "tests/engine/web/CloudTestSupport.h"

namespace remotesettingswalk_tests
{
using QuarnEngine::Connect::RemoteSettingsStore;

TEST(RemoteSettingsWalk, EveryKindAndEdgeReadsAsTheRuleSays)
{
    connecttest::InstallFakes();
    cloudtest::EnsureEnvironment();
    struct Row
    {
        const char* json; // the value's JSON text
        bool present;
        int32_t asInt;     // with default -77
        float asFloat;     // with default -0.5
        bool asBool;       // with default true
        const char* asString; // with default "d"
    } rows[] = {
        {"5", true, 5, 5.0f, true, "d"},
        {"-5", true, -5, -5.0f, true, "d"},
        {"0", true, 0, 0.0f, true, "d"},
        {"2147483647", true, 2147483647, 2147483648.0f, true, "d"},
        {"-2147483648", true, INT32_MIN, -2147483648.0f, true, "d"},
        {"2147483648", false, -77, -0.5f, true, "d"},  // wider than 32 bits signed: no setting
        {"4294967296", false, -77, -0.5f, true, "d"},
        {"-9223372036854775808", false, -77, -0.5f, true, "d"},
        {"2.5", true, 2, 2.5f, true, "d"},
        {"-2.5", true, -2, -2.5f, true, "d"},
        {"1e2", true, 100, 100.0f, true, "d"},
        {"2147483647.9", true, 2147483647, 2147483648.0f, true, "d"},
        {"-2147483648.9", true, INT32_MIN, -2147483648.0f, true, "d"},
        {"2147483648.0", true, -77, 2147483648.0f, true, "d"},
        {"1e10", true, -77, 1e10f, true, "d"},
        {"-1e10", true, -77, -1e10f, true, "d"},
        {"1e308", true, -77, HUGE_VALF, true, "d"},
        {"-1e308", true, -77, -HUGE_VALF, true, "d"},
        {"3.4e38", true, -77, 3.4e38f, true, "d"},
        {"1e-320", true, 0, 0.0f, true, "d"},
        {"-0.0", true, 0, -0.0f, true, "d"},
        {"true", true, -77, -0.5f, true, "d"},
        {"false", true, -77, -0.5f, false, "d"},
        {"\"7\"", true, -77, -0.5f, true, "7"},
        {"\"\"", true, -77, -0.5f, true, ""},
        {"null", false, -77, -0.5f, true, "d"},
        {"{}", false, -77, -0.5f, true, "d"},
        {"[1]", false, -77, -0.5f, true, "d"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.json);
        RemoteSettingsStore store;
        const std::string text = std::string("{\"prefs\":{\"k\":") + row.json + "}}";
        JSONReadTransfer reader(text.c_str(), 0, kMemTempAlloc, false);
        RemoteSettingsStore::OnPrefs(&store, "prefs", reader);
        EXPECT_EQ(store.HasKey("k"), row.present);
        EXPECT_EQ(store.GetInt("k", -77), row.asInt);
        const float f = store.GetFloat("k", -0.5f);
        EXPECT_EQ(f, row.asFloat);
        EXPECT_EQ(std::signbit(f), std::signbit(row.asFloat));
        EXPECT_EQ(store.GetBool("k", true), row.asBool);
        EXPECT_EQ(std::string(store.GetString("k", "d").c_str()), row.asString);
    }
}
} // namespace remotesettingswalk_tests
