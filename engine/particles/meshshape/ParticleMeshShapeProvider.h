#pragma once
// The mesh service of the particle shape module over the mesh classes: a `Mesh` shape's mesh
// is resolved from its reference, a `MeshRenderer` shape's from its renderer (with the
// materials' colours per sub-mesh, read on the main thread); the shared data is held for the
// batch and described as channels and sub-mesh index lists; a skinned renderer's shape also
// holds the renderer's baked skin. The system joins the mesh's user list, so that a modified mesh
// rebuilds the shape's tables and a deleted one is let go.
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
