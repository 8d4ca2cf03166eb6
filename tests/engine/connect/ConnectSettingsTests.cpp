#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace connectsettingstests
{
dynamic_array<uint8_t> Write(QuarnConnectSettings& settings)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    settings.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

QuarnConnectSettings* Make()
{
    return static_cast<QuarnConnectSettings*>(QuarnConnectSettings::Produce(kMemManager, 0));
}

void Free(QuarnConnectSettings* settings)
{
    QUARN_DELETE(settings, kMemManager);
}

std::vector<uint8_t> Bytes(const dynamic_array<uint8_t>& b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

uint32_t Word(const dynamic_array<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(ConnectSettings, ConstructionResetAndOwner)
{
    QuarnConnectSettings* s = Make();
    EXPECT_TRUE(QuarnEngine::Connect::QuarnConnectClient::Get().ConnectSettingsExist());
    EXPECT_FALSE(s->m_Enabled);
    EXPECT_FALSE(s->m_TestMode);
    EXPECT_EQ(s->m_TestInitMode, 0);
    EXPECT_EQ(s->m_QuarnAdsSettings.m_EnabledPlatforms, 0xFFFFFFFFu);
    EXPECT_TRUE(s->m_QuarnAdsSettings.m_InitializeOnStartup);
    EXPECT_TRUE(s->m_QuarnAnalyticsSettings.m_InitializeOnStartup);
    EXPECT_FALSE(s->m_QuarnAnalyticsSettings.m_Enabled);
    ASSERT_EQ(s->m_SubSettings.size(), 5u);
    EXPECT_EQ(s->m_SubSettings[0], &s->m_CrashReportingSettings);
    EXPECT_EQ(s->m_SubSettings[4], &s->m_PerformanceReportingSettings);
    for (BaseConnectSettings* sub : s->m_SubSettings)
        EXPECT_EQ(sub->owner, s);

    s->m_Enabled = s->m_TestMode = true;
    s->m_TestInitMode = 2;
    s->m_TestEventUrl = "e";
    s->m_TestConfigUrl = "c";
    s->m_CrashReportingSettings.m_EventUrl = "crash";
    s->m_CrashReportingSettings.m_Enabled = true;
    s->m_QuarnAnalyticsSettings.m_TestEventUrl = "ae";
    s->m_QuarnAnalyticsSettings.m_InitializeOnStartup = false;
    s->m_QuarnAdsSettings.m_GameId = "game";
    s->m_QuarnAdsSettings.m_EnabledPlatforms = 3;
    s->m_QuarnPurchasingSettings.m_TestMode = true;
    s->m_PerformanceReportingSettings.m_Enabled = true;
    s->Reset();
    EXPECT_FALSE(s->m_Enabled);
    EXPECT_FALSE(s->m_TestMode);
    EXPECT_EQ(s->m_TestInitMode, 0);
    EXPECT_EQ(std::string(s->m_TestEventUrl.c_str()), "e");
    EXPECT_EQ(std::string(s->m_TestConfigUrl.c_str()), "c");
    EXPECT_EQ(std::string(s->m_CrashReportingSettings.m_EventUrl.c_str()), "crash");
    EXPECT_FALSE(s->m_CrashReportingSettings.m_Enabled);
    EXPECT_EQ(std::string(s->m_QuarnAnalyticsSettings.m_TestEventUrl.c_str()), "ae");
    EXPECT_TRUE(s->m_QuarnAnalyticsSettings.m_InitializeOnStartup);
    EXPECT_TRUE(s->m_QuarnAdsSettings.m_GameId.empty());
    EXPECT_EQ(s->m_QuarnAdsSettings.m_EnabledPlatforms, 0xFFFFFFFFu);
    EXPECT_FALSE(s->m_QuarnPurchasingSettings.m_TestMode);
    EXPECT_FALSE(s->m_PerformanceReportingSettings.m_Enabled);
    Free(s);
    EXPECT_FALSE(QuarnEngine::Connect::QuarnConnectClient::Get().ConnectSettingsExist());
}

TEST(ConnectSettings, BinaryLayoutRoundTripsInBothByteOrders)
{
    QuarnConnectSettings* s = Make();
    s->m_Enabled = true;
    s->m_TestEventUrl = "ev";
    s->m_TestInitMode = 7;
    s->m_CrashReportingSettings.m_Enabled = true;
    s->m_QuarnAnalyticsSettings.m_TestConfigUrl = "cfg";
    s->m_QuarnAdsSettings.m_EnabledPlatforms = 0x01020304u;
    s->m_QuarnAdsSettings.m_GameId = "g1";
    s->m_PerformanceReportingSettings.m_Enabled = true;
    dynamic_array<uint8_t> b = Write(*s);
    // Two bools and padding, two strings, the mode, the five blocks.
    ASSERT_EQ(b.size(), 4u + 8u + 4u + 4u + 8u + 4u + 16u + 16u + 4u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(Word(b, 4), 2u);
    EXPECT_EQ(b[8], 'e');
    EXPECT_EQ(Word(b, 12), 0u);
    EXPECT_EQ(Word(b, 16), 7u);
    EXPECT_EQ(Word(b, 20), 0u); // crash reporting URL
    EXPECT_EQ(b[24], 1);        // crash reporting enabled
    EXPECT_EQ(Word(b, 28), 0u); // purchasing
    EXPECT_EQ(b[32], 0);        // analytics enabled
    EXPECT_EQ(b[33], 1);        // analytics initialise on start-up
    EXPECT_EQ(Word(b, 36), 0u); // analytics test event URL
    EXPECT_EQ(Word(b, 40), 3u); // analytics test config URL
    EXPECT_EQ(b[48], 0);        // ads enabled
    EXPECT_EQ(Word(b, 52), 0x01020304u);
    EXPECT_EQ(Word(b, 56), 2u);
    EXPECT_EQ(b[64], 1); // performance reporting

    QuarnConnectSettings* plain = Make();
    {
        MemoryCacheReader cacher(b);
        BinaryReadTransfer read(0);
        read.GetCachedReader().InitRead(cacher, 0, b.size());
        plain->Transfer(read);
        read.GetCachedReader().End();
    }
    EXPECT_EQ(plain->m_TestInitMode, 7);
    EXPECT_EQ(std::string(plain->m_QuarnAdsSettings.m_GameId.c_str()), "g1");
    EXPECT_EQ(std::string(plain->m_QuarnAnalyticsSettings.m_TestConfigUrl.c_str()), "cfg");
    EXPECT_EQ(Bytes(Write(*plain)), Bytes(b));

    // The same file from a big-endian writer: every 32-bit word reversed.
    dynamic_array<uint8_t> other = b;
    for (size_t at : {size_t(4), size_t(12), size_t(16), size_t(20), size_t(28 + 8), size_t(40), size_t(52), size_t(56)})
        std::reverse(other.begin() + at, other.begin() + at + 4);
    QuarnConnectSettings* swapped = Make();
    {
        MemoryCacheReader cacher(other);
        SwappedBinaryReadTransfer read(kSwapEndianess);
        read.GetCachedReader().InitRead(cacher, 0, other.size());
        swapped->Transfer(read);
        read.GetCachedReader().End();
    }
    EXPECT_EQ(swapped->m_TestInitMode, 7);
    EXPECT_EQ(swapped->m_QuarnAdsSettings.m_EnabledPlatforms, 0x01020304u);
    EXPECT_EQ(std::string(swapped->m_TestEventUrl.c_str()), "ev");
    EXPECT_EQ(std::string(swapped->m_QuarnAdsSettings.m_GameId.c_str()), "g1");
    Free(swapped);
    Free(plain);
    Free(s);
}
} // namespace connectsettingstests
