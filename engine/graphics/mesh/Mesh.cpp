// The mesh's data model: shared data with copy on write, layout changes, change
// notifications, bounds, bone bounds, colour order, device formats and load-time checks.
#include "engine/graphics/mesh/Mesh.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/mesh/MeshIDGenerator.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/PositionBoxLanes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"

namespace mesh_detail
{
void DefaultDelivery(Object* owner, const MessageIdentifier& message, Mesh& mesh)
{
    MessageData data;
    data.pointer = &mesh;
    if (&message == &Messages::kOnDidModifyMeshDelete)
        data.type = &TypeStorage::Mesh;
    SendMessageToObject(owner, message, data);
}
MeshUserMessageDelivery g_Delivery = &DefaultDelivery;

Object* ProduceMesh(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Mesh(label);
}
void RegisterMeshClassAtStartUp(void*)
{
    RegisterMeshClass();
}
RegisterRuntimeInitializeAndCleanup g_MeshClassRegistration(&RegisterMeshClassAtStartUp, nullptr);

// Scratch of up to 1,996 bytes on the stack, larger ones from the temporary allocator.
template <typename T> struct Scratch
{
    static const size_t kStackBytes = 1996;
    alignas(16) uint8_t stack[kStackBytes];
    T* data;
    bool heap;
    explicit Scratch(size_t count) : data(nullptr), heap(false)
    {
        if (count * sizeof(T) <= kStackBytes)
            data = reinterpret_cast<T*>(stack);
        else
        {
            data = static_cast<T*>(QUARN_MALLOC_ALIGNED(kMemTempAlloc, count * sizeof(T), 16));
            heap = true;
        }
    }
    ~Scratch()
    {
        if (heap)
            QUARN_FREE(kMemTempAlloc, data);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};
// The box of the named positions without reading a position per index, where it can be had:
// when the indices span no more vertices than there are indices and all lie below vertexCount,
// the box of the vertex range [lowest, highest] holds every named position, and it is their box
// exactly when each of its six faces is reached by a vertex the indices name. That is checked
// for the first vertex reaching each face; false (nothing known) when one of them is not
// named, or the indices do not fit the test.
typedef uint16_t IndexLanes __attribute__((vector_size(16)));
typedef int32_t IdLanes __attribute__((vector_size(16)));
inline IndexLanes LoadIndexLanes(const uint16_t* p)
{
    IndexLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// `knownRange` (lowest, highest), when given, is a range holding every index (a caller that built
// the indices knows it): the range scan of step 1 is skipped.
bool RangeBoxIfExtremesNamed(const uint8_t* positions, uint32_t stride, const uint16_t* indices, uint32_t count,
                             uint32_t vertexCount, Vector3f& outMin, Vector3f& outMax,
                             const uint32_t* knownRange = nullptr)
{
    if (count < 64)
        return false; // the scan by index is as cheap
    uint32_t lowest = 0xFFFF, highest = 0;
    uint32_t i = 0;
    if (knownRange != nullptr)
    {
        lowest = knownRange[0];
        highest = knownRange[1];
        if (lowest > highest)
            return false;
    }
    else
    {
        // 1. The range of the indices, as signed lanes offset by 0x8000 (signed 16-bit minimum and
        // maximum are single instructions where unsigned ones are not).
        typedef int16_t SignedLanes __attribute__((vector_size(16)));
        const SignedLanes flip = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
        SignedLanes vlo = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
        SignedLanes vhi = flip;
        for (; i + 8 <= count; i += 8)
        {
            SignedLanes v;
            std::memcpy(&v, indices + i, sizeof v);
            v ^= flip;
            vlo = v < vlo ? v : vlo;
            vhi = v > vhi ? v : vhi;
        }
        for (int k = 0; k < 8; ++k)
        {
            lowest = std::min<uint32_t>(lowest, uint32_t(uint16_t(vlo[k] ^ int16_t(-32768))));
            highest = std::max<uint32_t>(highest, uint32_t(uint16_t(vhi[k] ^ int16_t(-32768))));
        }
        for (; i < count; ++i)
        {
            lowest = std::min<uint32_t>(lowest, indices[i]);
            highest = std::max<uint32_t>(highest, indices[i]);
        }
    }
    if (highest >= vertexCount || highest - lowest + 1 > count)
        return false;
    // 2. The range's box, in blocks of 256 vertices whose boxes are kept (so that step 3 looks
    // into one block per face), two vertices at a time into two boxes. A vertex with another
    // after it is read as 16 bytes (within the block of vertex data: the next vertex starts at
    // least 16 bytes on), the fourth lane ignored.
    const uint32_t kBlock = 256;
    BoundsLanes blockLow[256], blockHigh[256];
    const float inf = std::numeric_limits<float>::infinity();
    const BoundsLanes none = {inf, inf, inf, inf}, noneHigh = {-inf, -inf, -inf, -inf};
    BoundsLanes lo0 = none, hi0 = noneHigh;
    const bool wide = stride >= 16;
    auto load = [&](uint32_t vertex) -> BoundsLanes
    {
        const uint8_t* at = positions + size_t(stride) * vertex;
        if (wide && vertex < highest)
        {
            BoundsLanes p;
            std::memcpy(&p, at, sizeof p);
            return p;
        }
        return LoadPositionLanes(at);
    };
    uint32_t blocks = 0;
    for (uint32_t first = lowest; first <= highest; first += kBlock, ++blocks)
    {
        const uint32_t last = std::min(highest, first + kBlock - 1);
        BoundsLanes bl0 = none, bl1 = none, bh0 = noneHigh, bh1 = noneHigh;
        uint32_t v = first;
        if (wide)
        {
            // Both vertices of a step have another after them.
            const uint8_t* at = positions + size_t(stride) * v;
            for (; v + 1 <= last && v + 2 <= highest; v += 2, at += 2 * size_t(stride))
            {
                BoundsLanes p, q;
                std::memcpy(&p, at, sizeof p);
                std::memcpy(&q, at + stride, sizeof q);
                bl0 = p < bl0 ? p : bl0;
                bh0 = p > bh0 ? p : bh0;
                bl1 = q < bl1 ? q : bl1;
                bh1 = q > bh1 ? q : bh1;
            }
        }
        for (; v <= last; ++v)
        {
            const BoundsLanes p = load(v);
            bl0 = p < bl0 ? p : bl0;
            bh0 = p > bh0 ? p : bh0;
        }
        bl0 = bl1 < bl0 ? bl1 : bl0;
        bh0 = bh1 > bh0 ? bh1 : bh0;
        blockLow[blocks] = bl0;
        blockHigh[blocks] = bh0;
        lo0 = bl0 < lo0 ? bl0 : lo0;
        hi0 = bh0 > hi0 ? bh0 : hi0;
    }
    // 3. The first vertex reaching each face (x, y, z low, then high), looked for in the first
    // block whose box reaches it: a face no position reaches (one of NaN values only) fails.
    uint32_t faceVertex[6];
    for (int f = 0; f < 6; ++f)
    {
        const int axis = f % 3;
        const bool low = f < 3;
        const float face = low ? lo0[axis] : hi0[axis];
        uint32_t block = 0;
        while (block < blocks && !((low ? blockLow[block][axis] : blockHigh[block][axis]) == face))
            ++block;
        if (block == blocks)
            return false;
        const uint32_t first = lowest + block * kBlock, last = std::min(highest, first + kBlock - 1);
        uint32_t v = first;
        while (v <= last && !(load(v)[axis] == face))
            ++v;
        if (v > last)
            return false;
        faceVertex[f] = v;
    }
    // 4. Each of those vertices must be named: six comparisons per eight indices, looked at
    // every 256 indices (most are found early).
    IndexLanes w0, w1, w2, w3, w4, w5, f0, f1, f2, f3, f4, f5;
    for (int k = 0; k < 8; ++k)
    {
        w0[k] = uint16_t(faceVertex[0]);
        w1[k] = uint16_t(faceVertex[1]);
        w2[k] = uint16_t(faceVertex[2]);
        w3[k] = uint16_t(faceVertex[3]);
        w4[k] = uint16_t(faceVertex[4]);
        w5[k] = uint16_t(faceVertex[5]);
        f0[k] = f1[k] = f2[k] = f3[k] = f4[k] = f5[k] = 0;
    }
    auto anyLane = [](const IndexLanes& x) -> bool
    {
        uint16_t any = 0;
        for (int k = 0; k < 8; ++k)
            any |= x[k];
        return any != 0;
    };
    auto allFound = [&]() -> bool
    {
        return anyLane(f0) && anyLane(f1) && anyLane(f2) && anyLane(f3) && anyLane(f4) && anyLane(f5);
    };
    // Each face vertex looked for first near where an ordered list (a combine's, a grid's) holds
    // it: at the index of the same fraction of the range; the full scan follows for those missed.
    const uint32_t kWindow = 512;
    uint32_t missed = 0;
    if (count >= 8 * kWindow)
        for (int f = 0; f < 6; ++f)
        {
            const uint32_t at = uint32_t(uint64_t(faceVertex[f] - lowest) * count / (uint64_t(highest - lowest) + 1));
            const uint32_t from = at > kWindow ? at - kWindow : 0, to = std::min(count, at + kWindow);
            uint32_t k = from;
            while (k < to && indices[k] != faceVertex[f])
                ++k;
            if (k == to)
                missed |= 1u << f;
        }
    bool named = count >= 8 * kWindow && missed == 0;
    for (i = 0; !named && i + 8 <= count; i += 8)
    {
        const IndexLanes x = LoadIndexLanes(indices + i);
        f0 |= (IndexLanes)(x == w0);
        f1 |= (IndexLanes)(x == w1);
        f2 |= (IndexLanes)(x == w2);
        f3 |= (IndexLanes)(x == w3);
        f4 |= (IndexLanes)(x == w4);
        f5 |= (IndexLanes)(x == w5);
        if ((i & 255) == 248 && allFound())
        {
            named = true;
            break;
        }
    }
    if (!named)
    {
        uint32_t pending = 0;
        const IndexLanes* found[6] = {&f0, &f1, &f2, &f3, &f4, &f5};
        for (int f = 0; f < 6; ++f)
            if (!anyLane(*found[f]))
                pending |= 1u << f;
        for (; i < count && pending != 0; ++i)
            for (int f = 0; f < 6; ++f)
                if (indices[i] == faceVertex[f])
                    pending &= ~(1u << f);
        if (pending != 0)
            return false;
    }
    outMin = Vector3f(lo0[0], lo0[1], lo0[2]);
    outMax = Vector3f(hi0[0], hi0[1], hi0[2]);
    return true;
}

// The box of the positions the indices name (those below vertexCount; false when none).
// Four boxes, each in one vector register, take the indices in turns, so that the min/max
// chains of consecutive indices overlap instead of waiting on each other.
inline void TakePosition(const uint8_t* positions, uint32_t stride, uint32_t index, uint32_t vertexCount,
                         BoundsLanes& lo, BoundsLanes& hi, uint32_t& used)
{
    if (index < vertexCount)
    {
        const BoundsLanes p = LoadPositionLanes(positions + size_t(stride) * index);
        lo = p < lo ? p : lo;
        hi = p > hi ? p : hi;
        ++used;
    }
}
bool IndexedPositionBounds(const uint8_t* positions, uint32_t stride, const uint16_t* indices, uint32_t count,
                           uint32_t vertexCount, Vector3f& outMin, Vector3f& outMax, const uint32_t* knownRange)
{
    if (RangeBoxIfExtremesNamed(positions, stride, indices, count, vertexCount, outMin, outMax, knownRange))
        return true;
    const float inf = std::numeric_limits<float>::infinity();
    BoundsLanes lo0 = {inf, inf, inf, inf}, lo1 = lo0, lo2 = lo0, lo3 = lo0;
    BoundsLanes hi0 = {-inf, -inf, -inf, -inf}, hi1 = hi0, hi2 = hi0, hi3 = hi0;
    uint32_t used = 0;
    uint32_t i = 0;
    for (; i + 3 < count; i += 4)
    {
        TakePosition(positions, stride, indices[i], vertexCount, lo0, hi0, used);
        TakePosition(positions, stride, indices[i + 1], vertexCount, lo1, hi1, used);
        TakePosition(positions, stride, indices[i + 2], vertexCount, lo2, hi2, used);
        TakePosition(positions, stride, indices[i + 3], vertexCount, lo3, hi3, used);
    }
    for (; i < count; ++i)
        TakePosition(positions, stride, indices[i], vertexCount, lo0, hi0, used);
    lo0 = lo1 < lo0 ? lo1 : lo0;
    hi0 = hi1 > hi0 ? hi1 : hi0;
    lo2 = lo3 < lo2 ? lo3 : lo2;
    hi2 = hi3 > hi2 ? hi3 : hi2;
    lo0 = lo2 < lo0 ? lo2 : lo0;
    hi0 = hi2 > hi0 ? hi2 : hi0;
    outMin = Vector3f(lo0[0], lo0[1], lo0[2]);
    outMax = Vector3f(hi0[0], hi0[1], hi0[2]);
    return used != 0;
}
} // namespace mesh_detail

void SetMeshUserMessageDelivery(MeshUserMessageDelivery delivery)
{
    mesh_detail::g_Delivery = delivery != nullptr ? delivery : &mesh_detail::DefaultDelivery;
}

void RegisterMeshClass()
{
    ClassImplementation implementation;
    implementation.factory = &mesh_detail::ProduceMesh;
    implementation.size = int32_t(sizeof(Mesh));
    SetClassImplementation(TypeStorage::Mesh, implementation);
}

// --- User and listener lists ---------------------------------------------------------------

void MeshUserNode::Unlink()
{
    // Linking to no owner only unlinks.
    if (mesh != nullptr)
        mesh->AddUser(*this, nullptr);
}

MeshBoundsListener::~MeshBoundsListener()
{
    Unlink();
}

// --- Construction --------------------------------------------------------------------------

Mesh::Mesh(MemLabelId label)
    : NamedObject(label), m_SharedData(SharedMeshData::Create(label)), m_Buffers(MeshBuffers::Create(label)),
      m_MeshCompression(0), m_IsReadable(true), m_KeepVertices(false), m_KeepIndices(false),
      m_MeshFlags(kMeshVertexDataChanged | kMeshIndexDataChanged), m_LocalAABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)),
      m_BoneNameHashes(label), m_CachedBonesBounds(label), m_RootBoneNameHash(0),
      m_HighestBoneIndex(-1), m_SkinBuffers{nullptr, nullptr, nullptr}, m_MeshUsageFlags(0), m_MeshID(0),
      m_UsersHead(nullptr), m_ListenersHead(nullptr), m_OwnerInstanceID(0)
{
    m_SharedData->subMeshes.push_back(SubMesh());
}

Mesh::~Mesh()
{
    if (m_SharedData != nullptr || m_Buffers != nullptr)
        CleanupBeforeDestroy();
}

const Type* Mesh::GetTypeRecord() const
{
    return &TypeStorage::Mesh;
}

const Type* Mesh::GetTypeStatic()
{
    return &TypeStorage::Mesh;
}

void Mesh::CleanupBeforeDestroy()
{
    if (m_SharedData == nullptr && m_Buffers == nullptr)
        return;
    NotifyUsers(Messages::kOnDidModifyMeshDelete);
    while (m_UsersHead != nullptr)
    {
        MeshUserNode* node = m_UsersHead;
        m_UsersHead = node->next;
        node->prev = node->next = nullptr;
        node->mesh = nullptr;
    }
    while (m_ListenersHead != nullptr)
        m_ListenersHead->Unlink();
    ReleaseCollisionMeshes();
    UnloadFromGfxDevice();
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
    if (m_SpareData != nullptr)
        m_SpareData->Release();
    m_SpareData = nullptr;
    if (m_Buffers != nullptr)
        m_Buffers->Release();
    m_Buffers = nullptr;
    if (m_MeshID != 0)
        MeshIDGenerator::Release(m_MeshID);
    m_MeshID = 0;
}

void Mesh::PostLoad(int)
{
    UploadMeshData(!m_IsReadable);
    if (m_MeshID == 0)
        m_MeshID = MeshIDGenerator::Allocate();
}

void Mesh::AddUser(MeshUserNode& node, Object* owner)
{
    if (node.mesh != nullptr)
    {
        // Unlinking from whichever mesh holds it.
        Mesh* holder = node.mesh;
        if (node.prev != nullptr)
            node.prev->next = node.next;
        else if (holder->m_UsersHead == &node)
            holder->m_UsersHead = node.next;
        if (node.next != nullptr)
            node.next->prev = node.prev;
        node.prev = node.next = nullptr;
        node.mesh = nullptr;
        if (owner == nullptr)
            return;
    }
    if (owner == nullptr)
        return;
    node.owner = owner;
    node.mesh = this;
    node.prev = nullptr;
    node.next = m_UsersHead;
    if (m_UsersHead != nullptr)
        m_UsersHead->prev = &node;
    m_UsersHead = &node;
}

void Mesh::AddNonObjectUser(MeshUserNode& node)
{
    node.Unlink();
    node.owner = nullptr;
    node.mesh = this;
    node.prev = nullptr;
    node.next = m_UsersHead;
    if (m_UsersHead != nullptr)
        m_UsersHead->prev = &node;
    m_UsersHead = &node;
}

void MeshBoundsListener::Unlink()
{
    if (m_Mesh == nullptr)
        return;
    if (m_Prev != nullptr)
        m_Prev->m_Next = m_Next;
    else
        m_Mesh->m_ListenersHead = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
    m_Mesh = nullptr;
}

void Mesh::AddBoundsListener(MeshBoundsListener& listener)
{
    listener.Unlink();
    listener.m_Mesh = this;
    listener.m_Prev = nullptr;
    listener.m_Next = m_ListenersHead;
    if (m_ListenersHead != nullptr)
        m_ListenersHead->m_Prev = &listener;
    m_ListenersHead = &listener;
}

void Mesh::NotifyUsers(const MessageIdentifier& message)
{
    MeshUserNode* node = m_UsersHead;
    while (node != nullptr)
    {
        // Taken first: the receiver may unlink its own node.
        MeshUserNode* next = node->next;
        if (node->owner != nullptr)
            mesh_detail::g_Delivery(node->owner, message, *this);
        node = next;
    }
}

void Mesh::NotifyBoundsChanged()
{
    NotifyUsers(Messages::kOnDidModifyMeshBounds);
    MeshBoundsListener* listener = m_ListenersHead;
    while (listener != nullptr)
    {
        MeshBoundsListener* next = listener->m_Next;
        listener->OnMeshBoundsChanged(*this);
        listener = next;
    }
}

// --- Shared data ---------------------------------------------------------------------------

void Mesh::UnshareMeshData()
{
    if (m_SharedData->refCount.load(std::memory_order_acquire) == 1)
        return;
    const MemLabelId label = GetMemoryLabel();
    SharedMeshData* copy = new (label, alignof(SharedMeshData), __FILE__, __LINE__) SharedMeshData(*m_SharedData, label);
    m_SharedData->Release();
    m_SharedData = copy;
}

const BlendShapeData& Mesh::GetBlendShapeData() const
{
    return m_SharedData->shapes;
}

BlendShapeData& Mesh::GetBlendShapeDataForWrite()
{
    UnshareMeshData();
    return m_SharedData->shapes;
}

bool Mesh::HasBlendShapes() const
{
    return !m_SharedData->shapes.channels.empty();
}

SharedMeshData* Mesh::AcquireSharedMeshData()
{
    m_SharedData->AddRef();
    return m_SharedData;
}

void Mesh::KeepSpareSharedMeshData(SharedMeshData* data)
{
    if (data == nullptr)
        return;
    // Only a block no draw record, render job or other mesh can still read may be refilled.
    if (m_SpareData == nullptr && data != m_SharedData && m_SharedData != nullptr &&
        data->refCount.load(std::memory_order_acquire) == 1)
    {
        m_SpareData = data;
        return;
    }
    data->Release();
}

void Mesh::PrefetchSpareForRefill() const
{
    const SharedMeshData* spare = m_SpareData;
    if (spare == nullptr)
        return;
    // Blocks a UI refill writes are a few kilobytes; a larger block is left to the hardware.
    const size_t kLine = 64, kMaxBytes = 8192;
    const auto ask = [](const void* p, size_t bytes) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < bytes; i += kLine)
            __builtin_prefetch(b + i, 1, 3);
    };
    ask(spare, sizeof(SharedMeshData));
    if (spare->vertexData.GetDataPtr() != nullptr)
        ask(spare->vertexData.GetDataPtr(), std::min<size_t>(size_t(spare->vertexData.GetDataSize()), kMaxBytes));
    if (spare->indexBuffer.data() != nullptr)
        ask(spare->indexBuffer.data(), std::min<size_t>(spare->indexBuffer.capacity(), kMaxBytes));
}

uint32_t Mesh::GetVertexCount() const
{
    return m_SharedData->vertexData.GetVertexCount();
}

uint32_t Mesh::GetAvailableChannels() const
{
    return m_SharedData->vertexData.GetChannelMask();
}

bool Mesh::HasBoneWeights() const
{
    return !m_SharedData->skin.empty();
}

StrideIterator Mesh::GetChannelBegin(int channel, int format, int minDimension) const
{
    const VertexData& vd = m_SharedData->vertexData;
    if (channel < 0 || channel >= kShaderChannelCount || !vd.HasChannel(channel) || vd.GetDataPtr() == nullptr)
        return StrideIterator{nullptr, 0};
    const ChannelInfo& info = vd.GetChannel(channel);
    if (info.format != format || info.dimension < minDimension)
        return StrideIterator{nullptr, 0};
    return StrideIterator{vd.GetDataPtr() + vd.GetChannelOffset(channel), vd.GetChannelStride(channel)};
}

StrideIterator Mesh::GetChannelEnd(int channel, int format, int minDimension) const
{
    StrideIterator it = GetChannelBegin(channel, format, minDimension);
    if (!it.IsNull())
        it.pointer += size_t(it.stride) * GetVertexCount();
    return it;
}

void Mesh::GetStreamsLayout(uint32_t outMasks[4]) const
{
    if (HasBoneWeights() || HasBlendShapes())
    {
        for (int s = 0; s < 4; ++s)
            outMasks[s] = kSplitStreamMasks[s];
        return;
    }
    const VertexData& vd = m_SharedData->vertexData;
    uint32_t others = 0;
    for (int s = 1; s < 4; ++s)
    {
        outMasks[s] = vd.GetStream(s).channelMask;
        others |= outMasks[s];
    }
    outMasks[0] = 0xFFu & ~others;
}

void Mesh::ResizeVertices(uint32_t vertexCount, uint32_t wantedChannels, uint32_t reformatChannels,
                          const ChannelFormatAndDimension formats[8], const uint32_t streamLayout[4])
{
    const uint32_t current = m_SharedData->vertexData.GetChannelMask();
    if (vertexCount == GetVertexCount() && reformatChannels == 0 && wantedChannels == current)
        return;
    UnshareMeshData();
    const uint32_t colorBit = 1u << kShaderChannelColor;
    if ((current & reformatChannels & colorBit) != 0 && formats[kShaderChannelColor].format != kChannelFormatColor)
        RestoreColorOrder(true);
    m_SharedData->vertexData.Resize(vertexCount, reformatChannels | (wantedChannels & ~current), current & ~wantedChannels,
                                    streamLayout, formats);
    if (!m_SharedData->skin.empty())
    {
        BoneWeights4 zero;
        std::memset(&zero, 0, sizeof(zero));
        m_SharedData->skin.resize_initialized(vertexCount, zero);
    }
    m_MeshFlags |= kMeshVertexDataChanged;
}

void Mesh::SetChannelFormat(int channel, int format, int dimension)
{
    if (channel < 0 || channel >= kShaderChannelCount)
        return;
    // A channel already in that form stays where it is: rebuilding the block would copy every
    // vertex for nothing (each script write of a channel would pay it twice).
    const VertexData& vertexData = m_SharedData->vertexData;
    if (vertexData.HasChannel(channel) && vertexData.GetChannel(channel).format == format &&
        vertexData.GetChannel(channel).dimension == dimension)
        return;
    ChannelFormatAndDimension formats[8];
    m_SharedData->vertexData.GetChannelFormats(formats);
    formats[channel] = ChannelFormatAndDimension{uint8_t(format), uint8_t(dimension)};
    uint32_t layout[4];
    GetStreamsLayout(layout);
    const uint32_t bit = 1u << channel;
    ResizeVertices(GetVertexCount(), GetAvailableChannels() | bit, bit, formats, layout);
}

void Mesh::AddChannel(int channel)
{
    if (channel < 0 || channel >= kShaderChannelCount)
        return;
    SetChannelFormat(channel, kDefaultChannelFormats[channel].format, kDefaultChannelFormats[channel].dimension);
}

void Mesh::RemoveChannel(int channel)
{
    if (channel < 0 || channel >= kShaderChannelCount)
        return;
    ChannelFormatAndDimension formats[8];
    m_SharedData->vertexData.GetChannelFormats(formats);
    uint32_t layout[4];
    GetStreamsLayout(layout);
    ResizeVertices(GetVertexCount(), GetAvailableChannels() & ~(1u << channel), 0, formats, layout);
}

void Mesh::SetChannelsDirty(uint32_t channelMask, bool indicesChanged)
{
    if (channelMask != 0)
        m_MeshFlags |= kMeshVertexDataChanged;
    if (indicesChanged)
        m_MeshFlags |= kMeshIndexDataChanged;
    if (indicesChanged || (channelMask & (1u << kShaderChannelVertex)) != 0)
    {
        MarkCollisionChanged();
        m_CachedBonesBounds.clear_dealloc();
    }
    NotifyUsers(Messages::kOnDidModifyMesh);
}

// --- Bounds --------------------------------------------------------------------------------

void Mesh::RecalculateSubMeshBounds(int subMesh)
{
    ComputeSubMeshBounds(subMesh);
    NotifyBoundsChanged();
}

void Mesh::ComputeSubMeshBounds(int subMesh, const SubMeshIndexFacts* known)
{
    UnshareMeshData();
    SharedMeshData& d = *m_SharedData;
    if (subMesh < 0 || size_t(subMesh) >= d.subMeshes.size())
        return;
    SubMesh& sm = d.subMeshes[subMesh];
    StrideIterator pos = GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    Vector3f mn, mx;
    bool any = false;
    const uint32_t vertexCount = GetVertexCount();
    const uint64_t end = uint64_t(sm.firstByte) + 2ull * sm.indexCount;
    if (!pos.IsNull() && sm.indexCount != 0 && end <= d.indexBuffer.size() && (sm.firstByte & 1u) == 0)
    {
        const uint16_t* indices = reinterpret_cast<const uint16_t*>(d.indexBuffer.data() + sm.firstByte);
        const uint32_t range[2] = {known != nullptr ? known->firstVertex : 0,
                                   known != nullptr ? known->firstVertex + known->vertexCount - 1 : 0};
        any = mesh_detail::IndexedPositionBounds(pos.pointer, pos.stride, indices, sm.indexCount, vertexCount, mn, mx,
                                                 known != nullptr && known->vertexCount != 0 ? range : nullptr);
    }
    sm.localAABB = any ? ToAABB(MinMaxAABB(mn, mx)) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void Mesh::RecalculateBounds()
{
    RecalculateBoundsFrom(nullptr, 0);
}

void Mesh::RecalculateBoundsFrom(const Vector3f* source, size_t count)
{
    UnshareMeshData();
    const uint32_t vertexCount = GetVertexCount();
    if (count != vertexCount)
        source = nullptr; // a listener of the change resized the mesh: the block is what it holds
    StrideIterator pos = GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    MinMaxAABB box;
    bool any = false;
    if (!pos.IsNull())
    {
        const auto at = [&](uint32_t v) { return source != nullptr ? source[v] : pos.LoadVector3(v); };
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            box.Encapsulate(at(v));
            any = true;
        }
        // Every shape at full weight lies inside the box.
        for (const BlendShapeVertex& bv : m_SharedData->shapes.vertices)
        {
            if (bv.index >= vertexCount)
                continue;
            box.Encapsulate(at(bv.index) + bv.vertex);
        }
    }
    m_LocalAABB = any ? ToAABB(box) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    for (size_t i = 0; i < m_SharedData->subMeshes.size(); ++i)
        ComputeSubMeshBounds(int(i));
    NotifyBoundsChanged();
}

void Mesh::ComputeSubMeshVertexRange(int subMesh)
{
    UnshareMeshData();
    SharedMeshData& d = *m_SharedData;
    if (subMesh < 0 || size_t(subMesh) >= d.subMeshes.size())
        return;
    SubMesh& sm = d.subMeshes[subMesh];
    const uint64_t end = uint64_t(sm.firstByte) + 2ull * sm.indexCount;
    if (sm.indexCount == 0 || end > d.indexBuffer.size() || (sm.firstByte & 1u) != 0)
    {
        sm.firstVertex = 0;
        sm.vertexCount = 0;
        return;
    }
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(d.indexBuffer.data() + sm.firstByte);
    uint32_t lo = 0xFFFF, hi = 0;
    for (uint32_t i = 0; i < sm.indexCount; ++i)
    {
        lo = std::min<uint32_t>(lo, indices[i]);
        hi = std::max<uint32_t>(hi, indices[i]);
    }
    sm.firstVertex = lo;
    sm.vertexCount = hi - lo + 1;
}

int Mesh::ComputeHighestBoneIndex()
{
    if (m_HighestBoneIndex != -1)
        return m_HighestBoneIndex;
    int highest = -1;
    for (const BoneWeights4& w : m_SharedData->skin)
    {
        for (int k = 0; k < 4; ++k)
        {
            if (w.boneIndex[k] < 0)
            {
                m_HighestBoneIndex = -2;
                return -2;
            }
            highest = w.boneIndex[k] > highest ? w.boneIndex[k] : highest;
        }
    }
    // An empty skin has no index above anything: cache 0 so the test below passes.
    m_HighestBoneIndex = highest < 0 ? 0 : highest;
    return m_HighestBoneIndex;
}

const dynamic_array<MinMaxAABB>& Mesh::GetCachedBonesBounds()
{
    const SharedMeshData& d = *m_SharedData;
    const size_t boneCount = d.bindPose.size();
    if (m_CachedBonesBounds.size() == boneCount)
        return m_CachedBonesBounds;
    const int highest = ComputeHighestBoneIndex();
    if (highest < 0 || (!d.skin.empty() && size_t(highest) >= boneCount))
    {
        WriteLogEntry("Bone index is not within the number of bones.", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        m_CachedBonesBounds.clear_dealloc();
        return m_CachedBonesBounds;
    }
    m_CachedBonesBounds.resize_initialized(boneCount, MinMaxAABB());
    for (MinMaxAABB& b : m_CachedBonesBounds)
        b.Init();
    StrideIterator pos = GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    const uint32_t vertexCount = GetVertexCount();
    if (pos.IsNull() || d.skin.size() != vertexCount)
        return m_CachedBonesBounds;

    const bool shapes = !m_SharedData->shapes.vertices.empty();
    mesh_detail::Scratch<MinMaxAABB> corners(shapes ? vertexCount : 1);
    if (shapes)
    {
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const Vector3f p = pos.LoadVector3(v);
            corners.data[v] = MinMaxAABB(p, p);
        }
        for (const BlendShapeVertex& bv : m_SharedData->shapes.vertices)
        {
            if (bv.index >= vertexCount)
                continue;
            const Vector3f p = pos.LoadVector3(bv.index);
            corners.data[bv.index].Encapsulate(p + bv.vertex);
        }
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const BoneWeights4& w = d.skin[v];
        for (int k = 0; k < 4; ++k)
        {
            if (!(w.weight[k] > 0.0f))
                continue;
            const Matrix4x4f& pose = d.bindPose[w.boneIndex[k]];
            MinMaxAABB& box = m_CachedBonesBounds[w.boneIndex[k]];
            if (shapes)
            {
                box.Encapsulate(pose.MultiplyPoint3(corners.data[v].min));
                box.Encapsulate(pose.MultiplyPoint3(corners.data[v].max));
            }
            else
                box.Encapsulate(pose.MultiplyPoint3(pos.LoadVector3(v)));
        }
    }
    return m_CachedBonesBounds;
}

// --- Colour order and device formats -------------------------------------------------------

void Mesh::SwizzleColorsIfNeeded(bool)
{
    const VertexData& vd = m_SharedData->vertexData;
    if (!vd.HasChannel(kShaderChannelColor) || vd.GetChannel(kShaderChannelColor).format != kChannelFormatColor)
    {
        m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
        return;
    }
    const bool device = GetGraphicsCaps().has8BitColorsInDeviceOrder;
    const bool stored = (m_MeshFlags & kMeshColorsInDeviceOrder) != 0;
    if (stored == device)
        return;
    // Converting between the two orders copies each 4-byte colour unchanged.
    if (device)
        m_MeshFlags |= kMeshColorsInDeviceOrder;
    else
        m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
}

void Mesh::RestoreColorOrder(bool)
{
    if ((m_MeshFlags & kMeshColorsInDeviceOrder) != 0)
        m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
}

void Mesh::FormatVertices()
{
    const VertexData& vd = m_SharedData->vertexData;
    ChannelFormatAndDimension formats[8];
    vd.GetChannelFormats(formats);
    uint32_t switched = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelFormatAndDimension f = formats[c];
        if (f.dimension == 0 || f.format == kChannelFormatFloat)
            continue;
        if ((GetVertexFormatDimensionMask(f.format) & (1 << (f.dimension - 1))) != 0)
            continue;
        formats[c].format = kChannelFormatFloat;
        if (c == kShaderChannelNormal)
            formats[c].dimension = 3;
        switched |= 1u << c;
    }
    if (switched != 0)
    {
        uint32_t layout[4];
        GetStreamsLayout(layout);
        ResizeVertices(GetVertexCount(), GetAvailableChannels(), switched, formats, layout);
    }
    SwizzleColorsIfNeeded(true);
}

// --- Collision meshes ----------------------------------------------------------------------

void* Mesh::GetBakedTriangleCollisionMesh()
{
    return m_CollisionData.GetSharedTriangleMesh(*this);
}

void* Mesh::GetBakedConvexCollisionMesh()
{
    return m_CollisionData.GetSharedConvexMesh(*this);
}

void Mesh::BakeCollisionMeshes()
{
    m_CollisionData.CookRequested(*this);
}

void Mesh::ReleaseCollisionMeshes()
{
    m_CollisionData.Release();
}

// --- Load-time checks ----------------------------------------------------------------------

bool Mesh::ValidateLoadedData()
{
    const SharedMeshData& d = *m_SharedData;
    const uint32_t vertexCount = GetVertexCount();
    const char* fault = nullptr;
    const VertexData& vd = d.vertexData;
    if (vertexCount != 0 && vd.GetChannelMask() != 0 && vd.GetDataPtr() == nullptr)
        fault = "vertex channels without data";
    if (fault == nullptr && (d.indexBuffer.size() & 1u) != 0)
        fault = "an index buffer of an odd byte count";
    for (size_t i = 0; fault == nullptr && i < d.subMeshes.size(); ++i)
    {
        const SubMesh& sm = d.subMeshes[i];
        if ((sm.firstByte & 1u) != 0 || uint64_t(sm.firstByte) + 2ull * sm.indexCount > d.indexBuffer.size())
            fault = "a sub-mesh outside the index buffer";
        else if (sm.indexCount != 0 && uint64_t(sm.firstVertex) + sm.vertexCount > vertexCount)
            fault = "a sub-mesh vertex range outside the vertices";
    }
    const uint16_t* indices = d.GetIndices();
    for (size_t i = 0; fault == nullptr && i < d.GetIndexCount(); ++i)
        if (indices[i] >= vertexCount)
            fault = "an index at or above the vertex count";
    if (fault == nullptr && !d.skin.empty() && d.skin.size() != vertexCount)
        fault = "bone weights that do not match the vertex count";
    for (size_t i = 0; fault == nullptr && i < m_SharedData->shapes.vertices.size(); ++i)
        if (m_SharedData->shapes.vertices[i].index >= vertexCount)
            fault = "a blend-shape vertex at or above the vertex count";
    for (size_t i = 0; fault == nullptr && i < m_SharedData->shapes.shapes.size(); ++i)
    {
        const MeshBlendShape& s = m_SharedData->shapes.shapes[i];
        if (uint64_t(s.firstVertex) + s.vertexCount > m_SharedData->shapes.vertices.size())
            fault = "a blend-shape frame outside the blend-shape vertices";
    }
    for (size_t i = 0; fault == nullptr && i < m_SharedData->shapes.channels.size(); ++i)
    {
        const MeshBlendShapeChannel& c = m_SharedData->shapes.channels[i];
        if (c.frameIndex < 0 || c.frameCount < 0 || int64_t(c.frameIndex) + c.frameCount > int64_t(m_SharedData->shapes.shapes.size()) ||
            int64_t(c.frameIndex) + c.frameCount > int64_t(m_SharedData->shapes.fullWeights.size()))
            fault = "a blend-shape channel outside the frames";
    }
    if (fault == nullptr)
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                        "Mesh '%s' holds %s; the mesh is emptied", GetName(), fault);
    m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    Clear(true);
    return false;
}

// --- Blend shapes ----------------------------------------------------------------------------

void BlendShapeData::EvaluateFourVertices(const uint32_t vertexIndices[4], const float* channelWeights, float* positions,
                                          float* normals) const
{
    auto applyFrame = [&](int32_t frame, float x)
    {
        if (!(x > 0.0001f) || frame < 0 || size_t(frame) >= shapes.size())
            return;
        if (x > 1.0f)
            x = 1.0f;
        const MeshBlendShape& shape = shapes[frame];
        if (uint64_t(shape.firstVertex) + shape.vertexCount > vertices.size())
            return;
        const BlendShapeVertex* begin = vertices.data() + shape.firstVertex;
        const BlendShapeVertex* end = begin + shape.vertexCount;
        for (int v = 0; v < 4; ++v)
        {
            const BlendShapeVertex* lo = begin;
            const BlendShapeVertex* hi = end;
            while (lo < hi)
            {
                const BlendShapeVertex* mid = lo + (hi - lo) / 2;
                if (mid->index < vertexIndices[v])
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo == end || lo->index != vertexIndices[v])
                continue;
            for (int c = 0; c < 3; ++c)
                positions[c * 4 + v] += x * lo->vertex[c];
            if (normals != nullptr && shape.hasNormals)
                for (int c = 0; c < 3; ++c)
                    normals[c * 4 + v] += x * lo->normal[c];
        }
    };
    for (size_t ch = 0; ch < channels.size(); ++ch)
    {
        const float w = channelWeights[ch];
        if (!(w > 0.0001f))
            continue;
        const MeshBlendShapeChannel& channel = channels[ch];
        if (channel.frameCount <= 0 || channel.frameIndex < 0 ||
            int64_t(channel.frameIndex) + channel.frameCount > int64_t(fullWeights.size()))
            continue;
        const float* full = fullWeights.data() + channel.frameIndex;
        const float first = full[0];
        if (w < first || channel.frameCount == 1)
        {
            applyFrame(channel.frameIndex, w / first);
            continue;
        }
        int j = 0;
        while (j < channel.frameCount - 2 && full[j + 1] < w)
            ++j;
        const float t = (w - full[j]) / (full[j + 1] - full[j]);
        applyFrame(channel.frameIndex + j, 1.0f - t);
        applyFrame(channel.frameIndex + j + 1, t);
    }
}
