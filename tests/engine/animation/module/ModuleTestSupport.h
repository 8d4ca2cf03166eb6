#pragma once
// A component with animatable fields (registered under the Light class, which this test program
// does not otherwise implement), object streams for any asset, and hierarchy helpers.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Behaviour.h"
#include "engine/object/serialize/SerializeTraits.h"
#include "engine/object/serialize/TypeTree.h"

class GameObject;
class Transform;

namespace moduletest
{
struct TestColor
{
    float r = 0, g = 0, b = 0, a = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(r);
        TRANSFER(g);
        TRANSFER(b);
        TRANSFER(a);
    }
};

class TestComponent : public Behaviour
{
public:
    explicit TestComponent(MemLabelId label);
    const Type* GetTypeRecord() const override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void AddToManager() override {}
    void RemoveFromManager() override {}

    float m_Intensity = 1.0f;
    TestColor m_Color;
    bool m_Flag = false;
    uint8_t m_ByteFlag = 0;   // stored as "UInt8" marked as a bool
    uint8_t m_PlainByte = 0;  // "UInt8" without the mark: not animatable
    float m_Hidden = 0.0f;    // marked not animatable
    int32_t m_Count = 0;
    int postLoads = 0;
    int lastPostLoadMode = -1;
    void PostLoad(int mode) override
    {
        ++postLoads;
        lastPostLoadMode = mode;
    }
};

// (name, parent) -> a game object with a transform, below the parent when given.
GameObject* MakeObject(const char* name, GameObject* parent = nullptr);
TestComponent* AddTestComponent(GameObject& go);
void DestroyHierarchy(GameObject* root);

dynamic_array<uint8_t> WriteObject(Object& object);
bool ReadObject(Object& object, dynamic_array<uint8_t>& buffer);
bool ReadObjectSwapped(Object& object, dynamic_array<uint8_t>& buffer);
bool ReadObjectWithTree(Object& object, const TypeTree& tree, dynamic_array<uint8_t>& buffer);
} // namespace moduletest
