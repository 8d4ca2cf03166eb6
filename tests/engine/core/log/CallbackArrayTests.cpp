#include "LogTestSupport.h"
#include "engine/core/log/CallbackArray.h"

namespace
{
std::vector<std::string> g_Calls;

void Plain()
{
    g_Calls.push_back("plain");
}
void PlainB()
{
    g_Calls.push_back("plainB");
}
void WithData(void* userData)
{
    g_Calls.push_back(std::string("data:") + static_cast<const char*>(userData));
}
void PlainInt(int value)
{
    g_Calls.push_back("int:" + std::to_string(value));
}
void WithDataInt(void* userData, int value)
{
    g_Calls.push_back(std::string(static_cast<const char*>(userData)) + ":" + std::to_string(value));
}

CallbackArray* g_Array = nullptr;
void RegistersAnother()
{
    g_Calls.push_back("registers");
    g_Array->Register(&PlainB);
}
void UnregistersFirst()
{
    g_Calls.push_back("unregisters");
    g_Array->Unregister(&Plain);
}
} // namespace

class CallbackArrayTest : public LogTest
{
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        g_Calls.clear();
    }
};

TEST_F(CallbackArrayTest, The66thRegistrationIsRefusedWithItsMessage)
{
    CallbackArray array;
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(array.Register(&PlainInt, reinterpret_cast<void*>(intptr_t(i))));
    EXPECT_TRUE(console.Lines().empty());
    EXPECT_FALSE(array.Register(&Plain));
    EXPECT_EQ(array.GetCount(), 65u);
    std::vector<ConsoleLine> lines = console.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind("Callback registration failed. Increase kMaxCallback.\n", 0), 0u);
    for (uint32_t i = 0; i < 65; ++i)
        EXPECT_EQ(array.GetEntry(i).userData, reinterpret_cast<void*>(intptr_t(i)));
    array.Invoke<int>(7);
    EXPECT_EQ(g_Calls.size(), 65u);
}

TEST_F(CallbackArrayTest, UserDataIsPassedOnlyToUserDataEntries)
{
    CallbackArray array;
    char name[] = "x";
    array.Register(&PlainInt, name); // stored but not passed
    array.RegisterWithUserData(&WithDataInt, name);
    array.Invoke<int>(3);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"int:3", "x:3"}));
    EXPECT_FALSE(array.GetEntry(0).hasUserData);
    EXPECT_EQ(array.GetEntry(0).userData, name);
    EXPECT_TRUE(array.GetEntry(1).hasUserData);
}

TEST_F(CallbackArrayTest, UnregisterMatchesFunctionAndUserData)
{
    CallbackArray array;
    char a[] = "a", b[] = "b", c[] = "c";
    array.RegisterWithUserData(&WithData, a);
    array.RegisterWithUserData(&WithData, b);
    array.RegisterWithUserData(&WithData, c);
    array.Unregister(&WithData, static_cast<void*>(nullptr)); // right function, other user data
    EXPECT_EQ(array.GetCount(), 3u);
    array.Unregister(&WithData, b);
    EXPECT_EQ(array.GetCount(), 2u);
    array.Invoke();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"data:a", "data:c"}));
}

TEST_F(CallbackArrayTest, ChangesDuringInvokeFollowTheCount)
{
    CallbackArray array;
    g_Array = &array;
    array.Register(&RegistersAnother);
    array.Invoke();
    // The entry registered during the pass lands at the end and is called in it.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"registers", "plainB"}));

    CallbackArray second;
    g_Array = &second;
    g_Calls.clear();
    second.Register(&Plain);
    second.Register(&UnregistersFirst);
    second.Register(&PlainB);
    second.Register(&Plain); // a second entry of the same function
    second.Invoke();
    // Removing the earlier entry shifts the rest down: the entry after it is skipped.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"plain", "unregisters", "plain"}));
    EXPECT_EQ(second.GetCount(), 3u);
    g_Array = nullptr;
}

TEST(EngineCallbacks, HoldsSixtyOneEmptyArraysFromStaticInitialisation)
{
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    EXPECT_EQ(&callbacks, &EngineCallbacks::Get());
    for (int i = 0; i < kEngineCallbackCount; ++i)
    {
        if (i != kLogEntryCallbacks)
        {
            EXPECT_EQ(callbacks[i].GetCount(), 0u) << i;
        }
    }
    callbacks.At(kLoadedDataIntegrationCallbacks).Register(&PlainInt);
    g_Calls.clear();
    callbacks[kLoadedDataIntegrationCallbacks].Invoke<int>(1);
    callbacks[kLoadedDataIntegrationCallbacks].Unregister(&PlainInt);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"int:1"}));
}
