// The stored forms through the managed field serializer: an event trigger's entries with their
// kinds, the standalone module's names, rates and switch, the system's navigation and drag
// distance; and the former field names the older data used.
#include <gtest/gtest.h>
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/Class.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace storedformtests
{
template <typename T>
managed::Ref<T> RoundTrip(T* source)
{
    managed::Class* klass = T::StaticClass();
    ManagedScriptCache entry;
    entry.klass = klass;
    dynamic_array<uint8_t> written(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferManagedObject(kManagedTransferBinaryWrite, &transfer, source, klass, &entry);
        transfer.GetCachedWriter().CompleteWriting();
    }
    managed::Ref<T> read = managed::New<T>();
    {
        MemoryCacheReader cacher(written);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, written.size());
        TransferManagedObject(kManagedTransferBinaryRead, &transfer, read.Get(), klass, &entry);
        transfer.GetCachedReader().End();
    }
    return read;
}

std::string FormerName(managed::Class* klass, const char* field)
{
    managed::Field* f = klass->GetFieldByName(field);
    if (f == nullptr)
        return "<no field>";
    const char* former[2] = {};
    return QuarnEngine::GetFormerFieldNames(f, former, 2) == 1 ? former[0] : "";
}
} // namespace storedformtests

TEST(UIEventsStoredForm, TriggerEntriesModuleSettingsAndSystemSettingsRoundTrip)
{
    namespace t = storedformtests;
    eventstest::EventsWorld w;
    // Nested stored classes are read from the project's script assemblies: the UI library's
    // joins the test world's list, as a project using the UI lists it.
    ManagedRuntimeManager& manager = GetManagedRuntimeManager();
    managed::Assembly* ui = managed::OpenAssembly(UICore::kUIAssemblyName);
    ASSERT_NE(nullptr, ui);
    if (manager.GetAssemblyIndexOfImage(&ui->image) < 0)
    {
        manager.GetAssemblyNamesForWrite().push_back(core::string(UICore::kUIAssemblyName));
        manager.PostLoad(0);
    }
    managed::Ref<UIEvents::EventTrigger> trigger = managed::New<UIEvents::EventTrigger>();
    for (int32_t kind : {9, 4})
    {
        managed::Ref<UIEvents::TriggerEntry> entry = managed::New<UIEvents::TriggerEntry>();
        entry->eventKind = kind;
        trigger->GetTriggers()->Add(entry);
    }
    managed::Ref<UIEvents::EventTrigger> trigger2 = t::RoundTrip(trigger.Get());
    ASSERT_EQ(2, trigger2->GetTriggers()->Count());
    EXPECT_EQ(9, trigger2->GetTriggers()->Get(0)->eventKind);
    EXPECT_EQ(4, trigger2->GetTriggers()->Get(1)->eventKind);
    EXPECT_TRUE(trigger2->GetTriggers()->Get(1)->listeners);

    managed::Ref<UIEvents::StandaloneInputModule> module = managed::New<UIEvents::StandaloneInputModule>();
    module->SetHorizontalAxisName("Sideways");
    module->SetMovesPerSecond(4);
    module->SetForceModuleActive(true);
    managed::Ref<UIEvents::StandaloneInputModule> module2 = t::RoundTrip(module.Get());
    EXPECT_EQ("Sideways", module2->GetHorizontalAxisName());
    EXPECT_EQ("Submit", module2->GetSubmitButtonName());
    EXPECT_EQ(4.0f, module2->GetMovesPerSecond());
    EXPECT_TRUE(module2->GetForceModuleActive());

    managed::Ref<UIEvents::EventSystem> system = managed::New<UIEvents::EventSystem>();
    system->SetNavigationEnabled(false);
    system->SetDragStartDistance(12);
    managed::Ref<UIEvents::EventSystem> system2 = t::RoundTrip(system.Get());
    EXPECT_FALSE(system2->GetNavigationEnabled());
    EXPECT_EQ(12, system2->GetDragStartDistance());

    EXPECT_EQ("delegates", t::FormerName(UIEvents::EventTrigger::StaticClass(), "m_Triggers"));
    EXPECT_EQ("m_Selected", t::FormerName(UIEvents::EventSystem::StaticClass(), "m_InitialSelection"));
    EXPECT_EQ("m_AllowActivationOnMobileDevice",
              t::FormerName(UIEvents::StandaloneInputModule::StaticClass(), "m_ForceModuleActive"));
    EXPECT_EQ("blockingObjects", t::FormerName(UIEvents::GraphicRaycaster::StaticClass(), "m_BlockingObjects"));
}
