// The trigger module's behaviour: the particles are packed four to a block with both ends of
// their step and handed to the 3D and 2D physics services, which mark the lanes touching one of
// the listed colliders; the inside, outside, enter and exit actions then ignore, kill or list
// the particles. Runs inside the system's update.
#include <algorithm>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/object/Component.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"

namespace particletrigger_detail
{
enum Action
{
    kIgnore = 0,
    kKill = 1,
    kReport = 2,
};
enum List
{
    kInside = 0,
    kOutside = 1,
    kEnter = 2,
    kExit = 3,
};

// Just above 100: removed at the next removal pass whatever the particle's lifetime (an exact
// 100 would outlive a particle whose age no longer grows).
const float kKilledPercent = 100.00001f;

const Type* FindClass(const char* name)
{
    const TypeRegistry* registry = GetTypeRegistry();
    return registry != nullptr ? registry->FindTypeByName(name) : nullptr;
}

void Report(ParticleBuffer& b, int list, size_t index)
{
    ParticleTriggerEvent e;
    e.particleIndex = uint32_t(index);
    e.colliderInstanceID = 0;
    b.triggerEvents[list].push_back(e);
}

bool WasInside(const ParticleBuffer& b, size_t i)
{
    return b.usesTriggerBits && i < b.triggerBits.GetBitCount() && b.triggerBits.Test(i);
}

Vector3f Transformed(const Matrix4x4f& m, float x, float y, float z)
{
    return m.MultiplyPoint3(Vector3f(x, y, z));
}
} // namespace particletrigger_detail

void TriggerModule::PrepareColliders(ParticleUpdateContext& context) const
{
    namespace d = particletrigger_detail;
    static const Type* const collider3D = d::FindClass("Collider");
    static const Type* const collider2D = d::FindClass("Collider2D");
    ParticleUpdateContext::TriggerColliders& out = context.triggerColliders;
    out.count3D = out.count2D = 0;
    out.prepared = true;
    for (const auto& ref : collisionShapes)
    {
        Object* o = ref.instanceID != 0 ? FindObjectInInstanceIDMap(ref.instanceID) : nullptr;
        if (o == nullptr || !o->Is<Component>())
            continue;
        GameObject* go = static_cast<Component*>(o)->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        for (int c = 0; c < go->GetComponentCount(); ++c)
        {
            Component& component = go->GetComponentAtIndex(c);
            // Both collider classes derive from Component alone: the pointer is the same.
            if (collider3D != nullptr && component.IsDerivedFrom(collider3D))
            {
                out.colliders3D[out.count3D++] = &component;
                break;
            }
            if (collider2D != nullptr && component.IsDerivedFrom(collider2D))
            {
                out.colliders2D[out.count2D++] = &component;
                break;
            }
        }
    }
}

void TriggerModule::Update(ParticleUpdateContext& context, ParticleBuffer& b, size_t first, const float stepLengths[4]) const
{
    namespace d = particletrigger_detail;
    b.triggerEvents[d::kInside].clear();
    b.triggerEvents[d::kOutside].clear();
    const size_t count = b.GetCount();
    if (first >= count)
        return;
    if (inside == 0 && outside == 0 && enter == 0 && exit == 0)
        return;
    const bool tracking = enter == d::kReport || exit == d::kKill || exit == d::kReport;
    b.SetTriggerBitsUsed(tracking);

    if (!context.triggerColliders.prepared)
        PrepareColliders(context);
    Collider* list3D[6];
    Collider2D* list2D[6];
    const int count3D = context.triggerColliders.count3D, count2D = context.triggerColliders.count2D;
    for (int i = 0; i < count3D; ++i)
        list3D[i] = static_cast<Collider*>(context.triggerColliders.colliders3D[i]);
    for (int i = 0; i < count2D; ++i)
        list2D[i] = static_cast<Collider2D*>(context.triggerColliders.colliders2D[i]);
    IRaycast* raycast = count3D > 0 ? GetIRaycast() : nullptr;
    IPhysics2D* physics2D = count2D > 0 ? GetIPhysics2D() : nullptr;
    if (count3D == 0 && count2D == 0)
    {
        // Only the particles this step covers (from `first`) leave.
        for (size_t i = first; i < count; ++i)
        {
            if (!d::WasInside(b, i))
                continue;
            if (exit == d::kReport)
                d::Report(b, d::kExit, i);
            else if (exit == d::kKill)
                b.lifetimePercent[i] = d::kKilledPercent;
        }
        if (b.usesTriggerBits)
            for (size_t i = first; i < count && i < b.triggerBits.GetBitCount(); ++i)
                b.triggerBits.Clear(i);
        return;
    }

    const size_t tested = count - first;
    const size_t blockCount = (tested + 3) / 4;
    dynamic_array<ParticleTestBlock> blocks(kMemTempJobAlloc);
    blocks.resize_uninitialized(blockCount);
    const dynamic_array<float>* sizes = b.usesCurrentSize ? b.size : b.startSize;
    const float radiusFactor = 0.5f * radiusScale;
    for (size_t g = 0; g < blockCount; ++g)
    {
        ParticleTestBlock& block = blocks[g];
        for (int lane = 0; lane < 4; ++lane)
        {
            block.result[lane] = 0;
            const size_t i = first + g * 4 + size_t(lane);
            if (i >= count)
            {
                block.unused[lane] = int32_t(count);
                block.startX[lane] = block.startX[0], block.startY[lane] = block.startY[0];
                block.startZ[lane] = block.startZ[0];
                block.endX[lane] = block.endX[0], block.endY[lane] = block.endY[0], block.endZ[lane] = block.endZ[0];
                block.radius[lane] = block.radius[0];
                continue;
            }
            const float h = stepLengths[lane];
            block.unused[lane] = int32_t(i);
            block.endX[lane] = b.position[0][i];
            block.endY[lane] = b.position[1][i];
            block.endZ[lane] = b.position[2][i];
            block.startX[lane] = block.endX[lane] - (b.velocity[0][i] + b.animatedVelocity[0][i]) * h;
            block.startY[lane] = block.endY[lane] - (b.velocity[1][i] + b.animatedVelocity[1][i]) * h;
            block.startZ[lane] = block.endZ[lane] - (b.velocity[2][i] + b.animatedVelocity[2][i]) * h;
            float s = sizes[0][i];
            if (b.uses3DSize)
                s = std::max(s, std::max(sizes[1][i], sizes[2][i]));
            block.radius[lane] = radiusFactor * s;
        }
        if (context.settings->moveWithTransform != 1)
        {
            const Matrix4x4f& m = context.playback->localToWorld;
            for (int lane = 0; lane < 4; ++lane)
            {
                const Vector3f s = d::Transformed(m, block.startX[lane], block.startY[lane], block.startZ[lane]);
                const Vector3f e = d::Transformed(m, block.endX[lane], block.endY[lane], block.endZ[lane]);
                block.startX[lane] = s.x, block.startY[lane] = s.y, block.startZ[lane] = s.z;
                block.endX[lane] = e.x, block.endY[lane] = e.y, block.endZ[lane] = e.z;
            }
        }
    }
    if (raycast != nullptr)
        raycast->TestParticlesAgainstColliders(blocks.data(), int(blockCount), list3D, count3D);
    if (physics2D != nullptr)
        physics2D->TestParticleTriggers(blocks.data(), int(blockCount), list2D, count2D);

    // One word per tested particle: index << 1 | inside.
    dynamic_array<uint32_t> words(kMemTempJobAlloc);
    words.resize_uninitialized(tested);
    for (size_t k = 0; k < tested; ++k)
    {
        const ParticleTestBlock& block = blocks[k / 4];
        words[k] = (uint32_t(first + k) << 1) | ((block.result[k % 4] & 1) != 0 ? 1u : 0u);
    }
    auto each = [&](bool wantInside, auto&& f) {
        for (uint32_t w : words)
            if (((w & 1u) != 0) == wantInside)
                f(size_t(w >> 1));
    };
    if (inside == d::kReport)
        each(true, [&](size_t i) { d::Report(b, d::kInside, i); });
    if (outside == d::kReport)
        each(false, [&](size_t i) { d::Report(b, d::kOutside, i); });
    if (enter == d::kReport)
        each(true, [&](size_t i) {
            if (!d::WasInside(b, i))
                d::Report(b, d::kEnter, i);
        });
    if (exit == d::kReport)
        each(false, [&](size_t i) {
            if (d::WasInside(b, i))
                d::Report(b, d::kExit, i);
        });
    if (exit == d::kKill)
        each(false, [&](size_t i) {
            if (d::WasInside(b, i))
                b.lifetimePercent[i] = d::kKilledPercent;
        });
    if (tracking && b.usesTriggerBits)
        for (uint32_t w : words)
        {
            const size_t i = size_t(w >> 1);
            if (i >= b.triggerBits.GetBitCount())
                continue;
            if ((w & 1u) != 0)
                b.triggerBits.Set(i);
            else
                b.triggerBits.Clear(i);
        }
    if (inside == d::kKill || enter == d::kKill)
        each(true, [&](size_t i) { b.lifetimePercent[i] = d::kKilledPercent; });
    if (outside == d::kKill)
        each(false, [&](size_t i) { b.lifetimePercent[i] = d::kKilledPercent; });
}
