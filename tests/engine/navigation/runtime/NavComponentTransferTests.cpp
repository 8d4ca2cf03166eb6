// The two components' stored forms: field order, round trips in the binary and swapped readers,
// and the obstacle's upgrades from versions 1 and 2.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "tests/engine/navigation/runtime/NavObstacleOldForms.h"
#include "tests/engine/navigation/settings/NavSettingsTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace navcomponenttransfertests
{
std::vector<std::string> ChildNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        names.push_back(it.Name());
    return names;
}

using navobstacleoldforms::ObstacleV1;
using navobstacleoldforms::ObstacleV2;

template <class Old> NavMeshObstacle* ReadOld(Old& old)
{
    namespace n = navsettingstestsupport;
    TypeTree tree;
    BuildTree(old, tree);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(old);
    NavMeshObstacle* o = n::Make<NavMeshObstacle>(&TypeStorage::NavMeshObstacle);
    o->Reset();
    EXPECT_TRUE(n::ReadByTree(tree, "NavMeshObstacle", bytes, *o));
    return o;
}
} // namespace navcomponenttransfertests

TEST(NavComponentTransfer, AgentFieldsGoInTheirOrderAndRoundTrip)
{
    namespace n = navsettingstestsupport;
    namespace t = navcomponenttransfertests;
    n::Owned<NavMeshAgent> a(n::Make<NavMeshAgent>(&TypeStorage::NavMeshAgent));
    a->Reset();
    TypeTree tree;
    n::Tree(*a, "NavMeshAgent", tree);
    std::vector<std::string> names = t::ChildNames(tree);
    ASSERT_GE(names.size(), 14u);
    const std::vector<std::string> tail(names.end() - 14, names.end());
    EXPECT_EQ((std::vector<std::string>{"m_AgentTypeID", "m_Radius", "m_Speed", "m_Acceleration", "avoidancePriority",
                                        "m_AngularSpeed", "m_StoppingDistance", "m_AutoTraverseOffMeshLink",
                                        "m_AutoBraking", "m_AutoRepath", "m_Height", "m_BaseOffset", "m_WalkableMask",
                                        "m_ObstacleAvoidanceType"}),
              tail);

    a->m_AgentTypeID = 7;
    a->m_Radius = 0.25f;
    a->m_Speed = 9.0f;
    a->avoidancePriority = 12;
    a->m_AutoBraking = false;
    a->m_Height = 1.5f;
    a->m_BaseOffset = 0.3f;
    a->m_WalkableMask = 5;
    a->m_ObstacleAvoidanceType = 2;
    dynamic_array<uint8_t> bytes = n::Write(*a);
    n::Owned<NavMeshAgent> b(n::Make<NavMeshAgent>(&TypeStorage::NavMeshAgent));
    b->Reset();
    ASSERT_TRUE(n::Read<BinaryReadTransfer>(bytes, *b));
    EXPECT_EQ(7, b->m_AgentTypeID);
    EXPECT_FLOAT_EQ(0.25f, b->m_Radius);
    EXPECT_FLOAT_EQ(9.0f, b->m_Speed);
    EXPECT_EQ(12, b->avoidancePriority);
    EXPECT_FALSE(b->m_AutoBraking);
    EXPECT_TRUE(b->m_AutoRepath);
    EXPECT_FLOAT_EQ(1.5f, b->m_Height);
    EXPECT_FLOAT_EQ(0.3f, b->m_BaseOffset);
    EXPECT_EQ(5u, b->m_WalkableMask);
    EXPECT_EQ(2, b->m_ObstacleAvoidanceType);
    // The three booleans are padded to four bytes before the height.
    EXPECT_EQ(0u, bytes.size() % 4);
}

TEST(NavComponentTransfer, ObstacleRoundTripsAndUpgradesOldForms)
{
    namespace n = navsettingstestsupport;
    namespace t = navcomponenttransfertests;
    n::Owned<NavMeshObstacle> o(n::Make<NavMeshObstacle>(&TypeStorage::NavMeshObstacle));
    o->Reset();
    o->m_Shape = 0;
    o->m_Extents = Vector3f(1, 2, 3);
    o->m_Carve = true;
    o->m_Center = Vector3f(0, 1, 0);
    o->m_TimeToStationary = 2.0f;
    TypeTree tree;
    n::Tree(*o, "NavMeshObstacle", tree);
    EXPECT_EQ(3, tree.Root().GetNode().m_Version);
    dynamic_array<uint8_t> bytes = n::Write(*o);
    n::Owned<NavMeshObstacle> b(n::Make<NavMeshObstacle>(&TypeStorage::NavMeshObstacle));
    b->Reset();
    ASSERT_TRUE(n::ReadByTree(tree, "NavMeshObstacle", bytes, *b));
    EXPECT_EQ(0, b->m_Shape);
    EXPECT_EQ(Vector3f(1, 2, 3), b->m_Extents);
    EXPECT_TRUE(b->m_Carve);
    EXPECT_TRUE(b->m_CarveOnlyStationary);
    EXPECT_EQ(Vector3f(0, 1, 0), b->m_Center);
    EXPECT_FLOAT_EQ(2.0f, b->m_TimeToStationary);

    t::ObstacleV1 v1;
    n::Owned<NavMeshObstacle> r1(t::ReadOld(v1));
    EXPECT_EQ(NavMeshObstacle::kCapsule, r1->m_Shape);
    EXPECT_EQ(Vector3f(0.7f, 1.5f, 0.7f), r1->m_Extents);
    EXPECT_FLOAT_EQ(1.5f, r1->m_Center.y);
    EXPECT_FALSE(r1->m_CarveOnlyStationary);

    t::ObstacleV2 box;
    n::Owned<NavMeshObstacle> r2(t::ReadOld(box));
    EXPECT_EQ(Vector3f(1, 2, 3), r2->m_Extents);
    EXPECT_FALSE(r2->m_CarveOnlyStationary);
    t::ObstacleV2 capsule;
    capsule.shape = 0;
    n::Owned<NavMeshObstacle> r3(t::ReadOld(capsule));
    EXPECT_EQ(Vector3f(2, 2, 6), r3->m_Extents);
    EXPECT_FLOAT_EQ(2.0f, r3->m_Center.y);
}
