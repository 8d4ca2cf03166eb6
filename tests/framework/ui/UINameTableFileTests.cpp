// A name table written to a serialized file and loaded back as a scene file loads: its pairs
// name widgets both before and after it in the file (a widget further on is not read yet when
// the table's pairs are).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/ui/UIBindTables.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/ui/UIBindTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

using namespace VelmoraRuntime;

namespace uinametablefiletests
{
// Under its file id, as the content tools make objects: references are written by it.
ManagedBehaviour* MakeBehaviour(int32_t id, ManagedScript& script)
{
    auto* b = static_cast<ManagedBehaviour*>(Object::Produce(&TypeStorage::ManagedBehaviour, id, kMemBaseObject, kCreateObjectDefault));
    b->SetScript(script.GetInstanceID(), nullptr);
    return b;
}

ManagedScript* ResidentScript(int32_t id, managed::Class* klass)
{
    auto* script = static_cast<ManagedScript*>(Object::Produce(&TypeStorage::ManagedScript, id, kMemBaseObject, kCreateObjectDefault));
    script->Reset();
    script->InitFromClass(klass);
    script->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return script;
}

// The binding's assembly among the project's script assemblies, as in the game: its script
// classes resolve by name and its records count as serializable.
void EnsureScriptAssemblies()
{
    ManagedRuntimeManager& manager = GetManagedRuntimeManager();
    bool added = false;
    for (const char* name : {UICore::kUIAssemblyName, "VelmoraRuntime.dll"})
    {
        managed::Assembly* assembly = managed::OpenAssembly(name);
        ASSERT_NE(assembly, nullptr) << name;
        if (manager.GetAssemblyIndexOfImage(&assembly->image) < 0)
        {
            manager.GetAssemblyNamesForWrite().push_back(core::string(name));
            added = true;
        }
    }
    if (added)
        manager.PostLoad(0);
}

template <typename T>
T* InstanceOf(int32_t id)
{
    auto* b = dynamic_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(id));
    return b != nullptr ? dynamic_cast<T*>(static_cast<managed::Object*>(b->GetInstance())) : nullptr;
}
} // namespace uinametablefiletests

TEST(UINameTableFile, PairsNameWidgetsBeforeAndAfterTheTableInTheFile)
{
    namespace t = uinametablefiletests;
    uibindtest::EnsureBindStarted();
    uibindtest::BindWorld world;
    t::EnsureScriptAssemblies();
    char pattern[] = "/tmp/velmora_nametable_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    PersistentManager& pm = GetPersistentManager();
    pm.AddSearchRoot(dir.c_str());

    for (bool typeTrees : {false, true})
    {
        SCOPED_TRACE(typeTrees ? "with type trees" : "without type trees");
        const std::string name = typeTrees ? "names-tt.assets" : "names.assets";
        // Locals: 1 a widget before the table, 2 the table, 3 a widget after it, 10 and 11 the
        // scripts (resident under their file ids).
        auto id = [&](int64_t local) { return pm.GetInstanceIDFromPathAndLocalID(name.c_str(), local); };
        ManagedScript* tableScript = t::ResidentScript(id(10), UINameTable::StaticClass());
        ManagedScript* widgetScript = t::ResidentScript(id(11), UIEventTable::StaticClass());
        {
            ManagedBehaviour* before = t::MakeBehaviour(id(1), *widgetScript);
            ManagedBehaviour* table = t::MakeBehaviour(id(2), *tableScript);
            ManagedBehaviour* after = t::MakeBehaviour(id(3), *widgetScript);
            auto* names = dynamic_cast<UINameTable*>(static_cast<managed::Object*>(table->GetInstance()));
            ASSERT_NE(names, nullptr);
            names->AddBind("Before", dynamic_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(before->GetInstance())));
            names->AddBind("After", dynamic_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(after->GetInstance())));
            names->AddBind("Nothing", nullptr);
            SerializedFileWriter writer;
            writer.SetWriteTypeTrees(typeTrees);
            writer.SetStreamPathName(name.c_str());
            const int16_t widgetType = writer.AddScriptType(0, 11);
            const int16_t tableType = writer.AddScriptType(0, 10);
            writer.AddObject(1, *before, widgetType);
            writer.AddObject(2, *table, tableType);
            writer.AddObject(3, *after, widgetType);
            writer.AddObject(10, *tableScript);
            writer.AddObject(11, *widgetScript);
            ASSERT_TRUE(writer.WriteToFile((dir + "/" + name).c_str()));
            DestroyObjectImmediate(before);
            DestroyObjectImmediate(table);
            DestroyObjectImmediate(after);
        }
        pm.LoadFileAndIntegrate(name.c_str());
        auto* names = t::InstanceOf<UINameTable>(id(2));
        auto* before = t::InstanceOf<UIEventTable>(id(1));
        auto* after = t::InstanceOf<UIEventTable>(id(3));
        ASSERT_NE(names, nullptr);
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(names->Count(), 3);
        EXPECT_EQ(names->Find("Before").Get(), before);
        EXPECT_EQ(names->Find("After").Get(), after);
        EXPECT_EQ(names->Find("Nothing").Get(), nullptr);
        EXPECT_EQ(names->Find("Missing").Get(), nullptr);
        for (int64_t local : {1, 2, 3})
            if (Object* o = FindObjectInInstanceIDMap(id(local)))
                DestroyObjectImmediate(o);
        DestroyObjectImmediate(tableScript);
        DestroyObjectImmediate(widgetScript);
        pm.UnloadStream(name.c_str());
        unlink((dir + "/" + name).c_str());
    }
    CleanupPersistentManager();
    DestroyAsyncReadManager();
    DestroyFileSystem();
    rmdir(dir.c_str());
}
