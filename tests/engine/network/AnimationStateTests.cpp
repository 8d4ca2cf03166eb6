#include <gtest/gtest.h>

#include <map>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/TypeRegistry.h"
#include "platform/netkit/BitStream.h"
#include "tests/engine/network/NetworkTestSupport.h"

namespace networkanimationtests
{
// The legacy animation component's record, played by a behaviour of the test.
class AnimationStandIn : public Behaviour
{
public:
    explicit AnimationStandIn(MemLabelId label) : Behaviour(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Animation; }
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

Object* ProduceStandIn(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AnimationStandIn(label);
}

// States per component, as the animation module would hold them.
class Provider : public IAnimationStateNetworkProvider
{
public:
    int32_t GetNetworkAnimationStateCount(Animation& a) override { return int32_t(states[&a].size()); }
    void GetNetworkAnimationStates(Animation& a, NetworkAnimationState* out, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = states[&a][size_t(i)];
    }
    void SetNetworkAnimationStates(Animation& a, const NetworkAnimationState* in, int32_t count) override
    {
        states[&a].assign(in, in + count);
        ++sets;
    }
    std::map<Animation*, std::vector<NetworkAnimationState>> states;
    int sets = 0;
};
} // namespace networkanimationtests

void RegisterRigidbodyStandIn();
void RegisterScriptBehaviourStandIn();

void networktestsupport::RegisterStandInClasses()
{
    RegisterRigidbodyStandIn();
    RegisterScriptBehaviourStandIn();
    ClassImplementation implementation;
    implementation.factory = networkanimationtests::ProduceStandIn;
    implementation.size = int32_t(sizeof(networkanimationtests::AnimationStandIn));
    SetClassImplementation(TypeStorage::Animation, implementation);
}

namespace networkanimationtests
{
namespace s = networktestsupport;

NetworkAnimationState State(bool enabled, float weight, float time)
{
    NetworkAnimationState st{};
    st.enabled = enabled ? 1 : 0;
    st.weight = weight;
    st.time = time;
    return st;
}

class AnimationStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ResetManager();
        SetIAnimationStateNetworkProvider(&provider);
    }
    void TearDown() override
    {
        SetIAnimationStateNetworkProvider(nullptr);
        for (GameObject* go : made)
            s::DestroyObject(go);
        s::ResetManager();
    }
    NetworkView& MakeAnimatedView(Animation*& animation)
    {
        GameObject* go = CreateGameObjectWithComponents("animated", "Transform", "Animation", "NetworkView", nullptr);
        made.push_back(go);
        Component* c = go->QueryComponentByType(&TypeStorage::Animation);
        animation = static_cast<Animation*>(static_cast<void*>(c));
        NetworkView& view = *go->QueryComponent<NetworkView>();
        view.m_Observed = c->GetInstanceID();
        return view;
    }
    Provider provider;
    std::vector<GameObject*> made;
};

TEST_F(AnimationStateTest, StatesTravelInTheComponentsOrderOnTheStackAndTheHeap)
{
    for (size_t count : {size_t(3), size_t(200)}) // 36 bytes, and 2,400 beyond the stack buffer
    {
        Animation* fromAnimation = nullptr;
        Animation* toAnimation = nullptr;
        NetworkView& from = MakeAnimatedView(fromAnimation);
        NetworkView& to = MakeAnimatedView(toAnimation);
        for (size_t i = 0; i < count; ++i)
        {
            provider.states[fromAnimation].push_back(State(i % 2 == 0, 0.5f + float(i), float(i) * 0.25f));
            provider.states[toAnimation].push_back(State(false, 0.0f, 0.0f));
        }
        netkit::BitStream stream;
        dynamic_array<uint8_t> sent(kMemTempAlloc);
        ASSERT_TRUE(from.Pack(stream, &sent, nullptr, 0, kStateInitial));
        EXPECT_EQ(sent.size(), count * 9u); // bool, two floats each
        netkit::BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed(), false);
        in.IgnoreBytes(10);
        NetworkViewID id;
        ASSERT_TRUE(ReadViewID(id, in));
        to.Unpack(in, NetworkMessageInfo(), kStateInitial);
        ASSERT_EQ(provider.states[toAnimation].size(), count);
        for (size_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(provider.states[toAnimation][i].enabled, i % 2 == 0 ? 1 : 0);
            EXPECT_EQ(provider.states[toAnimation][i].weight, 0.5f + float(i));
            EXPECT_EQ(provider.states[toAnimation][i].time, float(i) * 0.25f);
        }
        // Moved within the 0.01 precision: nothing to send.
        provider.states[fromAnimation][0].time += 0.005f;
        dynamic_array<uint8_t> next(kMemTempAlloc);
        EXPECT_FALSE(from.Pack(stream, &next, sent.data(), int32_t(sent.size()), kStateUpdate));
    }
}

TEST_F(AnimationStateTest, NoStatesWriteAndReadNothing)
{
    Animation* a = nullptr;
    NetworkView& view = MakeAnimatedView(a);
    netkit::BitStream stream;
    EXPECT_FALSE(view.Pack(stream, nullptr, nullptr, 0, kStateUpdate));
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 8u + 64u + 8u + 16u);
    int before = provider.sets;
    netkit::BitStream empty;
    view.m_StateSynchronization = 2;
    view.Unpack(empty, NetworkMessageInfo(), kStateUpdate);
    EXPECT_EQ(provider.sets, before);
}
} // namespace networkanimationtests
