#pragma once
// The mesh service of the particle shape module over the mesh classes: a `Mesh` shape's mesh
// is resolved from its reference, its shared data held for the batch and described as channels
// and sub-mesh index lists. Renderer-based shapes (mesh renderer, skinned renderer) are not
// served yet: they emit nothing.
#include "engine/core/containers/DynamicArray.h"
#include "engine/particles/modules/ParticleMeshShape.h"

class Mesh;
struct SharedMeshData;

// Takes a reference to the mesh's shared data (into `held`) and describes it; false (nothing
// held) when the mesh has no float positions.
bool DescribeMeshForParticles(Mesh& mesh, SharedMeshData*& held, dynamic_array<ParticleMeshSubMesh>& subMeshes,
                              ParticleMeshSource& out);

// Fills GetParticleMeshShapeServices() (start-up).
void InstallParticleMeshShapeProvider();
