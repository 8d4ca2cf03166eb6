#pragma once
// Shared by the whole-player programs (one player start per process, so each scenario is its
// own test program): a data folder written with the content writers - the managers file, the
// graphics step's assets file and a first scene with one root object - and a count of the
// objects of a name.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/object/TestClassImplementation.h"
#include "tests/engine/object/managers/ManagerTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

namespace playergraphics_support
{
inline const char* kRootName = "Start Root";

inline std::string MakeTempFolder()
{
    char pattern[] = "/tmp/quarn_player_gfx_XXXXXX";
    return mkdtemp(pattern) != nullptr ? std::string(pattern) : std::string();
}

// The graphics and quality settings classes come with the graphics module; stand-ins here.
inline void InstallManagerStandIns()
{
    SetTestImplementation<TestManager<&TypeStorage::GraphicsSettings>>(TypeStorage::GraphicsSettings);
    SetTestImplementation<TestManager<&TypeStorage::QualitySettings>>(TypeStorage::QualitySettings);
}

inline Object* MakeAt(const Type* type, const char* stream, long long localID)
{
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(stream, localID);
    Object* o = Object::Produce(type, id, kMemBaseObject, kCreateObjectDefault);
    if (o != nullptr)
        o->Reset();
    return o;
}

inline void DestroyMade(dynamic_array<Object*>& made, const char* stream)
{
    for (size_t i = made.size(); i-- > 0;)
        DestroyObjectImmediate(made[i], true);
    made.clear();
    GetPersistentManager().UnloadStream(stream);
}

// Classes must be registered (engine start-up without graphics) before objects can be made.
inline bool WriteDataFolder(const std::string& folder)
{
    // The player's start-up makes it too; one made here first is kept.
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    bool ok = true;
    {
        dynamic_array<Object*> made;
        SerializedFileWriter writer;
        writer.SetStreamPathName("globalgamemanagers");
        for (int slot : {0, 1, 6, 10, 11, 18})
        {
            Object* o = MakeAt(GetGameManagerTable().types[slot], "globalgamemanagers", slot + 1);
            if (o == nullptr)
            {
                ADD_FAILURE() << "no manager of slot " << slot;
                return false;
            }
            made.push_back(o);
            if (slot == kBuildSettingsSlot)
            {
                static_cast<BuildSettings*>(o)->scenes.push_back(core::string("Assets/Scenes/Start.scene"));
                static_cast<BuildSettings*>(o)->m_Version = "1207.3.15f2";
            }
            if (slot == kPlayerSettingsSlot)
                static_cast<PlayerSettings*>(o)->runInBackground = true;
            writer.AddObject(slot + 1, *o);
        }
        ok = writer.WriteToFile((folder + "/globalgamemanagers").c_str()) && ok;
        EXPECT_TRUE(ok) << "managers file";
        DestroyMade(made, "globalgamemanagers");
    }
    {
        dynamic_array<Object*> made;
        Object* preload = MakeAt(&TypeStorage::PreloadData, "globalgamemanagers.assets", 1);
        if (preload == nullptr)
        {
            ADD_FAILURE() << "no preload data";
            return false;
        }
        made.push_back(preload);
        SerializedFileWriter writer;
        writer.SetStreamPathName("globalgamemanagers.assets");
        writer.AddObject(1, *preload);
        ok = writer.WriteToFile((folder + "/globalgamemanagers.assets").c_str()) && ok;
        EXPECT_TRUE(ok) << "managers assets file";
        DestroyMade(made, "globalgamemanagers.assets");
    }
    {
        // No scene may take the root while it is built.
        const TransformSceneHooks savedHooks = GetTransformSceneHooks();
        SetTransformSceneHooks(nullptr);
        dynamic_array<Object*> made;
        GameObject* root = static_cast<GameObject*>(MakeAt(&TypeStorage::GameObject, "level0", 1));
        Transform* transform = static_cast<Transform*>(MakeAt(&TypeStorage::Transform, "level0", 2));
        if (root != nullptr && transform != nullptr)
        {
            made.push_back(root); // the transform goes with its game object
            root->SetName(kRootName);
            root->SetSelfActive(true);
            root->AddComponentInternal(transform);
            SerializedFileWriter writer;
            writer.SetStreamPathName("level0");
            writer.AddObject(1, *root);
            writer.AddObject(2, *transform);
            ok = writer.WriteToFile((folder + "/level0").c_str()) && ok;
            EXPECT_TRUE(ok) << "first scene";
        }
        else
        {
            ADD_FAILURE() << "no game object or transform";
            ok = false;
        }
        DestroyMade(made, "level0");
        SetTransformSceneHooks(&savedHooks);
    }
    return ok;
}

inline int CountGameObjectsNamed(const char* name)
{
    ObjectArray all(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), all, false);
    int n = 0;
    for (Object* o : all)
        n += std::string(o->GetName()) == name;
    return n;
}

inline void RemoveDataFolder(const std::string& folder)
{
    for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets", "level0"})
        std::remove((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}
} // namespace playergraphics_support
