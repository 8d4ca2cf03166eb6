// The font rebuild relay: the engine's font event queues fonts; the check hands them to the
// rebuild routine at most once a second while enabled and active.
#include <gtest/gtest.h>
#include <vector>
#include "engine/scripting/api/NativeEntryPoints.h"
#include "framework/pools/FontRebuildRelay.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace fontrebuildrelaytests
{
using VelmoraRuntime::FontRebuildRelay;

std::vector<QuarnEngine::Font*>& Rebuilt()
{
    static std::vector<QuarnEngine::Font*> fonts;
    return fonts;
}
QuarnEngine::Font* gThrowOn = nullptr;

// Stands in for the UI's rebuild-for-font routine.
class FakeFontTracker : public managed::Object
{
    MANAGED_OBJECT(FakeFontTracker)
public:
    static void Rebuild(QuarnEngine::Font* font)
    {
        Rebuilt().push_back(font);
        if (font == gThrowOn)
            managed::RaiseException("System", "InvalidOperationException", "rebuild failed");
    }
};

const managed::Method* FakeRoutine()
{
    static managed::Class* klass = managed::ClassBuilder<FakeFontTracker>(
                                       *managed::GetOrCreateImage("FontRelayTests.dll"), "Tests", "FakeFontTracker")
                                       .Method("Rebuild", &FakeFontTracker::Rebuild)
                                       .Get();
    return managed::FindMethod(klass, "Rebuild", 1);
}

// The UI's font tracker as the relay finds it: by name in the UI assembly.
class FakeUIFontTracker : public managed::Object
{
    MANAGED_OBJECT(FakeUIFontTracker)
public:
    static void OnTextureRebuilt(QuarnEngine::Font* font) { Rebuilt().push_back(font); }
};
void RegisterFakeUI(managed::Image& image)
{
    managed::ClassBuilder<FakeUIFontTracker>(image, "QuarnEngine.UI", "FontRebuildTracker")
        .Method("OnTextureRebuilt", &FakeUIFontTracker::OnTextureRebuilt);
}
const bool gFakeUIRegistered = (managed::AddAssemblyRegistration("QuarnEngine.UI.dll", &RegisterFakeUI), true);

class FontRebuildRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        fwtest::Engine().time = 0.0f;
        relay = FontRebuildRelay::Instance();
        relay->SetRoutine(FakeRoutine());
        relay->enabled = true;
        relay->active = true;
        Rebuilt().clear();
        gThrowOn = nullptr;
    }
    void TearDown() override
    {
        // The singleton lives on: leave it drained and off for the next test.
        relay->active = true;
        fwtest::Engine().time += 100.0f;
        try
        {
            relay->Check();
        }
        catch (const managed::ManagedExceptionThrow&)
        {
        }
        relay->enabled = relay->active = false;
    }
    managed::Ref<QuarnEngine::Font> NewFont()
    {
        managed::Ref<QuarnEngine::Font> font = managed::New<QuarnEngine::Font>();
        font->m_CachedPtr = font.Get(); // a live native object behind it
        fonts.push_back(font);
        return font;
    }
    FontRebuildRelay* relay = nullptr;
    std::vector<managed::Ref<QuarnEngine::Font>> fonts;
};

TEST_F(FontRebuildRelayTest, EngineEventQueuesOnceAndCheckHandsOnOncePerSecond)
{
    EXPECT_TRUE(relay->Subscribed());
    auto a = NewFont(), b = NewFont();
    // The first check runs at once when more than a second has passed since start.
    fwtest::Engine().time = 1.5f;
    QuarnEngine::Font::InvokeTextureRebuilt_Internal(a.Get());
    QuarnEngine::Font::InvokeTextureRebuilt_Internal(a.Get());
    QuarnEngine::Font::InvokeTextureRebuilt_Internal(b.Get());
    EXPECT_EQ(relay->PendingCount(), 2u);
    relay->Check();
    EXPECT_EQ(Rebuilt(), (std::vector<QuarnEngine::Font*>{a.Get(), b.Get()}));
    EXPECT_EQ(relay->PendingCount(), 0u);
    // Within a second of the last run: kept pending.
    QuarnEngine::Font::InvokeTextureRebuilt_Internal(a.Get());
    fwtest::Engine().time = 2.5f;
    relay->Check();
    EXPECT_EQ(Rebuilt().size(), 2u);
    EXPECT_EQ(relay->PendingCount(), 1u);
    fwtest::Engine().time = 2.6f;
    relay->Check();
    EXPECT_EQ(Rebuilt().size(), 3u);
}

TEST_F(FontRebuildRelayTest, EnabledButNotActiveQueuesAndKeepsAndDisabledIgnores)
{
    auto a = NewFont();
    relay->active = false;
    fwtest::Engine().time = 50.0f;
    relay->FontRebuilt(a.Get());
    relay->Check();
    EXPECT_TRUE(Rebuilt().empty());
    EXPECT_EQ(relay->PendingCount(), 1u);
    relay->active = true;
    relay->Check();
    EXPECT_EQ(Rebuilt().size(), 1u);

    relay->enabled = false;
    relay->FontRebuilt(NewFont().Get());
    EXPECT_EQ(relay->PendingCount(), 0u);
    // A font whose native object is gone counts as null.
    relay->enabled = true;
    auto dead = NewFont();
    dead->m_CachedPtr = nullptr;
    relay->FontRebuilt(dead.Get());
    relay->FontRebuilt(nullptr);
    EXPECT_EQ(relay->PendingCount(), 0u);
}

TEST_F(FontRebuildRelayTest, RoutineExceptionLeavesTheLoopClearsThenIsRaised)
{
    auto a = NewFont(), b = NewFont();
    gThrowOn = a.Get();
    fwtest::Engine().time = 200.0f;
    relay->FontRebuilt(a.Get());
    relay->FontRebuilt(b.Get());
    EXPECT_EQ(fwtest::RaisedClass([&] { relay->Check(); }), "InvalidOperationException");
    EXPECT_EQ(Rebuilt(), (std::vector<QuarnEngine::Font*>{a.Get()}));
    EXPECT_EQ(relay->PendingCount(), 0u);
}

// A clock that restarted behind the last run (a new play session; the singleton lives on)
// does not hold fonts back until it passes the old time.
TEST_F(FontRebuildRelayTest, AClockBehindTheLastRunHandsOnAtOnce)
{
    auto a = NewFont(), b = NewFont();
    fwtest::Engine().time = 500.0f;
    relay->FontRebuilt(a.Get());
    relay->Check();
    ASSERT_EQ(Rebuilt().size(), 1u);
    fwtest::Engine().time = 0.25f;
    relay->FontRebuilt(b.Get());
    relay->Check();
    EXPECT_EQ(Rebuilt(), (std::vector<QuarnEngine::Font*>{a.Get(), b.Get()}));
    // Once a second on the new clock again.
    relay->FontRebuilt(a.Get());
    fwtest::Engine().time = 1.0f;
    relay->Check();
    EXPECT_EQ(relay->PendingCount(), 1u);
}

TEST_F(FontRebuildRelayTest, FindsTheUIRoutineByName)
{
    ASSERT_TRUE(gFakeUIRegistered);
    managed::Ref<FontRebuildRelay> own = managed::New<FontRebuildRelay>();
    ASSERT_TRUE(own->HasRoutine());
    own->enabled = own->active = true;
    auto a = NewFont();
    own->FontRebuilt(a.Get());
    fwtest::Engine().time = 300.0f;
    own->Check();
    EXPECT_EQ(Rebuilt(), (std::vector<QuarnEngine::Font*>{a.Get()}));
}

TEST_F(FontRebuildRelayTest, RegisterIgnoresNullAndDuplicates)
{
    auto a = NewFont();
    size_t before = relay->RegisteredCount();
    relay->Register(a.Get());
    relay->Register(a.Get());
    relay->Register(nullptr);
    EXPECT_EQ(relay->RegisteredCount(), before + 1);
    relay->Unregister(a.Get());
    EXPECT_EQ(relay->RegisteredCount(), before);
}
} // namespace fontrebuildrelaytests
