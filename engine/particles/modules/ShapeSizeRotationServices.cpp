// The shape, size and rotation modules as the simulation's services: the update knows them only
// through ParticleModuleServices.
#include "engine/particles/modules/ShapeSizeRotationServices.h"

#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"

namespace shapesizerotationservices_detail
{
void EmitFromMesh(ParticleSystem& system, ShapeModule& shape, size_t first, size_t end,
                  const ShapeModule::EmitParams& params, XorShift128x4& generator);

void ShapeEmit(ParticleUpdateContext& context, size_t first, size_t end, bool useSeed, uint32_t seed, bool mayWriteAxis)
{
    ParticleSystem& system = *context.system;
    ShapeModule& shape = system.GetModules().shape;
    const ParticleSystemPlayback& p = *context.playback;
    Matrix4x4f identity;
    identity.SetIdentity();
    ShapeModule::EmitParams params;
    params.spacing = p.emission.interval;
    params.offset = p.emission.carry;
    // Local simulation places particles in the system's own space.
    params.emitterMatrix = context.settings->moveWithTransform == 0 ? &identity : &p.emitterMatrix;
    params.shapeScale = p.emitterScale;
    params.initializeAxis = mayWriteAxis;
    params.batchCount = end > first ? end - first : 0;
    ParticleBuffer& b = system.GetParticles();
    XorShift128x4 seeded;
    seeded.SetSeed(seed);
    XorShift128x4& generator = useSeed ? seeded : shape.random;
    if (shape.type == 6 || shape.type == 13 || shape.type == 14)
    {
        EmitFromMesh(system, shape, first, end, params, generator);
        return;
    }
    shape.Emit(b, first, end, params, generator);
}

// Mesh shapes: the mesh comes from the mesh service for the batch; the tables are rebuilt when
// the mesh data changed or a mesh notification asked for it. Without the service or a mesh the
// particles keep the main module's values.
void EmitFromMesh(ParticleSystem& system, ShapeModule& shape, size_t first, size_t end,
                  const ShapeModule::EmitParams& params, XorShift128x4& generator)
{
    const ParticleMeshShapeServices& mesh = GetParticleMeshShapeServices();
    if (mesh.acquire == nullptr)
        return;
    ParticleMeshSource source;
    if (mesh.acquire(system, source))
    {
        // A mesh changed in place keeps its storage: the vertex count is part of the key, so a
        // table never names vertices the mesh no longer has. The sub-mesh selection is part of
        // it too: the table holds only the selected sub-mesh's triangles.
        if (shape.meshTablesSource != source.positions || shape.meshTablesVertexCount != source.vertexCount ||
            shape.meshTablesUseMaterialIndex != shape.m_UseMeshMaterialIndex ||
            (shape.m_UseMeshMaterialIndex && shape.meshTablesMaterialIndex != shape.m_MeshMaterialIndex))
        {
            if (!BuildParticleTriangleTable(source, shape.m_UseMeshMaterialIndex, shape.m_MeshMaterialIndex,
                                            shape.m_UseMeshColors, shape.meshTables))
                shape.meshTables.triangles.clear();
            shape.meshTablesSource = source.positions;
            shape.meshTablesVertexCount = source.vertexCount;
            shape.meshTablesUseMaterialIndex = shape.m_UseMeshMaterialIndex;
            shape.meshTablesMaterialIndex = shape.m_MeshMaterialIndex;
        }
        else
            FillParticleMaterialColors(source, shape.m_UseMeshMaterialIndex, shape.m_MeshMaterialIndex,
                                       shape.m_UseMeshColors, shape.meshTables);
        shape.EmitFromMesh(system.GetParticles(), first, end, params, generator, source);
    }
    if (mesh.release != nullptr)
        mesh.release(system);
}

void MeshChanged(ParticleSystem& system, int64_t)
{
    // The next batch rebuilds the tables from whatever the mesh service then finds; a running
    // update reads and writes the same key, so it finishes first.
    system.CompletePendingUpdate(false);
    system.GetModules().shape.meshTablesSource = nullptr;
}

void ShapeStep(ParticleUpdateContext& context, size_t, size_t, float step, const float* ages)
{
    // Births part-way through a step age by their own times; the phases move once per step.
    if (ages != nullptr)
        return;
    const float length = context.settings->lengthInSec;
    const float t = length > 0.0f ? context.playback->time / length : 0.0f;
    context.system->GetModules().shape.AdvancePhases(t, step);
}

void ShapeExtendBounds(ParticleSystem& system, float travelMin, float travelMax, const Vector3f& emitterScale,
                       Vector3f& boxMin, Vector3f& boxMax)
{
    float travel[2] = {travelMin, travelMax};
    system.GetModules().shape.CalculateProceduralBounds(boxMin, boxMax, emitterScale, travel);
}

void Rotation(ParticleUpdateContext& context, size_t first, size_t end, float, const float*)
{
    const ParticleSystemModules& m = context.system->GetModules();
    m.rotation.Update(context.system->GetParticles(), first, end, m.initial.randomizeRotationDirection);
}

void RotationBySpeed(ParticleUpdateContext& context, size_t first, size_t end, float, const float*)
{
    const ParticleSystemModules& m = context.system->GetModules();
    m.rotationBySpeed.Update(context.system->GetParticles(), first, end, m.initial.randomizeRotationDirection);
}

void RotationClosedForm(ParticleUpdateContext& context)
{
    const ParticleSystemModules& m = context.system->GetModules();
    m.rotation.UpdateProcedural(context.system->GetParticles(), m.initial.randomizeRotationDirection);
}

void ApplySizes(ParticleUpdateContext& context, size_t first, size_t end)
{
    const ParticleSystemModules& m = context.system->GetModules();
    ParticleBuffer& b = context.system->GetParticles();
    if (m.size.enabled)
        m.size.Update(b, first, end);
    if (m.sizeBySpeed.enabled)
        m.sizeBySpeed.Update(b, first, end, m.size.enabled);
    if (m.noise.enabled)
        m.noise.ApplySizeAmount(b, b.usesCurrentSize && (m.size.enabled || m.sizeBySpeed.enabled), first, end);
}

void ShapePrepare(ParticleSystem& system, const Matrix4x4f&)
{
    const ShapeModule& shape = system.GetModules().shape;
    const bool meshType = shape.type == 6 || shape.type == 13 || shape.type == 14;
    if (meshType && GetParticleMeshShapeServices().prepare != nullptr)
        GetParticleMeshShapeServices().prepare(system);
}

// Every reseed of the system: the shape stream, the force module's per-frame generator and the
// noise module's scroll.
// The update's end: the mesh service gives back what it held for the update.
void ShapeEndUpdate(ParticleSystem& system)
{
    const ParticleMeshShapeServices& mesh = GetParticleMeshShapeServices();
    if (mesh.endUpdate != nullptr)
        mesh.endUpdate(system);
}

void ResetForRun(ParticleSystem& system)
{
    ParticleSystemModules& m = system.GetModules();
    m.shape.ResetRun(system.GetRandomSeed());
    m.force.SeedRandomPerFrame(system.GetRandomSeed());
    m.noise.ResetScroll();
    m.lights.SeedRandom(system.GetRandomSeed());
    m.collision.SeedRandom(system.GetRandomSeed());
}
} // namespace shapesizerotationservices_detail

void InstallShapeSizeRotationServices()
{
    namespace d = shapesizerotationservices_detail;
    ParticleModuleServices& s = GetParticleModuleServices();
    s.shapeEmit = &d::ShapeEmit;
    s.shapePrepare = &d::ShapePrepare;
    s.shapeEndUpdate = &d::ShapeEndUpdate;
    s.shapeStep = &d::ShapeStep;
    s.shapeExtendBounds = &d::ShapeExtendBounds;
    s.rotation = &d::Rotation;
    s.rotationBySpeed = &d::RotationBySpeed;
    s.rotationClosedForm = &d::RotationClosedForm;
    s.applySizeModules = &d::ApplySizes;
    ParticleSystemHooks& hooks = GetParticleSystemHooks();
    hooks.resetModulesForRun = &d::ResetForRun;
    hooks.meshDeleted = &d::MeshChanged;
    hooks.meshModified = &d::MeshChanged;
}
