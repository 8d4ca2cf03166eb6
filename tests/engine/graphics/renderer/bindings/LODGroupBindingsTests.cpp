// The LOD group's internal calls driven through their registered names, as the Lua bindings call
// them: values read and written, refused sizes and durations, the clamped fade mode and the
// bounds recalculated from the group's renderers.
#include <gtest/gtest.h>
#include <limits>
#include <vector>
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/lod/LODGroupBindings.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/Collections.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace lodgroupbindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

class LODGroupBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshClass();
            RegisterRendererClasses();
            RegisterMeshRendererClasses();
            RegisterLODGroupClass();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<::LODGroup>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::LODGroup::StaticClass());
            RegisterLODGroupScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        if (GetLODGroupManager() == nullptr)
        {
            CreateLODGroupManager();
            m_MadeManager = true;
        }
    }
    void TearDown() override
    {
        // Children go with their parents: each object is destroyed only while it still exists.
        std::vector<int32_t> ids;
        for (Object* o : m_Objects)
            ids.push_back(o->GetInstanceID());
        for (int32_t id : ids)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(o, true);
        if (m_MadeManager)
            DestroyLODGroupManager();
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    // An active object with a LOD group; a child under it with a mesh filter and renderer (not yet active).
    LODGroup* MakeGroup()
    {
        GameObject* go = CreateGameObjectWithComponents("pillar", "Transform", "LODGroup", nullptr);
        m_Objects.push_back(go);
        go->Activate();
        return go->QueryComponent<LODGroup>();
    }
    GameObject* MakeLevelChild(GameObject& parent)
    {
        GameObject* child = CreateGameObjectWithComponents("level", "Transform", "MeshFilter", "MeshRenderer", nullptr);
        m_Objects.push_back(child);
        child->GetTransform().SetParent(&parent.GetTransform(), LocalValuesStay);
        return child;
    }

    behaviourtest::World m_World;
    std::vector<Object*> m_Objects;
    bool m_MadeManager = false;
};

TEST_F(LODGroupBindingsTest, ValuesRefusalsAndRecalculatedBounds)
{
    LODGroup* group = MakeGroup();
    ASSERT_NE(group, nullptr);
    GameObject* go = &group->GetGameObject();
    MObj* self = Wrap(group);
    ASSERT_NE(self, nullptr);

    Call<void (*)(MObj*, float)>("QuarnEngine.LODGroup::set_size")(self, 3.0f);
    EXPECT_FLOAT_EQ(Call<float (*)(MObj*)>("QuarnEngine.LODGroup::get_size")(self), 3.0f);
    // Sizes that are not finite and above 0 are refused (logged), the size kept.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        Call<void (*)(MObj*, float)>("QuarnEngine.LODGroup::set_size")(self, bad);
        EXPECT_FLOAT_EQ(group->GetSize(), 3.0f) << bad;
    }
    const int32_t modes[3][2] = {{1, 1}, {7, 2}, {-3, 0}};
    for (const auto& m : modes)
    {
        Call<void (*)(MObj*, int32_t)>("QuarnEngine.LODGroup::set_fadeMode")(self, m[0]);
        EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.LODGroup::get_fadeMode")(self), m[1]) << m[0];
    }
    Call<void (*)(MObj*, bool)>("QuarnEngine.LODGroup::set_animateCrossFading")(self, true);
    EXPECT_TRUE(group->GetAnimateCrossFading());
    const QuarnEngine::Vector3 point(1.0f, 2.0f, 3.0f);
    Call<void (*)(MObj*, const QuarnEngine::Vector3*)>("QuarnEngine.LODGroup::INTERNAL_set_localReferencePoint")(self,
                                                                                                          &point);
    QuarnEngine::Vector3 read(0.0f, 0.0f, 0.0f);
    Call<void (*)(MObj*, QuarnEngine::Vector3*)>("QuarnEngine.LODGroup::INTERNAL_get_localReferencePoint")(self, &read);
    EXPECT_FLOAT_EQ(read.y, 2.0f);

    // Registered with the manager, a disabled group leaves it and comes back when enabled.
    EXPECT_NE(group->GetLODGroupIndex(), 0);
    Call<void (*)(MObj*, bool)>("QuarnEngine.LODGroup::set_enabled")(self, false);
    EXPECT_FALSE(Call<bool (*)(MObj*)>("QuarnEngine.LODGroup::get_enabled")(self));
    EXPECT_EQ(group->GetLODGroupIndex(), 0);
    Call<void (*)(MObj*, bool)>("QuarnEngine.LODGroup::set_enabled")(self, true);
    EXPECT_NE(group->GetLODGroupIndex(), 0);

    // Without renderers the bounds keep the values; with one renderer of a 2 x 4 x 1 box at
    // (0, 1, 0) the reference point becomes its centre and the size its largest side.
    Call<void (*)(MObj*)>("QuarnEngine.LODGroup::RecalculateBounds")(self);
    EXPECT_FLOAT_EQ(group->GetSize(), 3.0f);
    GameObject* child = MakeLevelChild(*go);
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    m_Objects.push_back(mesh);
    const Vector3f corners[2] = {Vector3f(-1, -1, -0.5f), Vector3f(1, 3, 0.5f)};
    mesh->SetVertices(corners, 2);
    child->QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    child->Activate();
    LOD lod;
    lod.screenRelativeHeight = 0.5f;
    lod.renderers.push_back(LODRenderer{child->QueryComponent<MeshRenderer>()->GetInstanceID()});
    group->SetLODs(&lod, 1);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.LODGroup::get_lodCount")(self), 1);
    Call<void (*)(MObj*)>("QuarnEngine.LODGroup::RecalculateBounds")(self);
    EXPECT_FLOAT_EQ(group->GetSize(), 4.0f);
    EXPECT_FLOAT_EQ(group->GetLocalReferencePoint().y, 1.0f);
    EXPECT_FLOAT_EQ(group->GetLocalReferencePoint().x, 0.0f);

    Call<void (*)(float)>("QuarnEngine.LODGroup::set_crossFadeAnimationDuration")(0.25f);
    EXPECT_FLOAT_EQ(Call<float (*)()>("QuarnEngine.LODGroup::get_crossFadeAnimationDuration")(), 0.25f);
    Call<void (*)(float)>("QuarnEngine.LODGroup::set_crossFadeAnimationDuration")(-1.0f);
    EXPECT_FLOAT_EQ(GetLODGroupManager()->GetCrossFadeDuration(), 0.25f);
}

// Levels from scripts: the count grows with heights below the last level and is capped at 8,
// each level is replaced with its renderers (nulls skipped), read back one at a time, and
// out-of-order heights, out-of-range values, indices and non-renderers are refused unchanged.
TEST_F(LODGroupBindingsTest, LevelsAreReadAndWrittenOneAtATime)
{
    LODGroup* group = MakeGroup();
    ASSERT_NE(group, nullptr);
    GameObject* go = &group->GetGameObject();
    MObj* self = Wrap(group);
    GameObject* child = MakeLevelChild(*go);
    child->Activate();
    MeshRenderer* renderer = child->QueryComponent<MeshRenderer>();

    auto setCount = Call<void (*)(MObj*, int32_t)>("QuarnEngine.LODGroup::set_lodCount");
    auto height = Call<float (*)(MObj*, int32_t)>("QuarnEngine.LODGroup::GetLODScreenRelativeTransitionHeight");
    auto fade = Call<float (*)(MObj*, int32_t)>("QuarnEngine.LODGroup::GetLODFadeTransitionWidth");
    auto renderers = Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.LODGroup::GetLODRenderers");
    auto setLOD = Call<void (*)(MObj*, int32_t, float, float, managed::Array*)>("QuarnEngine.LODGroup::SetLOD");

    group->SetLODs(nullptr, 0);
    setCount(self, 2);
    ASSERT_EQ(group->GetLODCount(), 2);
    EXPECT_GT(height(self, 0), height(self, 1));
    EXPECT_THROW(setCount(self, 9), managed::ManagedExceptionThrow);
    EXPECT_THROW(setCount(self, -1), managed::ManagedExceptionThrow);
    EXPECT_EQ(group->GetLODCount(), 2);

    managed::Ref<managed::Array> list = managed::Array::New(managed::Corlib().object, 2);
    list->SetRef(0, static_cast<managed::Object*>(Wrap(renderer)));
    setLOD(self, 0, 0.6f, 0.2f, list.Get());
    EXPECT_FLOAT_EQ(height(self, 0), 0.6f);
    EXPECT_FLOAT_EQ(fade(self, 0), 0.2f);
    managed::Array* back = renderers(self, 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetLength(), 1u);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(back->GetRef(0)), static_cast<void*>(renderer));
    EXPECT_EQ(renderers(self, 1)->GetLength(), 0u);
    // The renderer now belongs to the group's level 0 in the manager's view.
    uint32_t index = 0;
    uint8_t mask = 0;
    group->GetLODGroupIndexAndMask(*renderer, index, mask);
    EXPECT_EQ(index, uint32_t(group->GetLODGroupIndex()));
    EXPECT_EQ(mask, 1);

    const float before = height(self, 1);
    struct Bad
    {
        int32_t index;
        float height, fade;
    };
    const Bad bad[] = {{2, 0.1f, 0.0f}, {-1, 0.1f, 0.0f}, {1, 0.7f, 0.0f}, {1, -0.1f, 0.0f}, {1, 0.1f, 1.5f},
                       {0, 1.5f, 0.0f}};
    for (const Bad& b : bad)
        EXPECT_THROW(setLOD(self, b.index, b.height, b.fade, nullptr), managed::ManagedExceptionThrow) << b.index;
    managed::Ref<managed::Array> notRenderers = managed::Array::New(managed::Corlib().object, 1);
    notRenderers->SetRef(0, static_cast<managed::Object*>(Wrap(go)));
    EXPECT_THROW(setLOD(self, 1, 0.1f, 0.0f, notRenderers.Get()), managed::ManagedExceptionThrow);
    EXPECT_FLOAT_EQ(height(self, 1), before);
    EXPECT_THROW(height(self, 5), managed::ManagedExceptionThrow);
}

// Reference points and recalculated bounds a script hands a group, against the level a camera 10
// in front of the group then shows (a group of size 2 with one level down to 0.05, its share of
// a 60-degree view 2 / (2 tan 30 x distance), so shown out to 34.6): a point that is no number is
// refused and the group keeps its place and its level; a renderer whose bounds are one point
// moves the point and keeps the size.
TEST_F(LODGroupBindingsTest, ReferencePointsAndRecalculatedBoundsKeepTheGroupShownWhereTheModelShowsIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LODGroup* group = MakeGroup();
    ASSERT_NE(group, nullptr);
    GameObject* go = &group->GetGameObject();
    MObj* self = Wrap(group);
    GameObject* child = MakeLevelChild(*go);
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    m_Objects.push_back(mesh);
    child->QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    child->Activate();
    LOD lod;
    lod.screenRelativeHeight = 0.05f;
    lod.renderers.push_back(LODRenderer{child->QueryComponent<MeshRenderer>()->GetInstanceID()});
    group->SetLODs(&lod, 1);
    Call<void (*)(MObj*, float)>("QuarnEngine.LODGroup::set_size")(self, 2.0f);

    const struct
    {
        bool recalculate; // else the point is set
        Vector3f value;   // the point set, or the mesh's single vertex
    } rows[] = {
        {false, Vector3f(0, 0, 5)},   {false, Vector3f(nan, 0, 0)}, {false, Vector3f(0, inf, 0)},
        {false, Vector3f(0, 0, -inf)}, {false, Vector3f(0, 0, 20)}, {true, Vector3f(0, 0, 3)},
        {false, Vector3f(0, 0, 0)},
    };
    // The selection is recomputed when 0.001 s passed since the camera's last; this program has no clock.
    GetLODModuleHooks().clock = [] { return 100.0; };
    Vector3f point(0, 0, 0);
    const float size = 2.0f;
    int failed = 0;
    int camera = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << (row.recalculate ? "bounds at " : "point ") << row.value.x << ","
                                        << row.value.y << "," << row.value.z);
        if (row.recalculate)
        {
            mesh->SetVertices(&row.value, 1);
            Call<void (*)(MObj*)>("QuarnEngine.LODGroup::RecalculateBounds")(self);
            point = row.value;
        }
        else
        {
            const QuarnEngine::Vector3 v(row.value.x, row.value.y, row.value.z);
            Call<void (*)(MObj*, const QuarnEngine::Vector3*)>("QuarnEngine.LODGroup::INTERNAL_set_localReferencePoint")(
                self, &v);
            if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                point = row.value;
        }
        const Vector3f got = group->GetLocalReferencePoint();
        const bool kept = got == point && group->GetSize() == size;
        EXPECT_TRUE(kept) << "point " << got.x << "," << got.y << "," << got.z << " size " << group->GetSize();
        // A camera 10 in front of the model's point: the group's share 2 / (2 tan 30 x 10) = 0.17.
        CameraLODParameters parameters;
        parameters.fieldOfView = 60.0f;
        parameters.cameraPosition = point - Vector3f(0, 0, 10);
        const uint8_t* masks = nullptr;
        const float* fades = nullptr;
        uint32_t count = 0;
        // A new camera per row: each asks once, so no cached selection answers.
        const Camera* asking = reinterpret_cast<const Camera*>(&rows[camera++]);
        GetLODGroupManager()->GetCameraLODData(parameters, asking, 0.0f, masks, fades, count);
        const int shown = masks[group->GetLODGroupIndex()];
        EXPECT_EQ(shown, 1) << "the level a camera 10 in front shows";
        GetLODGroupManager()->RemoveCameraData(asking);
        failed += kept && shown == 1 ? 0 : 1;
    }
    GetLODModuleHooks().clock = nullptr;
    EXPECT_EQ(failed, 0) << "rows where the group left its place or its level";
}
} // namespace lodgroupbindings_tests
