#pragma once
// Shared by the particle renderer tests: the object model with game objects, transforms, meshes,
// particle systems and their renderers registered once; systems made on game objects.
#include <cstddef>
#include <string>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"

class Object;
class Type;
class ParticleSystem;
class ParticleSystemRenderer;
class Mesh;
struct ParticleBuildRecord;
struct ParticleRenderSettings;

namespace particlerender_tests
{
Object* Produce(const Type& type);
void Destroy(Object* object);
// An active game object with a transform, a particle system and its renderer (post-loaded).
ParticleSystemRenderer* MakeSystemObject(const char* name);
ParticleSystem* SystemOf(ParticleSystemRenderer& renderer);
void DestroyObjectOf(ParticleSystemRenderer* renderer);
// Sets the live particles: positions, one size, one colour, alive, unrotated, at rest.
void SetParticles(ParticleSystem& system, size_t count, const Vector3f* positions, float size, ColorRGBA32 color);
// A mesh of one quad (two triangles, or a strip of four indices), `subMeshes` copies of it.
Mesh* MakeQuadMesh(bool strip, int subMeshes);
// A build record of a camera at the origin looking along +z (view z negated), unit scale, no size
// limits, one sheet tile.
void MakeCameraRecord(ParticleBuildRecord& record);
// A renderer's settings block at its defaults.
ParticleRenderSettings DefaultRenderSettings();
// Console output appended to *log until the capture ends (one capture at a time).
void BeginConsoleCapture(std::string* log);
void EndConsoleCapture();
} // namespace particlerender_tests
