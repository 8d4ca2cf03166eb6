#include <gtest/gtest.h>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/AttributeHelperEngine.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Reflection.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace enginerecordstests
{
using managed::Ref;

struct BundleNatives
{
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static QuarnEngine::Object* LoadFromFile(managed::String* path, uint32_t crc, uint64_t offset)
    {
        Calls().push_back("file:" + apitest::Utf8(path) + ":" + std::to_string(crc) + ":" + std::to_string(offset));
        return nullptr;
    }
    static managed::Object* LoadFromFileAsync(managed::String* path, uint32_t crc, uint64_t offset)
    {
        Calls().push_back("async:" + apitest::Utf8(path) + ":" + std::to_string(crc) + ":" + std::to_string(offset));
        return nullptr;
    }
    static QuarnEngine::Object* LoadFromMemory(managed::Array* bytes, uint32_t crc)
    {
        Calls().push_back("memory:" + std::to_string(bytes ? bytes->GetLength() : 0) + ":" + std::to_string(crc));
        return nullptr;
    }
    static QuarnEngine::Object* LoadAsset(QuarnEngine::AssetBundle*, managed::String* name, managed::TypeObject*)
    {
        Calls().push_back("asset:" + apitest::Utf8(name));
        return nullptr;
    }
    static managed::Object* LoadAssetAsync(QuarnEngine::AssetBundle*, managed::String* name, managed::TypeObject*)
    {
        Calls().push_back("assetAsync:" + apitest::Utf8(name));
        return nullptr;
    }
    static QuarnEngine::Object* ResourcesLoad(managed::String* path, managed::TypeObject* type)
    {
        Calls().push_back("resources:" + apitest::Utf8(path) + ":" + (type ? type->GetTypeClass()->name : "null"));
        return nullptr;
    }
};

class EngineRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        static bool once = []
        {
            managed::RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromFile", &BundleNatives::LoadFromFile);
            managed::RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromFileAsync",
                                               &BundleNatives::LoadFromFileAsync);
            managed::RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromMemory",
                                               &BundleNatives::LoadFromMemory);
            managed::RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadAsset_Internal",
                                               &BundleNatives::LoadAsset);
            managed::RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadAssetAsync_Internal",
                                               &BundleNatives::LoadAssetAsync);
            managed::RegisterTypedInternalCall("QuarnEngine.Resources::Load", &BundleNatives::ResourcesLoad);
            return true;
        }();
        (void)once;
        BundleNatives::Calls().clear();
    }
};

TEST_F(EngineRecords, RangesResolutionsAndTheClock)
{
    struct Case
    {
        int32_t start, length, end;
    };
    for (Case c : {Case{5, 3, 8}, Case{5, -3, 2}, Case{2147483647, 1, -2147483647 - 1}})
    {
        QuarnEngine::IntRange range{c.start, c.length};
        EXPECT_EQ(range.get_end(), c.end) << c.start << "+" << c.length;
    }
    QuarnEngine::Resolution r{1920, 1080, 60};
    EXPECT_EQ(apitest::Utf8(r.ToString().Get()), "1920x1080, 60 Hz");
    managed::DateTime epoch = QuarnEngine::EngineClock::Epoch();
    EXPECT_EQ(epoch.get_Ticks(), managed::DateTime::kUnixEpochTicks);
    EXPECT_EQ(epoch.get_Kind(), managed::kDateTimeKindUtc);
    EXPECT_GT(QuarnEngine::EngineClock::get_now().get_Ticks(), epoch.get_Ticks());
}

TEST_F(EngineRecords, AttributesKeepTheirValuesAndDefaults)
{
    Ref<QuarnEngine::ContextMenu> item = managed::New<QuarnEngine::ContextMenu>(managed::String::NewUTF8("Do").Get());
    EXPECT_EQ(item->priority, 1000000);
    EXPECT_FALSE(item->validate);
    Ref<QuarnEngine::ContextMenu> checked =
        managed::New<QuarnEngine::ContextMenu>(managed::String::NewUTF8("Do").Get(), true);
    EXPECT_TRUE(checked->validate);
    EXPECT_EQ(checked->priority, 1000000);
    // Through the registered constructors, as reflection makes attributes.
    Ref<managed::Object> args[3] = {Ref<managed::Object>(managed::String::NewUTF8("X").Get()),
                                    Ref<managed::Object>(managed::Box(true).Get()),
                                    Ref<managed::Object>(managed::Box(int32_t(5)).Get())};
    managed::Object* raw[3] = {args[0].Get(), args[1].Get(), args[2].Get()};
    Ref<managed::Object> made = managed::CreateInstanceOf(QuarnEngine::ContextMenu::StaticClass(), raw, 3);
    EXPECT_EQ(static_cast<QuarnEngine::ContextMenu*>(made.Get())->priority, 5);

    Ref<managed::TypeObject> t = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    Ref<QuarnEngine::NeedsComponentAttribute> one = managed::New<QuarnEngine::NeedsComponentAttribute>(t.Get());
    EXPECT_EQ(one->m_Type0.Get(), t.Get());
    EXPECT_FALSE(one->m_Type1);
    EXPECT_FALSE(one->m_Type2);
    Ref<QuarnEngine::FormerlySerializedAsAttribute> former =
        managed::New<QuarnEngine::FormerlySerializedAsAttribute>(managed::String::NewUTF8("old").Get());
    EXPECT_EQ(apitest::Utf8(former->get_oldName().Get()), "old");

    QuarnEngine::DrivenPropertyTracker tracker;
    tracker.Add(nullptr, nullptr, 3);
    tracker.Clear();
    QuarnEngine::DrivenPropertyTracker::StartRecording();
    QuarnEngine::DrivenPropertyTracker::StopRecording();
}

TEST_F(EngineRecords, AResourceRequestAsksForItsAssetEachTimeItIsRead)
{
    Ref<QuarnEngine::ResourceRequest> request = managed::New<QuarnEngine::ResourceRequest>();
    request->m_Path = managed::String::NewUTF8("ui/panel");
    request->m_Type = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    EXPECT_FALSE(request->get_asset());
    EXPECT_FALSE(request->get_asset());
    EXPECT_EQ(BundleNatives::Calls(),
              (std::vector<std::string>{"resources:ui/panel:Object", "resources:ui/panel:Object"}));
    EXPECT_TRUE(QuarnEngine::ResourceRequest::StaticClass()->IsSubclassOf(
        managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "AsyncOperation")));
}

TEST_F(EngineRecords, BundleOverloadsPassNoCrcAndCheckAssetArgumentsInOrder)
{
    Ref<managed::String> path = managed::String::NewUTF8("a.bundle");
    QuarnEngine::AssetBundle::LoadFromFile(path.Get());
    QuarnEngine::AssetBundle::LoadFromFileAsync(path.Get());
    Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 4);
    QuarnEngine::AssetBundle::LoadFromMemory(bytes.Get());
    EXPECT_EQ(BundleNatives::Calls(),
              (std::vector<std::string>{"file:a.bundle:0:0", "async:a.bundle:0:0", "memory:4:0"}));

    BundleNatives::Calls().clear();
    Ref<QuarnEngine::AssetBundle> bundle = managed::New<QuarnEngine::AssetBundle>();
    Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    Ref<managed::String> empty = managed::String::NewUTF8("");
    auto param = [](auto&& f)
    {
        try
        {
            f();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            return std::string(t.exception->GetClass()->name) + ":" + apitest::Utf8(t.exception->m_ParamName.Get()) +
                   ":" + apitest::Utf8(t.exception->m_Message.Get());
        }
        return std::string();
    };
    EXPECT_EQ(param([&] { bundle->LoadAsset(nullptr, nullptr); }).rfind("ArgumentNullException:name:", 0), 0u);
    EXPECT_EQ(param([&] { bundle->LoadAsset(empty.Get(), nullptr); }),
              std::string("ArgumentException:<null>:") + QuarnEngine::kEmptyAssetNameMessage);
    EXPECT_EQ(param([&] { bundle->LoadAssetAsync(path.Get(), nullptr); }).rfind("ArgumentNullException:type:", 0), 0u);
    EXPECT_TRUE(BundleNatives::Calls().empty());
    bundle->LoadAsset(path.Get(), type.Get());
    bundle->LoadAssetAsync(path.Get(), type.Get());
    EXPECT_EQ(BundleNatives::Calls(), (std::vector<std::string>{"asset:a.bundle", "assetAsync:a.bundle"}));
}
} // namespace enginerecordstests

namespace enginerecordstests
{
// The class cache finds this group's classes by name.
TEST_F(EngineRecords, TheClassCacheFindsTheGroupsClasses)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    EXPECT_EQ(core.QuarnEventBase, QuarnEngine::QuarnEventBase::StaticClass());
    EXPECT_EQ(core.FormerlySerializedAsAttribute, QuarnEngine::FormerlySerializedAsAttribute::StaticClass());
    EXPECT_EQ(core.ContextMenu, QuarnEngine::ContextMenu::StaticClass());
    EXPECT_EQ(core.ResourceRequest, QuarnEngine::ResourceRequest::StaticClass());
    EXPECT_EQ(core.Resolution, managed::ClassOf<QuarnEngine::Resolution>());
    EXPECT_EQ(core.DefaultExecutionOrder, QuarnEngine::DefaultExecutionOrder::StaticClass());
    EXPECT_EQ(core.Display, QuarnEngine::Display::StaticClass());
    EXPECT_NE(core.AsyncOperation, nullptr);
    EXPECT_NE(core.Application_CallLogCallback, nullptr);
    EXPECT_NE(core.RenderPipelineManager_CleanupRenderPipeline, nullptr);
}
} // namespace enginerecordstests
