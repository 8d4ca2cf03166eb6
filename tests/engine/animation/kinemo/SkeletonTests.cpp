#include <gtest/gtest.h>
#include <cmath>
#include "engine/animation/kinemo/Skeleton.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace SkeletonTests
{
using namespace kinemo;
using namespace kinemo::skeleton;
using kinemotest::CountingAllocator;

// Older stored forms: nodes without axes ids, axes without length and type, and separate
// counts so damaged data with differing lengths can be made.
struct OldNode
{
    int32_t m_ParentId = 0;
    static const char* GetTypeString() { return "Node"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_ParentId);
    }
};
struct OldAxes
{
    math::float4 m_PreQ = {0, 0, 0, 1};
    static const char* GetTypeString() { return "Axes"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_PreQ);
    }
};
struct OldSkeleton
{
    uint32_t m_NodeCount = 0;
    OffsetPtr<OldNode> m_Node;
    uint32_t m_IDCount = 0;
    OffsetPtr<uint32_t> m_ID;
    uint32_t m_AxesCount = 0;
    OffsetPtr<OldAxes> m_AxesArray;
    static const char* GetTypeString() { return "Skeleton"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_Node, m_NodeCount, "m_Node");
        TransferBlobArray(transfer, m_ID, m_IDCount, "m_ID");
        TransferBlobArray(transfer, m_AxesArray, m_AxesCount, "m_AxesArray");
    }
    void Fill(memory::Allocator& allocator, uint32_t nodes, uint32_t ids)
    {
        m_Node.Set(NewBlobElements<OldNode>(&allocator, nodes));
        m_NodeCount = nodes;
        m_ID.Set(NewBlobElements<uint32_t>(&allocator, ids));
        m_IDCount = ids;
        for (uint32_t i = 0; i < ids; ++i)
            m_ID[i] = 1000 + i;
        for (uint32_t i = 0; i < nodes; ++i)
            m_Node[i].m_ParentId = int32_t(i) - 1;
        m_AxesArray.Set(NewBlobElements<OldAxes>(&allocator, 1));
        m_AxesCount = 1;
        m_AxesArray[0].m_PreQ = math::float4{0, 1, 0, 0};
    }
};

struct Holder
{
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_SkeletonPose;
    static const char* GetTypeString() { return "Holder"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Skeleton);
        TRANSFER(m_SkeletonPose);
    }
};

struct HolderWithoutPose
{
    OffsetPtr<Skeleton> m_Skeleton;
    static const char* GetTypeString() { return "Holder"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Skeleton);
    }
};

// root(0) <- 1 <- 2, and 3 under the root.
Skeleton* MakeChain(memory::Allocator& allocator)
{
    Skeleton* s = CreateSkeleton(4, 1, allocator);
    const int32_t parents[4] = {-1, 0, 1, 0};
    for (uint32_t i = 0; i < 4; ++i)
    {
        s->m_Node[i].m_ParentId = parents[i];
        s->m_ID[i] = 50 + i;
    }
    s->m_Node[2].m_AxesId = 0;
    return s;
}

TEST(SkeletonTransfer, NullTargetsAreWrittenAsEmptyRecords)
{
    CountingAllocator allocator;
    Holder holder;
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(holder, allocator);
    // Three zero counts, then the pose's zero count.
    ASSERT_EQ(bytes.size(), 16u);
    for (size_t i = 0; i < 16; i += 4)
        EXPECT_EQ(kinemotest::ReadU32(bytes, i), 0u);
    ASSERT_FALSE(holder.m_Skeleton.IsNull());
    EXPECT_EQ(holder.m_Skeleton->m_Count, 0u);
    Holder back;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, back, allocator));
    EXPECT_TRUE(back.m_Skeleton->m_Node.IsNull());
    EXPECT_TRUE(back.m_Skeleton->m_AxesArray.IsNull());
}

TEST(SkeletonTransfer, RoundTripsThroughBinarySwappedAndTypeTree)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    s->m_AxesArray[0].m_Length = 2.5f;
    s->m_AxesArray[0].m_Limit.m_Max = math::float3{-3, -2, -1, 0};
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*s, allocator);
    EXPECT_EQ(bytes.size(), 4u + 4 * 8 + 4 + 4 * 4 + 4 + 76);
    dynamic_array<uint8_t> swappedBytes = WriteValue<SwappedBinaryWriteTransfer>(*s);
    TypeTree tree;
    Skeleton temp;
    kinemotest::BuildRecordTree(temp, tree);

    Skeleton a, b, c;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, a, allocator));
    ASSERT_TRUE(kinemotest::ReadRecord<SwappedBinaryReadTransfer>(swappedBytes, b, allocator));
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, c, allocator));
    for (Skeleton* r : {&a, &b, &c})
    {
        ASSERT_EQ(r->m_Count, 4u);
        EXPECT_EQ(r->m_Node[3].m_ParentId, 0);
        EXPECT_EQ(r->m_Node[2].m_AxesId, 0);
        EXPECT_EQ(r->m_ID[3], 53u);
        ASSERT_EQ(r->m_AxesCount, 1u);
        EXPECT_EQ(r->m_AxesArray[0].m_Length, 2.5f);
        EXPECT_EQ(r->m_AxesArray[0].m_Limit.m_Max.x, -3.0f);
        EXPECT_EQ(r->m_AxesArray[0].m_Type, 3u);
        EXPECT_TRUE(ValidateSkeleton(*r));
    }
}

TEST(SkeletonTransfer, OldDataKeepsDefaults)
{
    CountingAllocator allocator;
    OldSkeleton old;
    old.Fill(allocator, 3, 3);
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, allocator);
    TypeTree tree;
    kinemotest::BuildRecordTree(old, tree);
    Skeleton s;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, s, allocator));
    ASSERT_EQ(s.m_Count, 3u);
    EXPECT_EQ(s.m_Node[2].m_ParentId, 1);
    EXPECT_EQ(s.m_Node[2].m_AxesId, -1);
    EXPECT_EQ(s.m_ID[1], 1001u);
    ASSERT_EQ(s.m_AxesCount, 1u);
    EXPECT_EQ(s.m_AxesArray[0].m_PreQ.y, 1.0f);
    EXPECT_EQ(s.m_AxesArray[0].m_Length, 1.0f);
    EXPECT_EQ(s.m_AxesArray[0].m_Type, 3u);
    EXPECT_EQ(s.m_AxesArray[0].m_Limit.m_Min.x, 1.0f);
}

TEST(SkeletonTransfer, DifferingNodeAndIdCountsReadAsEmpty)
{
    CountingAllocator allocator;
    // Node count 2 (two nodes of 8 bytes), id count 3 (three ids), axes count 0.
    const int32_t words[] = {2, -1, -1, 0, -1, 3, 1, 2, 3, 0};
    dynamic_array<uint8_t> bytes;
    bytes.resize_initialized(sizeof(words), 0);
    memcpy(bytes.data(), words, sizeof(words));
    Skeleton s;
    std::string log = CaptureLogOf([&] { kinemotest::ReadRecord<BinaryReadTransfer>(bytes, s, allocator); });
    EXPECT_EQ(s.m_Count, 0u);
    EXPECT_TRUE(s.m_Node.IsNull());
    EXPECT_TRUE(s.m_ID.IsNull());
    EXPECT_NE(log.find("2 nodes but 3 ids"), std::string::npos) << log;
}

TEST(SkeletonTransfer, TypeTreeReadAllocatesOnlyStoredTargets)
{
    CountingAllocator allocator;
    HolderWithoutPose old;
    old.m_Skeleton.Set(MakeChain(allocator));
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(old, allocator);
    TypeTree tree;
    kinemotest::BuildRecordTree(old, tree);
    // The tree names the target record "data" under an "OffsetPtr" node.
    TypeTreeIterator pointer = tree.Root().Children();
    EXPECT_STREQ(pointer.Type(), "OffsetPtr");
    EXPECT_STREQ(pointer.Children().Name(), "data");
    EXPECT_STREQ(pointer.Children().Type(), "Skeleton");
    Holder holder;
    ASSERT_TRUE(kinemotest::ReadRecordWithTree(tree, bytes, holder, allocator));
    ASSERT_FALSE(holder.m_Skeleton.IsNull());
    EXPECT_EQ(holder.m_Skeleton->m_Count, 4u);
    EXPECT_TRUE(holder.m_SkeletonPose.IsNull());
    // Remapping references visits nothing inside blob records.
    PPtrRemapTransfer remap(0, true);
    remap.Transfer(holder, "Base");
    EXPECT_EQ(holder.m_Skeleton->m_Count, 4u);
}

TEST(SkeletonTransfer, CountsAreBoundByTheStoredElementSize)
{
    // Ten axes records need 760 bytes; 100 remain. Nine nodes need 72; 72 remain.
    struct Case
    {
        int32_t nodes, axes;
        size_t tail;
        bool ok;
    } cases[] = {{0, 10, 100, false}, {0, 1, 76, true}, {9, 0, 0, true}, {10, 0, 0, false}};
    for (const Case& c : cases)
    {
        CountingAllocator allocator;
        dynamic_array<uint8_t> bytes;
        size_t nodeBytes = size_t(c.nodes) * 8;
        bytes.resize_initialized(4 + nodeBytes + (c.nodes == 10 ? 0 : 8 + c.tail + (c.nodes ? 4 * size_t(c.nodes) : 0)), 0);
        memcpy(bytes.data(), &c.nodes, 4);
        if (c.nodes != 10)
        {
            memcpy(bytes.data() + 4 + nodeBytes, &c.nodes, 4);
            memcpy(bytes.data() + 8 + nodeBytes + 4 * size_t(c.nodes), &c.axes, 4);
        }
        else
            bytes.resize_initialized(4 + 72, 0);
        Skeleton s;
        size_t before = allocator.m_Bytes;
        EXPECT_EQ(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, s, allocator), c.ok) << c.nodes << " " << c.axes;
        if (!c.ok)
            EXPECT_LT(allocator.m_Bytes - before, 128u);
        else
            EXPECT_EQ(s.m_AxesCount, uint32_t(c.axes));
    }
}

TEST(SkeletonTransfer, PoseTakesFourPlusFortyBytesPerBone)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    SkeletonPose* pose = CreateSkeletonPose(*s, allocator);
    pose->m_X[3].t = math::float3{7, 8, 9, 0};
    dynamic_array<uint8_t> bytes = kinemotest::WriteRecord<BinaryWriteTransfer>(*pose, allocator);
    EXPECT_EQ(bytes.size(), 4u + 40 * 4);
    SkeletonPose back;
    ASSERT_TRUE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, back, allocator));
    EXPECT_EQ(back.m_X[3].t.y, 8.0f);
    EXPECT_TRUE(ValidateSkeleton(*s, &back));
    // A damaged count larger than the data is refused.
    uint32_t huge = 0x7fffffff;
    memcpy(bytes.data(), &huge, 4);
    SkeletonPose damaged;
    EXPECT_FALSE(kinemotest::ReadRecord<BinaryReadTransfer>(bytes, damaged, allocator));
    EXPECT_EQ(damaged.m_Count, 0u);
}

TEST(Skeleton, ValidateRejectsWhatPropagationCannotUse)
{
    struct Case
    {
        int32_t parents[3];
        int32_t axes[3];
        bool valid;
    } cases[] = {
        {{-1, 0, 1}, {-1, 0, -1}, true},
        {{-1, 2, 0}, {-1, -1, -1}, false}, // parent after child
        {{-1, 1, 0}, {-1, -1, -1}, false}, // own parent
        {{0, 0, 0}, {-1, -1, -1}, false},  // root with a parent
        {{-1, -1, 0}, {-1, -1, -1}, false}, // second root
        {{-1, 0, 0}, {-1, 1, -1}, false},  // axes id past the axes count
        {{-1, 0, 0}, {-2, -1, -1}, false},
    };
    CountingAllocator allocator;
    for (const Case& c : cases)
    {
        Skeleton* s = CreateSkeleton(3, 1, allocator);
        for (uint32_t i = 0; i < 3; ++i)
        {
            s->m_Node[i].m_ParentId = c.parents[i];
            s->m_Node[i].m_AxesId = c.axes[i];
        }
        EXPECT_EQ(ValidateSkeleton(*s), c.valid) << c.parents[0] << c.parents[1] << c.parents[2];
    }
    Skeleton* s = MakeChain(allocator);
    Skeleton* other = CreateSkeleton(3, 0, allocator);
    SkeletonPose* shortPose = CreateSkeletonPose(*other, allocator);
    EXPECT_FALSE(ValidateSkeleton(*s, shortPose));
}

TEST(SkeletonMath, CreateCopyFindAndMaps)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    EXPECT_EQ(s->m_AxesArray[0].m_Sgn.w, 1.0f);
    EXPECT_EQ(s->m_AxesArray[0].m_Limit.m_Max.w, -1.0f);
    Skeleton* copy = CreateSkeleton(4, 1, allocator);
    CopySkeleton(*s, *copy);
    EXPECT_EQ(copy->m_ID[2], 52u);
    EXPECT_EQ(copy->m_Node[2].m_AxesId, 0);
    EXPECT_EQ(FindSkeletonNode(*s, 53), 3);
    EXPECT_EQ(FindSkeletonNode(*s, 99), -1);

    Skeleton* to = CreateSkeleton(2, 0, allocator);
    to->m_ID[0] = 53;
    to->m_ID[1] = 50;
    int32_t map[4];
    BuildSkeletonIndexMap(map, *s, *to);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], -1);
    EXPECT_EQ(map[3], 0);
    int32_t twoToOne[4] = {0, -1, 0, 1};
    int32_t inverse[2];
    InvertSkeletonIndexMap(inverse, twoToOne, *s, *to);
    EXPECT_EQ(inverse[0], 2); // the later source wins
    EXPECT_EQ(inverse[1], 3);
    DestroySkeleton(copy, allocator);
    DestroySkeleton(nullptr, allocator);

    SkeletonMaskElement elements[2] = {{7, 0.5f}, {8, 1.0f}};
    SkeletonMask* mask = CreateSkeletonMask(2, elements, allocator);
    EXPECT_EQ(mask->m_Data[1].m_PathHash, 8u);
    DestroySkeletonMask(mask, allocator);
}

TEST(SkeletonMath, FreshPoseComposesToIdentity)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    SkeletonPose* local = CreateSkeletonPose(*s, allocator);
    SkeletonPose* global = CreateSkeletonPose(*s, allocator);
    SkeletonPoseComputeGlobal(*s, *local, *global);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const math::xform& g = global->m_X[i];
        const float expected[12] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
        EXPECT_EQ(memcmp(&g, expected, sizeof(expected)), 0) << i;
        EXPECT_EQ(g.t.w, 0.0f);
        EXPECT_EQ(g.q.w, 1.0f);
        EXPECT_EQ(g.s.x, 1.0f);
        EXPECT_EQ(g.s.w, 1.0f);
    }
}

TEST(SkeletonMath, ChainsAndRotationChains)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    SkeletonPose* local = CreateSkeletonPose(*s, allocator);
    SkeletonPose* global = CreateSkeletonPose(*s, allocator);
    float h = std::sqrt(0.5f);
    for (uint32_t i = 0; i < 4; ++i)
    {
        local->m_X[i].t = math::float3{1, 0, 0, 0};
        local->m_X[i].q = math::float4{0, 0, h, h};
        local->m_X[i].s = math::float3{2, 2, 2, 1};
    }
    SkeletonPoseComputeGlobal(*s, *local, *global);
    // Node 2: three 90-degree turns; translation 1 + 2*(0,1,0) + 4*(-1,0,0).
    EXPECT_NEAR(global->m_X[2].t.x, -3.0f, 1e-5f);
    EXPECT_NEAR(global->m_X[2].t.y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(global->m_X[2].s.x, 8.0f);

    // index = stop: only that node, from its parent's current global.
    SkeletonPose* chain = CreateSkeletonPose(*s, allocator);
    chain->m_X[1] = global->m_X[1];
    SkeletonPoseComputeGlobalChain(*s, *local, *chain, 2, 2);
    EXPECT_NEAR(chain->m_X[2].t.x, -3.0f, 1e-5f);
    EXPECT_EQ(chain->m_X[0].t.x, 0.0f); // root untouched
    SkeletonPose* full = CreateSkeletonPose(*s, allocator);
    SkeletonPoseComputeGlobalChain(*s, *local, *full, 2, 0);
    EXPECT_NEAR(full->m_X[2].t.y, 2.0f, 1e-5f);

    // Back to locals along the chain.
    SkeletonPose* back = CreateSkeletonPose(*s, allocator);
    SkeletonPoseComputeLocalChain(*s, *global, *back, 2, 0);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(back->m_X[i].t.x, 1.0f, 1e-5f) << i;
        EXPECT_NEAR(back->m_X[i].q.z, h, 1e-5f) << i;
        EXPECT_NEAR(back->m_X[i].s.y, 2.0f, 1e-5f) << i;
    }

    SkeletonPose* rot = CreateSkeletonPose(*s, allocator);
    SkeletonPoseComputeGlobalRotationChain(*s, *local, *rot, 2, 0);
    EXPECT_NEAR(rot->m_X[2].q.z, std::sin(3 * 0.785398163f), 1e-5f);
    EXPECT_EQ(rot->m_X[2].t.x, 0.0f);
    SkeletonPose* rotBack = CreateSkeletonPose(*s, allocator);
    SkeletonPoseComputeLocalRotationChain(*s, *rot, *rotBack, 2, 0);
    EXPECT_NEAR(rotBack->m_X[2].q.w, h, 1e-5f);
    EXPECT_NEAR(rotBack->m_X[0].q.z, h, 1e-5f);
}

TEST(SkeletonMath, MatricesMatchTransformComposition)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    SkeletonPose* local = CreateSkeletonPose(*s, allocator);
    SkeletonPose* global = CreateSkeletonPose(*s, allocator);
    float h = std::sqrt(0.5f);
    local->m_X[1].t = math::float3{1, 2, 3, 0};
    local->m_X[1].q = math::float4{h, 0, 0, h};
    local->m_X[1].s = math::float3{1, 2, 3, 1};
    local->m_X[2].t = math::float3{0, 1, 0, 0};
    SkeletonPoseComputeGlobal(*s, *local, *global);
    SkeletonMatrixPose* lm = CreateSkeletonMatrixPose(*s, allocator);
    SkeletonMatrixPose* gm = CreateSkeletonMatrixPose(*s, allocator);
    EXPECT_EQ(lm->m_X[0].m_Col[2].z, 1.0f);
    EXPECT_EQ(lm->m_X[0].m_Col[3].w, 0.0f);
    SkeletonPoseToMatrices(*local, *lm);
    SkeletonMatrixPoseComputeGlobal(*s, *lm, *gm);
    // Node 2 sits at (1,2,3) + rotate((0, 2, 0)) = (1, 2, 5).
    EXPECT_NEAR(gm->m_X[2].m_Col[3].x, global->m_X[2].t.x, 1e-5f);
    EXPECT_NEAR(gm->m_X[2].m_Col[3].y, 2.0f, 1e-5f);
    EXPECT_NEAR(gm->m_X[2].m_Col[3].z, 5.0f, 1e-5f);
    EXPECT_NEAR(global->m_X[2].t.z, 5.0f, 1e-5f);
    // Column 1 of node 1: rotated y axis (0,0,1) times scale 2.
    EXPECT_NEAR(lm->m_X[1].m_Col[1].z, 2.0f, 1e-6f);
}

TEST(SkeletonMath, RotationWithScaleSignsFlipsComponents)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    SkeletonPose* local = CreateSkeletonPose(*s, allocator);
    local->m_X[1].q = math::float4{0.1f, 0.2f, 0.3f, 0.9f};
    local->m_X[0].s = math::float3{-1, 1, 1, 1};
    math::float4 c = SkeletonPoseGlobalRotationWithScaleSigns(*s, *local, 1);
    EXPECT_FLOAT_EQ(c.x, 0.1f);
    EXPECT_FLOAT_EQ(c.y, -0.2f);
    EXPECT_FLOAT_EQ(c.z, -0.3f);
    EXPECT_FLOAT_EQ(c.w, 0.9f);
    local->m_X[0].s = math::float3{1, -0.0f, 1, 1};
    math::float4 d = SkeletonPoseGlobalRotationWithScaleSigns(*s, *local, 1);
    EXPECT_FLOAT_EQ(d.x, -0.1f);
    EXPECT_FLOAT_EQ(d.y, 0.2f);
}

TEST(SkeletonMath, PoseCopies)
{
    CountingAllocator allocator;
    Skeleton* s = MakeChain(allocator);
    SkeletonPose* a = CreateSkeletonPose(*s, allocator);
    Skeleton* small = CreateSkeleton(2, 0, allocator);
    SkeletonPose* b = CreateSkeletonPose(*small, allocator);
    a->m_X[1].t.x = 5.0f;
    a->m_X[0].t.x = 4.0f;
    CopySkeletonPose(*a, *b);
    EXPECT_EQ(b->m_X[1].t.x, 5.0f);
    int32_t indices[2] = {3, 2};
    CopySkeletonPoseToIndices(*b, *a, 2, indices);
    EXPECT_EQ(a->m_X[3].t.x, 4.0f);
    EXPECT_EQ(a->m_X[2].t.x, 5.0f);
}

} // namespace SkeletonTests
