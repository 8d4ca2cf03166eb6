// An audio source's analysis reads, custom curves and out-parameter reads as scripts call them:
// the members reach the "QuarnEngine.AudioSource::..." internal calls (stand-ins registered under
// those names record what they get) and hand their answers back.
#include <string>
#include "engine/audio/SoundManager.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/bind/ChildRun.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaaudiosourcewrappertests
{
struct Recorded
{
    int32_t channel = -1;
    int32_t window = -1;
    int32_t curveType = -1;
    managed::Object* curve = nullptr;
};
Recorded& R()
{
    static Recorded r;
    return r;
}
// The output read writes 0.5, 1.5, ... into the samples; the spectrum read i * window.
void OutputData(managed::Object*, managed::Array* samples, int32_t channel)
{
    R().channel = channel;
    for (uint64_t i = 0; samples != nullptr && i < samples->GetLength(); ++i)
        samples->Data<float>()[i] = float(i) + 0.5f;
}
void SpectrumData(managed::Object*, managed::Array* samples, int32_t channel, int32_t window)
{
    R().channel = channel;
    R().window = window;
    for (uint64_t i = 0; samples != nullptr && i < samples->GetLength(); ++i)
        samples->Data<float>()[i] = float(i) * float(window);
}
bool SpatializerFloat(managed::Object*, int32_t index, float* value)
{
    if (index != 2)
        return false;
    *value = 0.25f;
    return true;
}
bool AmbisonicFloat(managed::Object*, int32_t index, float* value)
{
    *value = float(index) * 2.0f;
    return true;
}
void SetCurve(managed::Object*, int32_t type, managed::Object* curve)
{
    R().curveType = type;
    R().curve = curve;
}
managed::Object* GetCurve(managed::Object*, int32_t type)
{
    return type == R().curveType ? R().curve : nullptr;
}

class AudioSourceWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.AudioSource::GetOutputDataHelper", &OutputData);
        RegisterTypedInternalCall("QuarnEngine.AudioSource::GetSpectrumDataHelper", &SpectrumData);
        RegisterTypedInternalCall("QuarnEngine.AudioSource::GetSpatializerFloat", &SpatializerFloat);
        RegisterTypedInternalCall("QuarnEngine.AudioSource::GetAmbisonicDecoderFloat", &AmbisonicFloat);
        RegisterTypedInternalCall("QuarnEngine.AudioSource::SetCustomCurve", &SetCurve);
        RegisterTypedInternalCall("QuarnEngine.AudioSource::GetCustomCurve", &GetCurve);
        if (QuarnEngine::AudioSource::StaticClass() == nullptr)
            QuarnEngine::RegisterAudioScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
        R() = Recorded();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        source = managed::New<QuarnEngine::AudioSource>();
        source->m_CachedPtr = &m_Native; // a live native object: engine objects without one read as nil
        VelmoraLua::LuaBind::PushObject(L, source.Get());
        lua_setglobal(L, "source");
    }
    void TearDown() override
    {
        source = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::AudioSource> source;
    int m_Native = 0;
};
} // namespace luaaudiosourcewrappertests

using luaaudiosourcewrappertests::AudioSourceWrapperTest;

// An analysis read's sample count from a script: a huge one (an array of gigabytes, on the
// engine's fatal out-of-memory path) is refused naming the member; the lengths real reads use
// answer an array of that length. Each row in a process of its own held to 1 GiB more.
TEST_F(AudioSourceWrapperTest, AHugeSampleCountIsRefusedNamingTheMember)
{
    struct Case
    {
        const char* call;
        const char* answer; // the member named in the error, or the length answered
    };
    const Case cases[] = {
        {"source:GetOutputData(2147483647, 0)", "AudioSource.GetOutputData"},
        {"source:GetOutputData(1073741824, 0)", "AudioSource.GetOutputData"},
        {"source:GetOutputData(268435456, 1)", "AudioSource.GetOutputData"},
        {"source:GetOutputData(100000000, 0)", "AudioSource.GetOutputData"},
        {"source:GetSpectrumData(2147483647, 0, 3)", "AudioSource.GetSpectrumData"},
        {"source:GetSpectrumData(268435456, 0, 3)", "AudioSource.GetSpectrumData"},
        {"source:GetSpectrumData(100000000, 0, 3)", "AudioSource.GetSpectrumData"},
        {"source:GetOutputData(16777217, 0)", "AudioSource.GetOutputData"},
        {"source:GetOutputData(1024, 0)", "1024"},
        {"source:GetSpectrumData(8192, 0, 3)", "8192"},
        {"source:GetOutputData(16777216, 0)", "16777216"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        const std::string chunk = std::string("local ok, e = pcall(function() return ") + c.call +
                                  ".Length end) tell(tostring(e))";
        const std::string last = luabindchild::LastToldInChild(L, chunk);
        if (std::string(c.answer).find('.') == std::string::npos)
        {
            EXPECT_EQ(last, c.answer);
        }
        else
        {
            EXPECT_NE(last.find(std::string(c.answer) + " numSamples"), std::string::npos) << last;
        }
    }
}

TEST_F(AudioSourceWrapperTest, AnalysisReadsAnswerArraysOfTheAskedLength)
{
    namespace d = luaaudiosourcewrappertests;
    EXPECT_EQ(Eval("local s = source:GetOutputData(4, 1) return s.Length .. ' ' .. s[0] .. ' ' .. s[3]"), "4 0.5 3.5");
    EXPECT_EQ(d::R().channel, 1);
    EXPECT_EQ(Eval("local s = source:GetSpectrumData(8, 0, 3) return s.Length .. ' ' .. s[7]"), "8 21");
    EXPECT_EQ(d::R().window, 3);
    EXPECT_EQ(Eval("return source:GetOutputData(0, 0).Length"), "0");
    EXPECT_EQ(Eval("return (pcall(function() return source:GetOutputData(-1, 0) end))"), "false");
}

TEST_F(AudioSourceWrapperTest, OutParameterReadsAndCustomCurves)
{
    namespace d = luaaudiosourcewrappertests;
    EXPECT_EQ(Eval("local ok, v = source:GetSpatializerFloat(2, nil) return tostring(ok) .. ' ' .. v"), "true 0.25");
    EXPECT_EQ(Eval("local ok = source:GetSpatializerFloat(5, nil) return ok"), "false");
    EXPECT_EQ(Eval("local ok, v = source:GetAmbisonicDecoderFloat(3, nil) return v"), "6");
    EXPECT_EQ(Eval("source:SetCustomCurve(1, nil) return source:GetCustomCurve(1) == nil"), "true");
    EXPECT_EQ(d::R().curveType, 1);
    EXPECT_EQ(d::R().curve, nullptr);
}

// Scripts set the decode budgets of clips decoded whole on load: the application's own and the
// downloads'; 0 restores a default and a negative budget is a Lua error naming the property.
TEST_F(AudioSourceWrapperTest, ScriptsSetTheDecodeBudgetsOfClips)
{
    RegisterAudioClipScriptingCalls();
    EXPECT_EQ(Eval("return tostring(QuarnEngine.AudioSettings.downloadDecodeBudget)"),
              std::to_string(SoundManager::kDefaultDownloadDecodeBudget));
    EXPECT_EQ(Eval("QuarnEngine.AudioSettings.downloadDecodeBudget = 300000000 "
                   "return tostring(QuarnEngine.AudioSettings.downloadDecodeBudget)"),
              "300000000");
    EXPECT_EQ(SoundManager::GetDecodeBudget(true), size_t(300000000));
    EXPECT_EQ(SoundManager::GetDecodeBudget(false), SoundManager::kDefaultClipDecodeBudget);
    EXPECT_EQ(Eval("QuarnEngine.AudioSettings.clipDecodeBudget = 1048576 return 1"), "1");
    EXPECT_EQ(SoundManager::GetDecodeBudget(false), size_t(1048576));
    EXPECT_EQ(SoundManager::GetDecodeBudget(true), size_t(300000000));
    const std::string refused =
        Eval("local ok, e = pcall(function() QuarnEngine.AudioSettings.clipDecodeBudget = -1 end) return tostring(e)");
    EXPECT_NE(refused.find("AudioSettings.clipDecodeBudget must not be negative"), std::string::npos) << refused;
    EXPECT_EQ(SoundManager::GetDecodeBudget(false), size_t(1048576));
    EXPECT_EQ(Eval("QuarnEngine.AudioSettings.clipDecodeBudget = 0 QuarnEngine.AudioSettings.downloadDecodeBudget = 0 "
                   "return 1"),
              "1");
    EXPECT_EQ(SoundManager::GetDecodeBudget(false), SoundManager::kDefaultClipDecodeBudget);
    EXPECT_EQ(SoundManager::GetDecodeBudget(true), SoundManager::kDefaultDownloadDecodeBudget);
}
