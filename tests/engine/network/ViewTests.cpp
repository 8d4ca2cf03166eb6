#include <gtest/gtest.h>

#include <cstring>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/transform/Transform.h"
#include "platform/netkit/BitStream.h"
#include "tests/engine/network/NetworkTestSupport.h"

namespace networkviewtests
{
namespace s = networktestsupport;

class ViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ResetManager();
        s::Logs().clear();
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::DestroyObject(go);
        made.clear();
        s::ResetManager();
    }
    NetworkView& MakeView(const char* name = "view")
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", "NetworkView", nullptr);
        made.push_back(go);
        return *go->QueryComponent<NetworkView>();
    }
    static bool InList(NetworkViewList& list, NetworkView& view)
    {
        for (NetworkViewListNode* n = list.first(); n != nullptr; n = n->next)
            if (n->view == &view)
                return true;
        return false;
    }
    std::vector<GameObject*> made;
};

TEST_F(ViewTest, DefaultsListsAndReset)
{
    NetworkView& view = MakeView();
    EXPECT_EQ(view.m_ViewID, NetworkViewID());
    EXPECT_EQ(view.m_StateSynchronization, 1);
    EXPECT_EQ(view.m_OwnerAddress.binaryAddress, 0u);
    EXPECT_EQ(view.m_OwnerAddress.port, 0xFFFF);
    // Reset observed the object's own transform.
    EXPECT_EQ(view.m_Observed, view.GetGameObject().QueryTransform()->GetInstanceID());
    NetworkManager& m = s::Manager();
    EXPECT_TRUE(InList(m.GetAllViews(), view));
    EXPECT_TRUE(InList(m.GetSynchronisingViews(), view));
    EXPECT_FALSE(InList(m.GetNonSynchronisingViews(), view));
    EXPECT_EQ(m.FindView(NetworkViewID()), &view);

    // The list is chosen when the view is added: a later mode change does not move it.
    view.m_StateSynchronization = 0;
    EXPECT_TRUE(InList(m.GetSynchronisingViews(), view));
    view.SetEnabled(false);
    EXPECT_FALSE(InList(m.GetSynchronisingViews(), view));
    EXPECT_TRUE(InList(m.GetAllViews(), view));
    NetworkViewID missing;
    missing.m_ID = 3;
    EXPECT_EQ(m.FindView(NetworkViewID()), nullptr);
    EXPECT_EQ(s::CountLogs("View ID AllocatedID: 0 not found during lookup. Strange behaviour may occur"), 1);
    view.SetEnabled(true);
    EXPECT_TRUE(InList(m.GetNonSynchronisingViews(), view));

    // Destruction leaves every list.
    s::DestroyObject(made.back());
    made.pop_back();
    EXPECT_EQ(m.GetAllViews().size(), 0u);
    EXPECT_EQ(m.GetNonSynchronisingViews().size(), 0u);
}

TEST_F(ViewTest, ScopeAndInitialStateBits)
{
    NetworkView& view = MakeView();
    s::Manager().SetDebugLevel(1);
    EXPECT_TRUE(view.IsInScope(3));
    EXPECT_EQ(view.m_InScope.size(), 4u);
    EXPECT_EQ(s::CountLogs("New scope index 3 is now in scope for AllocatedID: 0"), 1);
    view.SetScope(1, false);
    EXPECT_FALSE(view.IsInScope(1));
    EXPECT_EQ(s::CountLogs("Scope index 1 is now out of scope for AllocatedID: 0"), 1);
    view.SetInitialStateSent(5, false);
    EXPECT_EQ(view.m_InitialStateSent.size(), 0u);
    view.SetInitialStateSent(5, true);
    EXPECT_EQ(view.m_InitialStateSent.size(), 6u);
    EXPECT_TRUE(view.IsInitialStateSent(5));
    EXPECT_EQ(s::CountLogs("Initial state being sent to index 5"), 0);
    view.SetInitialStateSent(2, true);
    EXPECT_EQ(s::CountLogs("Initial state being sent to index 2"), 1);

    // A new init index clears the initial-state bit and sets the scope bit in every view.
    NetworkManager& m = s::Manager();
    EXPECT_EQ(m.AllocateInitIndex(), 0);
    EXPECT_EQ(m.AllocateInitIndex(), 1);
    EXPECT_TRUE(view.IsInScope(1));
    view.SetInitialStateSent(1, true);
    view.SetScope(2, false);
    // Growing the set sets the new index's scope bit and leaves the initial-state bits alone
    // (the reuse of a freed index clears them: the server test shows it).
    EXPECT_EQ(m.AllocateInitIndex(), 2);
    EXPECT_TRUE(view.m_InScope.test(2));
    EXPECT_TRUE(view.IsInitialStateSent(2));

    // A disconnect frees the initial-state bits and the owner's address.
    view.m_OwnerAddress.binaryAddress = 0x0100007F;
    m.Disconnect(0, true);
    EXPECT_EQ(view.m_InitialStateSent.size(), 0u);
    EXPECT_EQ(view.m_OwnerAddress.binaryAddress, 0u);
    EXPECT_TRUE(m.GetInitIndexes().empty());
}

TEST_F(ViewTest, SetViewIDFindsTheOwner)
{
    NetworkView& view = MakeView();
    NetworkManager& m = s::Manager();
    m.SetDebugLevel(2);
    m.AllocateInitIndex();
    m.AllocateInitIndex();
    NetworkViewID scene;
    scene.m_ID = 4;
    scene.m_Type = 1;
    // Disconnected: the server owns scene ids, the own id is -1, so the address part is cleared.
    view.m_OwnerAddress.binaryAddress = 5;
    view.SetViewID(scene);
    EXPECT_EQ(view.m_OwnerAddress.binaryAddress, 0u);
    EXPECT_EQ(view.m_InScope.size(), 2u);
    EXPECT_TRUE(view.m_InScope.test(1));
    EXPECT_EQ(view.GetViewID(), scene);
    EXPECT_EQ(s::CountLogs("Assigning a view ID: old view ID 'AllocatedID: 0', new view ID 'SceneID: 4 Level Prefix: 0'\n"), 1);
    // A server: an unknown owner gives the unassigned address.
    m.SetPeerType(kServer);
    NetworkViewID allocated;
    allocated.m_ID = 70;
    view.SetViewID(allocated);
    EXPECT_EQ(view.m_OwnerAddress, netkit::UNASSIGNED_SYSTEM_ADDRESS);
}

TEST_F(ViewTest, PostLoadStampsTheLevelPrefixOfSceneIds)
{
    NetworkView& view = MakeView();
    view.m_ViewID.m_Type = 1;
    view.m_ViewID.m_ID = 12;
    view.m_ViewID.m_LevelPrefix = 9;
    view.PostLoad(1);
    EXPECT_EQ(view.m_ViewID.m_LevelPrefix, 0u); // the manager's current prefix
    EXPECT_EQ(s::Manager().GetAllViews().size(), 1u);
}

// Reads the header the way the receiver does: marker, time, id, view id.
uint8_t ReadHeader(netkit::BitStream& in, NetworkViewID& id)
{
    uint8_t marker = 0, messageId = 0;
    uint64_t time = 0;
    EXPECT_TRUE(in.Read(marker) && in.Read(time) && in.Read(messageId));
    EXPECT_EQ(marker, 27);
    EXPECT_TRUE(ReadViewID(id, in));
    return messageId;
}

TEST_F(ViewTest, TransformStateTravelsWithDeltaCompression)
{
    NetworkView& sender = MakeView("sender");
    NetworkView& receiver = MakeView("receiver");
    Transform& from = *sender.GetGameObject().QueryTransform();
    Transform& to = *receiver.GetGameObject().QueryTransform();
    from.SetLocalPositionRotationAndScale(Vector3f(1, 2, 3), Quaternionf(0, 0.6f, 0, 0.8f), Vector3f(2, 2, 2));
    sender.m_ViewID.m_ID = 33;

    netkit::BitStream stream;
    dynamic_array<uint8_t> sent(kMemTempAlloc);
    ASSERT_TRUE(sender.Pack(stream, &sent, nullptr, 0, kStateInitial));
    EXPECT_EQ(sent.size(), 40u); // ten floats
    netkit::BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed(), false);
    NetworkViewID id;
    EXPECT_EQ(ReadHeader(in, id), kStateInitial);
    EXPECT_EQ(id.m_ID, 33u);
    NetworkMessageInfo info;
    receiver.Unpack(in, info, kStateInitial);
    EXPECT_TRUE(receiver.m_InitialStateReceived);
    EXPECT_EQ(to.GetLocalPosition().y, 2.0f);
    EXPECT_EQ(to.GetLocalRotation().w, 0.8f);
    EXPECT_EQ(to.GetLocalScale().z, 2.0f);
    EXPECT_EQ(receiver.m_ReceivedState.size(), 40u);

    // An unchanged state against the reference writes ten 0 bits and reports no change.
    dynamic_array<uint8_t> next(kMemTempAlloc);
    EXPECT_FALSE(sender.Pack(stream, &next, sent.data(), int32_t(sent.size()), kStateUpdate));
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 8u + 64u + 8u + 16u + 10u);
    // One changed value: one float in full, and the receiver follows.
    from.SetLocalPosition(Vector3f(1, 5, 3));
    ASSERT_TRUE(sender.Pack(stream, &next, sent.data(), int32_t(sent.size()), kStateUpdate));
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 8u + 64u + 8u + 16u + 10u + 32u);
    netkit::BitStream update(stream.GetData(), stream.GetNumberOfBytesUsed(), false);
    EXPECT_EQ(ReadHeader(update, id), kStateUpdate);
    receiver.Unpack(update, info, kStateUpdate);
    EXPECT_EQ(to.GetLocalPosition().y, 5.0f);
    EXPECT_EQ(to.GetLocalPosition().x, 1.0f);
}

TEST_F(ViewTest, UpdatesBeforeAnInitialStateAndMissingObservedObjects)
{
    NetworkView& sender = MakeView("sender");
    NetworkView& reliable = MakeView("reliable");
    NetworkView& unreliable = MakeView("unreliable");
    unreliable.m_StateSynchronization = 2;
    sender.GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(4, 0, 0));
    netkit::BitStream stream;
    ASSERT_TRUE(sender.Pack(stream, nullptr, nullptr, 0, kStateUpdate));
    for (NetworkView* target : {&reliable, &unreliable})
    {
        netkit::BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed(), false);
        NetworkViewID id;
        ReadHeader(in, id);
        target->Unpack(in, NetworkMessageInfo(), kStateUpdate);
    }
    EXPECT_EQ(s::CountLogs("Received state update for view ID AllocatedID: 0 but no initial state has ever been sent. "
                           "Ignoring message.\n"),
              1);
    EXPECT_EQ(reliable.GetGameObject().QueryTransform()->GetLocalPosition().x, 0.0f);
    EXPECT_EQ(unreliable.GetGameObject().QueryTransform()->GetLocalPosition().x, 4.0f);

    // A truncated state is still applied: the values read, the rest as they were.
    netkit::BitStream cut(stream.GetData(), 16, false); // the header and one float
    NetworkViewID id;
    ReadHeader(cut, id);
    unreliable.GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(0, 7, 0));
    unreliable.Unpack(cut, NetworkMessageInfo(), kStateUpdate);
    EXPECT_EQ(unreliable.GetGameObject().QueryTransform()->GetLocalPosition().x, 4.0f);
    EXPECT_EQ(unreliable.GetGameObject().QueryTransform()->GetLocalPosition().y, 7.0f);

    // Nothing observed: packing gives false without a message; unpacking logs.
    s::Logs().clear();
    sender.m_Observed = 0;
    EXPECT_FALSE(sender.Pack(stream, nullptr, nullptr, 0, kStateUpdate));
    EXPECT_TRUE(s::Logs().empty());
    netkit::BitStream empty;
    sender.Unpack(empty, NetworkMessageInfo(), kStateInitial);
    EXPECT_EQ(s::CountLogs("Receiving state for an object whose network view exists but the observed object no longer "
                           "exists"),
              1);
    // An unsupported kind: the view observing another view.
    sender.m_Observed = reliable.GetInstanceID();
    EXPECT_FALSE(sender.Pack(stream, nullptr, nullptr, 0, kStateUpdate));
    EXPECT_EQ(s::CountLogs("Network View synchronization of  NetworkView is not supported. Pack the state manually from "
                           "a script."),
              1);
}

TEST_F(ViewTest, StoredFieldsRoundTripAndTheMapKeepsTheFirstKey)
{
    NetworkView& view = MakeView();
    view.m_StateSynchronization = 2;
    view.m_ViewID.m_ID = 12;
    view.m_ViewID.m_Type = 1;
    view.m_ViewID.m_LevelPrefix = 5;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(view, buffer);
    NetworkView& copy = MakeView("copy");
    ReadObjectFromBuffer(copy, buffer);
    EXPECT_EQ(copy.m_StateSynchronization, 2);
    EXPECT_EQ(copy.m_ViewID.m_ID, 12u);
    EXPECT_EQ(copy.m_ViewID.m_Type, 1u);
    EXPECT_EQ(copy.m_ViewID.m_LevelPrefix, 0u); // not stored
    EXPECT_EQ(copy.m_Observed, view.m_Observed);

    NetworkManager& m = s::Manager();
    m.SetDebugLevel(1);
    m.SetSendRate(30.0f);
    m.m_AssetToPrefab[GUID(1, 2, 3, 4)] = 0;
    m.m_AssetToPrefab[GUID(0, 9, 9, 9)] = 0;
    dynamic_array<uint8_t> settings(kMemTempAlloc);
    WriteObjectToBuffer(m, settings);
    // debug level, send rate, count, then two pairs of 4 words and a reference (4 + 8 bytes).
    ASSERT_EQ(settings.size(), 4u + 4u + 4u + 2u * (16u + 12u));
    int32_t count = 0;
    std::memcpy(&count, settings.data() + 8, 4);
    EXPECT_EQ(count, 2);
    uint32_t firstWord = 1;
    std::memcpy(&firstWord, settings.data() + 12, 4);
    EXPECT_EQ(firstWord, 0u); // ordered by the first word
    // The same key twice: the first pair stays.
    dynamic_array<uint8_t> twice(settings);
    std::memcpy(twice.data() + 12 + 28, twice.data() + 12, 16);
    NetworkManager& fresh = s::ResetManager();
    ReadObjectFromBuffer(fresh, twice);
    EXPECT_EQ(fresh.GetDebugLevel(), 1);
    EXPECT_EQ(fresh.GetSendRate(), 30.0f);
    EXPECT_EQ(fresh.m_AssetToPrefab.size(), 1u);
}
} // namespace networkviewtests
