#pragma once
// A small stand-in world for the transform tests: fake game objects behind the transform's
// hook tables, and helpers that build trees the way loading does.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

struct FakeGameObject
{
    std::string name;
    bool active = true;
    uint8_t activationState = 0;
    bool handlesChanged = false;
    Transform* transform = nullptr;
    std::vector<std::pair<std::string, int>> received;

    int CountOf(const char* message) const
    {
        int n = 0;
        for (auto& r : received)
            n += r.first == message;
        return n;
    }
    int LastChangedFlags() const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->first == "OnTransformChanged")
                return it->second;
        return -1;
    }
};

class TransformTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename T = Transform>
    T* Make(const char* name, Transform* parent = nullptr, bool handlesChanged = false)
    {
        T* t = new (kMemTransform, 16, __FILE__, __LINE__) T(kMemTransform);
        FakeGameObject* go = new FakeGameObject;
        go->name = name;
        go->transform = t;
        go->handlesChanged = handlesChanged;
        m_GameObjects.push_back(go);
        m_Transforms.push_back(t);
        t->SetGameObjectInternal(reinterpret_cast<GameObject*>(go));
        if (parent)
        {
            t->m_Father = parent;
            parent->m_Children.push_back(t);
        }
        return t;
    }
    static FakeGameObject& GO(Transform* t) { return *reinterpret_cast<FakeGameObject*>(t->GetGameObjectPtr()); }
    void ClearReceived();
    // Depth-first list from node 0 equals the m_Children walk and deep counts add up.
    static void ExpectConsistent(Transform* root);

    std::vector<Transform*> m_Transforms;
    std::vector<FakeGameObject*> m_GameObjects;
};

inline void ExpectNear3(const Vector3f& a, const Vector3f& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
