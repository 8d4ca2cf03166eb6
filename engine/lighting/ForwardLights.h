#pragma once
// Which of a camera's lights (CameraLightList) light one object in forward rendering, and
// how: the main directional light, per-pixel lights (one additive pass each), up to four
// per-vertex lights (eight in the vertex-lit path) and an SH approximation for the rest, with
// fades across the pixel and vertex limits, the baked occlusion of each light and the
// object's light-probe SH. Called per object from the forward renderer's preparation jobs;
// each caller writes its own buffer, camera entries and light records are only read.
//
// Typical use (forward render loop):
//   ObjectLightScore scores[N]; count = ScoreObjectLights(list, centre, layer, scores, N);
//   size_t at = AssignObjectLights(buffer, scores, count, list, object, false, options, k);
//   const ObjectLightSet& set = GetObjectLightSet(buffer, at);
//   SetupBasePassLights(set, ...) / SetupAdditiveLight(*set.GetLights()[i]->lightData, ...)
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/core/math/Vector3f.h"

struct CameraLightEntry;
struct CameraLightList;
struct SharedLightData;
class LightProbes;

struct ObjectLightScore
{
    uint32_t lightIndex; // into the camera light list's entries
    float score;
};

// One object's lights, as appended to the renderer's byte buffer: this header, then the
// pointers of the pixel lights and the vertex lights, then one occlusion float per light.
struct ObjectLightSet
{
    SphericalHarmonicsL2 sh;
    const CameraLightEntry* mainLight;
    float mainLightOcclusion;
    int32_t pixelLightCount;
    int32_t vertexLightCount;
    float pixelFade;
    float vertexFade;

    int32_t GetLightCount() const { return pixelLightCount + vertexLightCount; }
    const CameraLightEntry* const* GetLights() const
    {
        return reinterpret_cast<const CameraLightEntry* const*>(this + 1);
    }
    const float* GetOcclusion() const
    {
        return reinterpret_cast<const float*>(GetLights() + GetLightCount());
    }
    // Bytes the set takes in the buffer (header, pointers, at least one occlusion float),
    // rounded up so the next set starts aligned.
    size_t GetByteSize() const;
};

enum ObjectLightOptions : uint8_t
{
    kObjectLightsOnlyMainAndPixel = 1, // drop vertex and SH lights
    kObjectLightsVertexLit = 2,        // every light a vertex light (up to 8)
    kObjectLightsProbesAndOcclusion = 4,
    kObjectLightsNoPixelLights = 8,
    kObjectLightsNoAdditional = 16, // only the main light, ambient SH and fades
};

struct ObjectLightCallOptions
{
    uint8_t flags = 0;
    int32_t pixelLightLimit = 4;
    SphericalHarmonicsL2 ambientSH{};
    // The probes the object samples with option 4 (usually GetCurrentLightProbes()) and the
    // scale of their real-time coefficients; null means no probe SH.
    const LightProbes* lightProbes = nullptr;
    float realtimeProbeScale = 1.0f;
};

// What the forward renderer knows of the object (from its render node).
struct ObjectLightingInput
{
    Vector3f center;
    Vector3f extents;
    uint32_t layer = 0;
    uint32_t lightProbeUsage = 0; // 1 or 2 sample probes
    bool useSingleProbe = false;
    int32_t singleProbeIndex = -1;
    // The probe sample of the render node: the tetrahedron and its weights.
    int32_t tetrahedron = -1;
    float probeWeights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// 0, +1000, -1000 for render modes automatic, important, not important.
float RenderModeScoreBias(int32_t renderMode);
// importance x attenuation + bias (directional: importance x16 with shadows; others
// 1 / (1 + 25 d^2 / r^2)).
float ScoreLightForObject(const CameraLightEntry& entry, const Vector3f& objectCenter);
// Scores every entry whose culling mask has the object's layer, sorted by descending score
// (ties keep list order); returns the count written (at most `capacity`).
int ScoreObjectLights(const CameraLightList& list, const Vector3f& objectCenter, uint32_t layer,
                      ObjectLightScore* scores, int capacity);

// Appends one ObjectLightSet and returns its byte offset in the buffer (the buffer may move
// when it grows; read sets back with GetObjectLightSet).
size_t AssignObjectLights(dynamic_array<uint8_t>& buffer, const ObjectLightScore* scores, int count,
                          const CameraLightList& list, const ObjectLightingInput& object, bool skipFadingLights,
                          const ObjectLightCallOptions& options, float bakedShadowFade);
inline const ObjectLightSet& GetObjectLightSet(const dynamic_array<uint8_t>& buffer, size_t offset)
{
    return *reinterpret_cast<const ObjectLightSet*>(buffer.data() + offset);
}

// Adds the light's contribution with the weight (point/spot attenuated over the object's
// centre and extents; directional from the light's backward axis).
void AddLightToSH(const Vector3f& objectCenter, const Vector3f& objectExtents, const SharedLightData& light,
                  SphericalHarmonicsL2& sh, float weight);
// Fills mainLightOcclusion and the occlusion floats of a set in place.
void ComputeLightOcclusion(ObjectLightSet& set, const ObjectLightingInput& object, const LightProbes* probes,
                           float bakedShadowFade);
