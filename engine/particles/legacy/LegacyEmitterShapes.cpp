// Where a new legacy particle starts: inside an ellipsoid (or its shell) with tangential
// velocities, or at a mesh's vertices or on its triangles with a push along the normal.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/XorShift128.h"
#include "engine/particles/legacy/LegacyParticleStreams.h"
#include "engine/particles/legacy/LegacyParticles.h"

namespace legacyshapes_detail
{
const float kTwoPi = 6.2831853f;

// One direction of the tangent velocity: v / sqrt(lengthSquared), zero when that is tiny.
Vector3f Direction(const Vector3f& v, float lengthSquared)
{
    if (!(lengthSquared > 0.00001f))
        return Vector3f(0, 0, 0);
    const float inv = 1.0f / std::sqrt(lengthSquared);
    return v * inv;
}

// Float3 positions (and normals when present) and sub-mesh 0's 16-bit indices of a mesh.
struct MeshSource
{
    const uint8_t* positions = nullptr;
    uint32_t positionStride = 0;
    const uint8_t* normals = nullptr;
    uint32_t normalStride = 0;
    uint32_t vertexCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
    int32_t topology = -1;
    // Every index names a vertex and there are at least three: triangles can be read.
    bool trianglesUsable = false;

    Vector3f Position(uint32_t i) const
    {
        Vector3f p;
        std::memcpy(&p, positions + size_t(i) * positionStride, sizeof(p));
        return p;
    }
    Vector3f Normal(uint32_t i) const
    {
        if (normals == nullptr)
            return Vector3f(0, 0, 0);
        Vector3f n;
        std::memcpy(&n, normals + size_t(i) * normalStride, sizeof(n));
        return n;
    }
    bool Degenerate(uint32_t a, uint32_t b, uint32_t c) const { return a == b || b == c || a == c; }
};

bool IsFloat3(const ChannelInfo& c)
{
    return c.dimension >= 3 && c.format == kChannelFormatFloat;
}

// False when the mesh cannot be used at all (the particles then start at the emitter).
bool DescribeMesh(Mesh* mesh, MeshSource& out)
{
    if (mesh == nullptr || mesh->GetSubMeshCount() < 1)
        return false;
    const SharedMeshData& data = mesh->GetSharedData();
    const VertexData& v = data.vertexData;
    if (data.subMeshes.empty() || data.subMeshes[0].indexCount == 0 || v.GetDataPtr() == nullptr ||
        v.GetVertexCount() == 0 || !IsFloat3(v.GetChannel(kShaderChannelVertex)))
        return false;
    const VertexChannelPointer p = v.GetChannelPointer(kShaderChannelVertex, 0);
    out.positions = p.data;
    out.positionStride = p.stride;
    if (IsFloat3(v.GetChannel(kShaderChannelNormal)))
    {
        const VertexChannelPointer n = v.GetChannelPointer(kShaderChannelNormal, 0);
        out.normals = n.data;
        out.normalStride = n.stride;
    }
    out.vertexCount = v.GetVertexCount();
    const SubMesh& sub = data.subMeshes[0];
    out.topology = sub.topology;
    const size_t available = data.GetIndexCount();
    const size_t first = sub.firstByte / 2;
    if (first <= available)
    {
        out.indices = data.GetIndices() + first;
        out.indexCount = uint32_t(std::min<size_t>(sub.indexCount, available - first));
    }
    return true;
}

std::atomic<uint64_t> g_IndexChecks{0};

// Whether the triangles can be read: at least three indices, each naming a vertex.
bool IndicesNameVertices(const MeshSource& m)
{
    g_IndexChecks.fetch_add(1, std::memory_order_relaxed);
    bool usable = m.indexCount >= 3;
    for (uint32_t i = 0; i < m.indexCount && usable; ++i)
        usable = m.indices[i] < m.vertexCount;
    return usable;
}

// A strip's triangle ending at index i (2 .. count - 1) that has three distinct corners, searched
// forward from a random start over one full pass; false when the strip has none.
bool FindStripTriangle(const MeshSource& m, XorShift128& random, uint32_t corners[3])
{
    const uint32_t span = m.indexCount - 2;
    const uint32_t start = random.Get() % span + 2;
    for (uint32_t k = 0; k < span; ++k)
    {
        const uint32_t i = (start - 2 + k) % span + 2;
        const uint32_t a = m.indices[i - 2], b = m.indices[i - 1], c = m.indices[i];
        if (!m.Degenerate(a, b, c))
        {
            corners[0] = a;
            corners[1] = b;
            corners[2] = c;
            return true;
        }
    }
    return false;
}
} // namespace legacyshapes_detail

// ---- ellipsoid

EllipsoidParticleEmitter::EllipsoidParticleEmitter(MemLabelId label) : ParticleEmitter(label) {}
EllipsoidParticleEmitter::~EllipsoidParticleEmitter() = default;

const Type* EllipsoidParticleEmitter::GetTypeRecord() const
{
    return &TypeStorage::EllipsoidParticleEmitter;
}

const Type* EllipsoidParticleEmitter::GetTypeStatic()
{
    return &TypeStorage::EllipsoidParticleEmitter;
}

template <class TransferFunction>
void EllipsoidParticleEmitter::TransferFields(TransferFunction& transfer)
{
    ParticleEmitter::TransferFields(transfer);
    transfer.Align();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid");
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}

void EllipsoidParticleEmitter::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void EllipsoidParticleEmitter::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void EllipsoidParticleEmitter::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void EllipsoidParticleEmitter::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void EllipsoidParticleEmitter::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void EllipsoidParticleEmitter::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void EllipsoidParticleEmitter::InitParticles(LegacyParticleArray& particles, const Vector3f& velocity,
                                             const Matrix3x3f& rotation, int firstIndex)
{
    namespace d = legacyshapes_detail;
    XorShift128& random = GetLegacyParticleStream(kLegacyStreamEllipsoid);
    const float dt = LegacyFrameDelta();
    const Vector3f e = m_Ellipsoid;
    for (size_t i = size_t(std::max(firstIndex, 0)); i < particles.size(); ++i)
    {
        LegacyParticle& p = particles[i];
        InitParticleEnergy(p, random, dt);
        PlaceOnPath(p, velocity, random, dt);
        const float z = 1.0f - 2.0f * random.GetFloat();
        const float angle = LegacyRangedRandom(random, 0.0f, d::kTwoPi);
        const float radius = std::cbrt(LegacyRangedRandom(random, m_MinEmitterRange, 1.0f));
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        const Vector3f o(r * std::cos(angle) * e.x * radius, r * std::sin(angle) * e.y * radius, z * e.z * radius);
        p.position = p.position + rotation.MultiplyVector3(o);
        p.velocity = velocity;
        // The random velocity, rotation, angular velocity, colour and size (the draws' order).
        FinishParticle(p, rotation, random);
        const Vector3f around = d::Direction(Vector3f(o.z, 0.0f, -o.x), o.x * o.x + o.z * o.z) * tangentVelocity.x;
        const Vector3f second = d::Direction(Vector3f(o.x, 0.0f, -o.y), o.x * o.x + o.y * o.y) * tangentVelocity.y;
        const Vector3f outward = d::Direction(o, o.x * o.x + o.y * o.y + o.z * o.z) * tangentVelocity.z;
        p.velocity = p.velocity + rotation.MultiplyVector3(around + second + outward);
        m_Info.Grow(p.position);
    }
}

// ---- mesh

MeshParticleEmitter::MeshParticleEmitter(MemLabelId label) : ParticleEmitter(label) {}
MeshParticleEmitter::~MeshParticleEmitter()
{
    if (m_CheckedMeshData != nullptr)
        m_CheckedMeshData->Release();
}

uint64_t GetLegacyMeshIndexChecks()
{
    return legacyshapes_detail::g_IndexChecks.load(std::memory_order_relaxed);
}

void MeshParticleEmitter::Reset()
{
    ParticleEmitter::Reset();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

const Type* MeshParticleEmitter::GetTypeRecord() const
{
    return &TypeStorage::MeshParticleEmitter;
}

const Type* MeshParticleEmitter::GetTypeStatic()
{
    return &TypeStorage::MeshParticleEmitter;
}

template <class TransferFunction>
void MeshParticleEmitter::TransferFields(TransferFunction& transfer)
{
    ParticleEmitter::TransferFields(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    transfer.Align();
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    transfer.Transfer(m_Mesh, "m_Mesh");
}

void MeshParticleEmitter::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void MeshParticleEmitter::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshParticleEmitter::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void MeshParticleEmitter::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void MeshParticleEmitter::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshParticleEmitter::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void MeshParticleEmitter::OnMeshChanged()
{
    GameObject* go = GetGameObjectPtr();
    MeshFilter* filter = go != nullptr ? static_cast<MeshFilter*>(go->QueryComponentByType(&TypeStorage::MeshFilter))
                                       : nullptr;
    if (filter != nullptr && filter->GetSharedMesh() != m_Mesh.GetInstanceID())
        m_Mesh = PPtr<Mesh>(filter->GetSharedMesh());
}

void MeshParticleEmitter::InitParticles(LegacyParticleArray& particles, const Vector3f& velocity,
                                        const Matrix3x3f& rotation, int firstIndex)
{
    namespace d = legacyshapes_detail;
    XorShift128& random = GetLegacyParticleStream(kLegacyStreamMesh);
    const float dt = LegacyFrameDelta();
    d::MeshSource mesh;
    Mesh* meshObject = m_Mesh.Dereference();
    const bool usable = d::DescribeMesh(meshObject, mesh);
    // The indices are read through once per version of the mesh's data, not at every emission.
    if (usable)
    {
        if (&meshObject->GetSharedData() != m_CheckedMeshData)
        {
            if (m_CheckedMeshData != nullptr)
                m_CheckedMeshData->Release();
            m_CheckedMeshData = meshObject->AcquireSharedMeshData();
            m_CheckedTrianglesUsable = d::IndicesNameVertices(mesh);
        }
        mesh.trianglesUsable = m_CheckedTrianglesUsable;
    }
    Matrix3x3f S;
    S.SetIdentity();
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->QueryTransform())
            S = t->GetWorldScaleMatrix();
    Matrix3x3f normalMap = rotation;
    normalMap *= S;
    normalMap.InvertTranspose();
    for (size_t i = size_t(std::max(firstIndex, 0)); i < particles.size(); ++i)
    {
        LegacyParticle& p = particles[i];
        Vector3f P(0, 0, 0), N(0, 0, 0);
        if (usable && m_Systematic)
        {
            if (mesh.vertexCount == 0)
                continue;
            if (uint32_t(m_SystematicIndex) >= mesh.vertexCount || m_SystematicIndex < 0)
                m_SystematicIndex = 0;
            InitParticleEnergy(p, random, dt);
            P = mesh.Position(uint32_t(m_SystematicIndex));
            N = mesh.Normal(uint32_t(m_SystematicIndex));
            m_SystematicIndex = int32_t((uint32_t(m_SystematicIndex) + 1) % mesh.vertexCount);
        }
        else if (usable && !m_InterpolateTriangles)
        {
            if (mesh.vertexCount == 0)
                continue;
            const uint32_t v = random.Get() % mesh.vertexCount;
            InitParticleEnergy(p, random, dt);
            P = mesh.Position(v);
            N = mesh.Normal(v);
        }
        else if (usable && mesh.trianglesUsable)
        {
            InitParticleEnergy(p, random, dt);
            uint32_t c[3];
            if (mesh.topology == kMeshTopologyTriangles)
            {
                const uint32_t T = mesh.indexCount / 3;
                const uint32_t k = random.Get() % T;
                c[0] = mesh.indices[3 * k];
                c[1] = mesh.indices[3 * k + 1];
                c[2] = mesh.indices[3 * k + 2];
            }
            else if (mesh.topology != kMeshTopologyTriangleStrip || !d::FindStripTriangle(mesh, random, c))
            {
                // No triangle to stand on: the record stays as it arrived.
                std::memset(static_cast<void*>(&p), 0, sizeof(p));
                continue;
            }
            float a = random.GetFloat(), b = random.GetFloat();
            if (a + b > 1.0f)
            {
                a = 1.0f - a;
                b = 1.0f - b;
            }
            const float w = 1.0f - a - b;
            P = mesh.Position(c[0]) * a + mesh.Position(c[1]) * b + mesh.Position(c[2]) * w;
            N = mesh.Normal(c[0]) * a + mesh.Normal(c[1]) * b + mesh.Normal(c[2]) * w;
        }
        else
            InitParticleEnergy(p, random, dt); // no usable mesh: at the emitter, no normal
        PlaceOnPath(p, velocity, random, dt);
        p.position = p.position + rotation.MultiplyVector3(S.MultiplyVector3(P));
        const float speed = LegacyRangedRandom(random, m_MinNormalVelocity, m_MaxNormalVelocity);
        Vector3f n = normalMap.MultiplyVector3(N);
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = len > 0.0f ? n * (1.0f / len) : Vector3f(0, 0, 0);
        p.velocity = velocity + n * speed;
        FinishParticle(p, rotation, random);
        m_Info.Grow(p.position);
    }
}
