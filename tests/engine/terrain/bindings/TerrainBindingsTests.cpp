// The terrain data's internal calls through their registered names, as the managed wrappers and
// the Lua bindings call them: the eight limits, the alphamap resolution of a live object and the
// terrain component's terrain data.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/bindings/TerrainBindings.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace terrainbindingstests
{
template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

class TerrainBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterTerrainClasses();
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterTerrainScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::TerrainData>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::TerrainData::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::Terrain>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Terrain::StaticClass());
            return true;
        }();
        (void)started;
    }
    behaviourtest::World m_World;
};
} // namespace terrainbindingstests

using terrainbindingstests::TerrainBindingsTest;

TEST_F(TerrainBindingsTest, TheLimitsAreTheirConstants)
{
    using Limit = int32_t (*)();
    const std::pair<const char*, int32_t> limits[] = {
        {"Internal_GetMaximumResolution", 34816},       {"Internal_GetMinimumDetailResolutionPerPatch", 8},
        {"Internal_GetMaximumDetailResolutionPerPatch", 1000}, {"Internal_GetMaximumDetailPatchCount", 10000},
        {"Internal_GetMinimumAlphamapResolution", 16},  {"Internal_GetMaximumAlphamapResolution", 2048},
        {"Internal_GetMinimumBaseMapResolution", 16},   {"Internal_GetMaximumBaseMapResolution", 2048},
    };
    for (const auto& limit : limits)
    {
        SCOPED_TRACE(limit.first);
        Limit call = terrainbindingstests::Call<Limit>((std::string("QuarnEngine.TerrainData::") + limit.first).c_str());
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call(), limit.second);
    }
}

TEST_F(TerrainBindingsTest, TheAlphamapResolutionOfALiveObjectAndNullReferencesOtherwise)
{
    using Resolution = float (*)(managed::Object*);
    Resolution call = terrainbindingstests::Call<Resolution>("QuarnEngine.TerrainData::GetAlphamapResolutionInternal");
    ASSERT_NE(call, nullptr);
    ::TerrainData* data = static_cast<::TerrainData*>(
        Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    managed::Object* wrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(data));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetClass(), QuarnEngine::TerrainData::StaticClass());
    EXPECT_EQ(call(wrapper), 512.0f);
    data->GetSplatDatabase().m_AlphamapResolution = 256;
    EXPECT_EQ(call(wrapper), 256.0f);
    EXPECT_EQ(terrainbindingstests::Raised([&] { call(nullptr); }), "NullReferenceException");
    managed::Ref<managed::Object> kept(wrapper);
    DeleteObject(data);
    EXPECT_EQ(terrainbindingstests::Raised([&] { call(kept.Get()); }), "NullReferenceException")
        << "a destroyed object";
}

TEST_F(TerrainBindingsTest, TheTerrainDataOfATerrainIsItsManagedObjectOrNull)
{
    using Get = managed::Object* (*)(managed::Object*);
    Get call = terrainbindingstests::Call<Get>("QuarnEngine.Terrain::GetTerrainDataInternal");
    ASSERT_NE(call, nullptr);
    ::Terrain* terrain =
        static_cast<::Terrain*>(Object::Produce(&TypeStorage::Terrain, 0, kMemBaseObject, kCreateObjectDefault));
    managed::Object* wrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(terrain));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetClass(), QuarnEngine::Terrain::StaticClass());
    EXPECT_EQ(call(wrapper), nullptr) << "no terrain data";
    ::TerrainData* data = static_cast<::TerrainData*>(
        Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    terrain->SetTerrainData(data->GetInstanceID());
    managed::Object* managedData = call(wrapper);
    ASSERT_NE(managedData, nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(managedData), data);
    EXPECT_EQ(terrainbindingstests::Raised([&] { call(nullptr); }), "NullReferenceException");
    DeleteObject(data);
    EXPECT_EQ(call(wrapper), nullptr) << "the data is gone";
    DeleteObject(terrain);
}
