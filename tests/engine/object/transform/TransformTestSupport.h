#pragma once
#include <functional>
// The transform tests' world: real game objects with a message-recording component, and
// helpers that build trees the way loading does.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

// A component that records the messages its game object receives. It borrows the MeshFilter
// type record (a component class with no implementation in this library) so the message handler
// can dispatch to it by class.
class MessageRecorder : public Component
{
public:
    explicit MessageRecorder(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshFilter; }
    static const Type* GetTypeStatic() { return &TypeStorage::MeshFilter; }

    // "OnTransformChanged" is recorded only when set.
    bool handlesChanged = false;
    std::vector<std::pair<std::string, int>> received;
    // Run after each message is recorded (a handler that changes the hierarchy, say).
    std::function<void(const std::string&)> onReceive;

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
        GameObject* go = new (kMemBaseObject, 16, __FILE__, __LINE__) GameObject(kMemBaseObject);
        go->SetName(name);
        go->SetSelfActive(true);
        MessageRecorder* recorder = new (kMemBaseObject, 16, __FILE__, __LINE__) MessageRecorder(kMemBaseObject);
        recorder->handlesChanged = handlesChanged;
        // Not produced through the registry: the class index the component list stores is set here.
        Object::UpdateTypeIndex(t);
        Object::UpdateTypeIndex(go);
        Object::UpdateTypeIndex(recorder);
        go->AddComponentNoNotify(t);
        go->AddComponentNoNotify(recorder);
        go->UpdateActiveList();
        m_GameObjects.push_back(go);
        m_Transforms.push_back(t);
        if (parent)
        {
            t->m_Father = parent;
            parent->m_Children.push_back(t);
        }
        return t;
    }
    static MessageRecorder& GO(Transform* t)
    {
        return *static_cast<MessageRecorder*>(t->GetGameObjectPtr()->GetComponentPtrAtIndex(1));
    }
    static void SetState(Transform* t, uint32_t state) { t->GetGameObjectPtr()->SetActivationStateInternal(state); }
    void ClearReceived();
    // Depth-first list from node 0 equals the m_Children walk and deep counts add up.
    static void ExpectConsistent(Transform* root);

    std::vector<Transform*> m_Transforms;
    std::vector<GameObject*> m_GameObjects;
};

inline void ExpectNear3(const Vector3f& a, const Vector3f& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
