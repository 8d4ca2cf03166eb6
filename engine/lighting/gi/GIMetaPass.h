#pragma once
// The albedo and emission the solver starts from: the meta pass of a system's renderers drawn
// into a temporary render texture at twice the system's albedo size (in lightmap space, both
// faces), read back, dilated and box-filtered into the system's albedo and emissive images.
// Main thread only (device calls).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/utility/Hash128.h"

struct EnlightenSceneMapping;
struct RadiosityData;
class Material;
class Mesh;

// One renderer of a system as the meta pass draws it.
struct GIMetaObject
{
    int32_t instanceId;
    float lightmapST[4];
    float terrainScale[2];
    float terrainOffset[2];
};

// Pass-control flags of the meta pass.
enum GIMetaFlags : int32_t
{
    kGIMetaAlbedo = 1,
    kGIMetaRealtimeEmissive = 2,
    kGIMetaBakedEmissive = 4,
    kGIMetaVertexControl = 8,
};

// What the terrain module answers for the meta pass (null members: terrains are skipped, their
// lightmap scale-offset is the identity).
struct GIMetaPassHooks
{
    // The terrain's real-time lightmap scale-offset; false when the object is no terrain.
    bool (*terrainDynamicLightmapST)(int32_t instanceId, Vector4f& out) = nullptr;
    // The terrain's GI material and GI mesh (false: nothing to draw) and the splat property's
    // texture scale-offset set on that material.
    bool (*terrainGIDrawData)(int32_t instanceId, Material*& material, Mesh*& mesh) = nullptr;
    void (*setTerrainSplatScaleOffset)(int32_t instanceId, Material& material, const float scale[2],
                                       const float offset[2]) = nullptr;
};
GIMetaPassHooks& GetGIMetaPassHooks();

// The meta objects of the system of `inputSystemHash`: false when the mapping lists no such
// system or its renderer range lies outside the mapping's renderers.
bool BuildGIMetaObjects(const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash,
                        dynamic_array<GIMetaObject>& out);
// Sets the meta pass's global control properties for `flags` and `kind` (0 albedo, 1 emissive);
// the reset puts both control vectors back to zero.
void SetGIMetaPassControls(int32_t flags, int32_t kind);
void ResetGIMetaPassControls();
// The last meta pass (light mode META) of the material's shader's active sub-shader, -1: none.
int32_t FindGIMetaPass(Material* material);
void DrawMetaPassObjects(int32_t flags, const dynamic_array<GIMetaObject>& objects, int32_t kind);
// Renders `kind` into `image` (width x height ARGB32 texels; RGBA with `swizzle`).
bool RenderMetaPass(int32_t kind, const dynamic_array<GIMetaObject>& objects, int32_t flags, int32_t width,
                    int32_t height, uint8_t* image, bool swizzle);
// Render one kind at width x height and post-process it into `destination` (width/2 x height/2).
bool RenderAlbedo(int32_t width, int32_t height, const dynamic_array<GIMetaObject>& objects, uint8_t* destination,
                  const int32_t* chartGrid);
bool RenderEmissive(int32_t width, int32_t height, const dynamic_array<GIMetaObject>& objects, uint8_t* destination,
                    const int32_t* chartGrid);
// The manager's albedo render of one system into its albedo and emissive images.
bool RenderSystemAlbedoAndEmissive(const Hash128& inputSystemHash, RadiosityData& data, bool renderEmissive);
// Makes the run-time manager render albedo and emission through the meta pass.
void InstallGIMetaPass();
void RemoveGIMetaPass();
// One sub-mesh at `matrix` with the pass already applied (`channels` its inputs), the additional
// mesh supplying the channels it holds.
class Matrix4x4f;
void DrawGIMeshPart(uint32_t channels, Mesh& mesh, Mesh* additional, int32_t subMesh, const Matrix4x4f& matrix);
// The default material's meta pass is taken from the "Standard" shader, looked up once; tests
// reset the cached material with this.
void ForgetGIMetaDefaultMaterial();
