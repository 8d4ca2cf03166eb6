// The OffMeshLink component: fields and stored form, the link it keeps on a baked floor, the
// drift tolerance, play- and edit-mode updates and the areas that make no link.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/OffMeshLink.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"
#include "tests/engine/navigation/settings/NavSettingsTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace offmeshlinktests
{
using namespace navruntimetestsupport;

// The version-2 form, whose area was stored as a layer.
struct LinkV2
{
    uint32_t layer = 3;
    int32_t agentTypeID = 4;
    static const char* GetTypeString() { return "OffMeshLink"; }
    template <class T> void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(layer, "m_NavMeshLayer");
        transfer.Transfer(agentTypeID, "m_AgentTypeID");
    }
};

// A floor, the project's agent type 0 (radius 0.5, climb 0.4) and a link between two ends.
struct LinkTest : ::testing::Test
{
    NavMeshManager& m = GetNavMeshManager();
    NavMeshProjectSettings* project = nullptr;
    NavMeshData* data = nullptr;
    GameObject* start = nullptr;
    GameObject* end = nullptr;
    GameObject* holder = nullptr;
    OffMeshLink* link = nullptr;

    void SetUp() override
    {
        ClearLogged();
        SetPlayMode(true);
        project = static_cast<NavMeshProjectSettings*>(
            Object::Produce(&TypeStorage::NavMeshProjectSettings, 0, kMemBaseObject, kCreateObjectDefault));
        project->Reset();
        project->m_Settings.clear();
        NavMeshBuildSettings s;
        s.agentTypeID = 0;
        s.agentRadius = 0.5f;
        s.agentClimb = 0.4f;
        project->m_Settings.push_back(s);
        SetManagerPtr(kNavMeshProjectSettingsSlot, project);
        data = MakeFloorData(0, 0, 8, 8);
        m.AddDataInstance(1, data);
        start = MakeObject("start", Vector3f(0, 0, 3));
        end = MakeObject("end", Vector3f(6, 0, 6));
        holder = MakeObject("link", Vector3f(3, 0, 3));
        // As a loaded scene would: the ends are set before the component joins its object.
        link = static_cast<OffMeshLink*>(
            Object::Produce(&TypeStorage::OffMeshLink, 0, kMemBaseObject, kCreateObjectDefault));
        link->Reset();
        link->m_Start = PPtr<Transform>(&start->GetTransform());
        link->m_End = PPtr<Transform>(&end->GetTransform());
        holder->AddComponentInternal(link);
    }
    void TearDown() override
    {
        // Tests that read the log without clearing it first run after these.
        ClearLogged();
        Destroy(holder);
        Destroy(start);
        Destroy(end);
        m.RemoveDataInstance(1);
        DestroyData(data);
        SetManagerPtr(kNavMeshProjectSettingsSlot, nullptr);
        DestroyObjectImmediate(project, true);
        SetPlayMode(true);
        EXPECT_EQ(nullptr, m.GetNavMesh());
        EXPECT_TRUE(m.GetOffMeshLinks().empty());
    }
    const OffMeshConnectionRecord* Record() const { return m.GetNavMesh()->ConnectionFromRef(link->GetLinkHandle()); }
};
} // namespace offmeshlinktests

using offmeshlinktests::LinkTest;

TEST(OffMeshLink, ANewComponentHasTheDocumentedDefaults)
{
    namespace n = navsettingstestsupport;
    n::Owned<OffMeshLink> l(n::Make<OffMeshLink>(&TypeStorage::OffMeshLink));
    EXPECT_EQ(0u, l->m_AreaIndex);
    EXPECT_EQ(0, l->m_AgentTypeID);
    EXPECT_EQ(0, l->m_Start.GetInstanceID());
    EXPECT_EQ(0, l->m_End.GetInstanceID());
    EXPECT_FLOAT_EQ(-1.0f, l->m_CostOverride);
    EXPECT_TRUE(l->m_BiDirectional);
    EXPECT_TRUE(l->m_Activated);
    EXPECT_FALSE(l->m_AutoUpdatePositions);
    EXPECT_FLOAT_EQ(0.5f, l->GetUpdateTolerance());
    EXPECT_TRUE(std::isinf(l->GetPlacedStart().x) && l->GetPlacedStart().x > 0);
    EXPECT_TRUE(std::isinf(l->GetPlacedEnd().z) && l->GetPlacedEnd().z > 0);
    EXPECT_EQ(0u, l->GetLinkHandle());
    EXPECT_EQ(-1, l->GetRegistryIndex());
    EXPECT_FALSE(l->GetNeedsRebuild());
}

TEST(OffMeshLink, StoredFieldsGoInOrderRoundTripAndReadTheOldLayer)
{
    namespace n = navsettingstestsupport;
    n::Owned<OffMeshLink> l(n::Make<OffMeshLink>(&TypeStorage::OffMeshLink));
    TypeTree tree;
    n::Tree(*l, "OffMeshLink", tree);
    EXPECT_EQ(3, tree.Root().GetNode().m_Version);
    std::vector<std::string> names;
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        names.push_back(it.Name());
    ASSERT_GE(names.size(), 8u);
    EXPECT_EQ((std::vector<std::string>{"m_AreaIndex", "m_AgentTypeID", "m_Start", "m_End", "m_CostOverride",
                                        "m_BiDirectional", "m_Activated", "m_AutoUpdatePositions"}),
              std::vector<std::string>(names.end() - 8, names.end()));

    l->m_AreaIndex = 5;
    l->m_AgentTypeID = -3;
    l->m_Start = PPtr<Transform>(0);
    l->m_CostOverride = 2.5f;
    l->m_BiDirectional = false;
    l->m_AutoUpdatePositions = true;
    dynamic_array<uint8_t> bytes = n::Write(*l);
    // Behaviour's fields, then 4 + 4 + 12 + 12 + 4 bytes, three booleans.
    n::Owned<OffMeshLink> b(n::Make<OffMeshLink>(&TypeStorage::OffMeshLink));
    ASSERT_TRUE(n::Read<BinaryReadTransfer>(bytes, *b));
    EXPECT_EQ(5u, b->m_AreaIndex);
    EXPECT_EQ(-3, b->m_AgentTypeID);
    EXPECT_FLOAT_EQ(2.5f, b->m_CostOverride);
    EXPECT_FALSE(b->m_BiDirectional);
    EXPECT_TRUE(b->m_Activated);
    EXPECT_TRUE(b->m_AutoUpdatePositions);
    n::Owned<OffMeshLink> c(n::Make<OffMeshLink>(&TypeStorage::OffMeshLink));
    ASSERT_TRUE(n::ReadByTree(tree, "OffMeshLink", bytes, *c));
    EXPECT_EQ(5u, c->m_AreaIndex);

    offmeshlinktests::LinkV2 old;
    TypeTree oldTree;
    BuildTree(old, oldTree);
    dynamic_array<uint8_t> oldBytes = WriteValue<BinaryWriteTransfer>(old);
    n::Owned<OffMeshLink> d(n::Make<OffMeshLink>(&TypeStorage::OffMeshLink));
    ASSERT_TRUE(n::ReadByTree(oldTree, "OffMeshLink", oldBytes, *d));
    EXPECT_EQ(3u, d->m_AreaIndex);
    EXPECT_EQ(4, d->m_AgentTypeID);
}

TEST_F(LinkTest, TheFirstPlayFrameMakesTheLinkWithTheComponentsSettings)
{
    ASSERT_NE(-1, link->GetRegistryIndex());
    link->RemoveFromManager();
    EXPECT_EQ(0u, link->GetLinkHandle());
    EXPECT_EQ(-1, link->GetRegistryIndex());
    link->AddToManager();
    EXPECT_TRUE(link->GetNeedsRebuild());
    EXPECT_EQ(0u, link->GetLinkHandle());
    // Enabling again registers nothing more.
    link->AddToManager();
    EXPECT_EQ(1u, m.GetOffMeshLinks().size());
    link->m_AreaIndex = 4;
    link->m_CostOverride = 3.0f;
    link->m_BiDirectional = false;
    m.PreUpdate();
    ASSERT_NE(0u, link->GetLinkHandle());
    EXPECT_FALSE(link->GetNeedsRebuild());
    const OffMeshConnectionRecord* r = Record();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(link->GetInstanceID(), r->userID);
    EXPECT_EQ(1u << 4, r->flags);
    EXPECT_EQ(4, r->area);
    EXPECT_FLOAT_EQ(3.0f, r->costModifier);
    EXPECT_EQ(0, r->bidirectional);
    EXPECT_EQ(Vector3f(0, 0, 3), link->GetPlacedStart());
    EXPECT_EQ(Vector3f(6, 0, 6), link->GetPlacedEnd());
    EXPECT_FLOAT_EQ(0.4f, link->GetUpdateTolerance());
    // The manager finds the component's current handle from its instance id.
    EXPECT_EQ(link->GetLinkHandle(), GetNavMeshManagerServices().linkHandleOfObject(link));
    EXPECT_EQ(0u, GetNavMeshManagerServices().linkHandleOfObject(holder));

    // Deactivated, the next rebuild clears the link's flags.
    link->m_Activated = false;
    link->Rebuild();
    ASSERT_NE(nullptr, Record());
    EXPECT_EQ(0u, Record()->flags);
    link->m_Activated = true;
    link->Rebuild();
    EXPECT_EQ(1u << 4, Record()->flags);
}

TEST_F(LinkTest, EndsThatDriftPastTheToleranceRebuildOnlyWithAutomaticUpdate)
{
    m.PreUpdate();
    const uint64_t first = link->GetLinkHandle();
    ASSERT_NE(0u, first);
    start->GetTransform().SetPosition(Vector3f(3, 0, 3));
    m.PreUpdate();
    EXPECT_EQ(first, link->GetLinkHandle());
    EXPECT_TRUE(link->EndsDrifted());

    link->m_AutoUpdatePositions = true;
    start->GetTransform().SetPosition(Vector3f(0, 0, 3));
    link->Rebuild();
    const uint64_t second = link->GetLinkHandle();
    EXPECT_NE(first, second);
    // Exactly the tolerance (0.4 = min(radius 0.5, climb 0.4)) away is not a drift.
    start->GetTransform().SetPosition(Vector3f(0.4f, 0, 3));
    m.PreUpdate();
    EXPECT_EQ(second, link->GetLinkHandle());
    start->GetTransform().SetPosition(Vector3f(0.41f, 0, 3));
    m.PreUpdate();
    EXPECT_NE(second, link->GetLinkHandle());
    EXPECT_NE(0u, link->GetLinkHandle());
    EXPECT_EQ(Vector3f(0.41f, 0, 3), link->GetPlacedStart());
    // The end drifting counts too.
    const uint64_t third = link->GetLinkHandle();
    end->GetTransform().SetPosition(Vector3f(6, 0, 7));
    m.PreUpdate();
    EXPECT_NE(third, link->GetLinkHandle());
}

TEST_F(LinkTest, EditModeRebuildsEveryFrame)
{
    navruntimetestsupport::SetPlayMode(false);
    m.PreUpdate();
    const uint64_t first = link->GetLinkHandle();
    ASSERT_NE(0u, first);
    m.PreUpdate();
    EXPECT_NE(first, link->GetLinkHandle());
    EXPECT_NE(0u, link->GetLinkHandle());
}

TEST_F(LinkTest, AreasWithoutAFlagMakeNoLinkAndRecordTheEnds)
{
    link->m_Start->SetPosition(Vector3f(1, 0, 3));
    for (uint32_t area : {1u, 32u, 257u})
    {
        link->m_AreaIndex = area;
        link->Rebuild();
        EXPECT_EQ(0u, link->GetLinkHandle()) << area;
        // The ends are not recorded either: the last link's stay.
        EXPECT_EQ(Vector3f(0, 0, 3), link->GetPlacedStart()) << area;
    }
    // A missing end makes none either, and does not count as a drift.
    link->m_AreaIndex = 0;
    link->m_End = PPtr<Transform>();
    link->Rebuild();
    EXPECT_EQ(0u, link->GetLinkHandle());
    EXPECT_FALSE(link->EndsDrifted());
}

TEST_F(LinkTest, TheLinkFollowsNavigationCleanupAndAdditionAndGoesWithTheComponent)
{
    m.PreUpdate();
    const uint64_t handle = link->GetLinkHandle();
    ASSERT_NE(0u, handle);
    m.NotifyNavMeshCleanup();
    EXPECT_EQ(0u, link->GetLinkHandle());
    EXPECT_EQ(nullptr, m.GetNavMesh()->ConnectionFromRef(handle));
    m.NotifyNavMeshAdded();
    EXPECT_NE(0u, link->GetLinkHandle());
    const uint64_t again = link->GetLinkHandle();
    // A link already there is kept by the next addition.
    m.NotifyNavMeshAdded();
    EXPECT_EQ(again, link->GetLinkHandle());

    // Disabled or inactive, a rebuild does nothing.
    holder->Deactivate();
    EXPECT_EQ(0u, link->GetLinkHandle());
    EXPECT_EQ(-1, link->GetRegistryIndex());
    link->Rebuild();
    EXPECT_EQ(0u, link->GetLinkHandle());
    holder->Activate();
    EXPECT_NE(-1, link->GetRegistryIndex());
    m.PreUpdate();
    EXPECT_NE(0u, link->GetLinkHandle());
    EXPECT_NE(nullptr, Record());
}

TEST_F(LinkTest, AnAgentOnTheLinkIsMovedToTheLinkMadeAgain)
{
    namespace n = navruntimetestsupport;
    // A second floor beyond a gap: the only way over is the link.
    NavMeshData* far = n::MakeFloorData(10, 0, 18, 8);
    m.AddDataInstance(2, far);
    start->GetTransform().SetPosition(Vector3f(7, 0, 4));
    end->GetTransform().SetPosition(Vector3f(11, 0, 4));
    link->m_AutoUpdatePositions = true;
    m.PreUpdate();
    ASSERT_NE(0u, link->GetLinkHandle());
    GameObject* walker = n::MakeObject("walker", Vector3f(4, 0, 4));
    NavMeshAgent* agent = n::Add<NavMeshAgent>(*walker);
    ASSERT_NE(0u, agent->GetCrowdHandle());
    ASSERT_TRUE(m.GetCrowdSystem()->SetAgentDestination(agent->GetCrowdHandle(), Vector3f(15, 0, 4)));
    for (int step = 0; step < 400 && agent->GetTraversalLink() == 0; ++step)
        m.UpdateCrowdStep(0.05f);
    const uint64_t before = link->GetLinkHandle();
    ASSERT_EQ(before, agent->GetTraversalLink());

    // The start drifts past the tolerance: the next frame makes the link again, under a new
    // handle, and the agent crossing it follows.
    start->GetTransform().SetPosition(Vector3f(7, 0, 5));
    m.PreUpdate();
    const uint64_t after = link->GetLinkHandle();
    ASSERT_NE(0u, after);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, agent->GetTraversalLink());
    n::Destroy(walker);
    m.RemoveDataInstance(2);
    n::DestroyData(far);
}
