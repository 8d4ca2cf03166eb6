#pragma once
// The skinning tests' world: the object model with transforms, meshes, mesh renderers and the
// skinned mesh renderer started once; a fixture making game objects, and a bar mesh of two bones.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/services/ComponentRules.h"

namespace skinning_support
{
class SkinningEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterSkinnedMeshRendererClass();
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
    }
    void TearDown() override
    {
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

// -90 degrees about z: (x, y) -> (y, -x).
inline Quaternionf TurnClockwise()
{
    const float s = std::sqrt(0.5f);
    return Quaternionf(0, 0, -s, s);
}

class SkinnedWorld
{
public:
    ~SkinnedWorld()
    {
        // A destroyed parent takes its children along: only objects still alive are destroyed.
        for (size_t i = objects.size(); i > 0; --i)
            if (Object* o = FindObjectInInstanceIDMap(ids[i - 1]))
                DestroyObjectImmediate(o, true);
        for (Object* o : assets)
            DestroyObjectImmediate(o, true);
    }
    GameObject* MakeObject(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go =
            static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName(name);
        Transform* t =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        if (parent != nullptr)
            t->SetParent(parent->QueryComponent<Transform>());
        objects.push_back(go);
        ids.push_back(go->GetInstanceID());
        return go;
    }
    // A vertical bar from y = -0.8 to 0.8, x = -0.1 to 0.1: the lower half (and the middle row)
    // follows bone 0, the top row bone 1. Both bones sit at the origin in the bind pose.
    Mesh* MakeBar()
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("bar");
        const Vector3f v[6] = {Vector3f(-0.1f, -0.8f, 0), Vector3f(0.1f, -0.8f, 0), Vector3f(-0.1f, 0, 0),
                               Vector3f(0.1f, 0, 0),     Vector3f(-0.1f, 0.8f, 0), Vector3f(0.1f, 0.8f, 0)};
        mesh->SetVertices(v, 6);
        const int32_t tris[12] = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
        mesh->SetIndicesFrom32(tris, 12, 0, kMeshTopologyTriangles, true);
        Matrix4x4f poses[2];
        poses[0].SetIdentity();
        poses[1].SetIdentity();
        mesh->SetBindposes(poses, 2);
        BoneWeights4 w[6];
        for (int i = 0; i < 6; ++i)
            w[i] = BoneWeights4{{1, 0, 0, 0}, {i < 4 ? 0 : 1, 0, 0, 0}};
        mesh->SetBoneWeights(w, 6);
        mesh->RecalculateBounds();
        assets.push_back(mesh);
        return mesh;
    }
    struct Rig
    {
        GameObject* root;
        GameObject* bone0;
        GameObject* bone1;
        SkinnedMeshRenderer* renderer;
        Mesh* mesh;
    };
    Rig MakeRig()
    {
        Rig rig;
        rig.root = MakeObject("rig");
        rig.bone0 = MakeObject("bone0", rig.root);
        rig.bone1 = MakeObject("bone1", rig.bone0);
        rig.mesh = MakeBar();
        rig.renderer = static_cast<SkinnedMeshRenderer*>(
            AddComponent(*rig.root, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr));
        rig.renderer->SetMesh(rig.mesh);
        dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
        bones.push_back(PPtr<Transform>(rig.bone0->QueryComponent<Transform>()));
        bones.push_back(PPtr<Transform>(rig.bone1->QueryComponent<Transform>()));
        rig.renderer->SetBones(bones);
        return rig;
    }

    std::vector<GameObject*> objects;
    std::vector<int32_t> ids;
    std::vector<Object*> assets;
};
} // namespace skinning_support
