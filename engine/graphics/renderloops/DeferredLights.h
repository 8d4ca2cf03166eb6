#pragma once
// The light pass of the deferred paths: every visible light drawn once, as a screen quad or as a
// light volume mesh, adding its light into the lighting buffer where the stencil the surface
// pass wrote allows it (bit 7 a deferred surface, bit 6 a dynamic one, bits 0-3 the excluded
// layers, bit 4 the scratch mark of a light volume). Main thread only.
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

class Camera;
class CullResults;
class GfxDevice;
class Material;
class Mesh;
class RenderTexture;
struct CameraStackState;
struct GlobalShaderState;
struct LayerStencilBits;
struct RenderLoopContext;

// Where a light's volume lies against the camera's planes, and what the loop reads of it.
struct DeferredLightShape
{
    int32_t type = 1; // 0 spot, 1 directional, 2 point, 3 area
    float range = 0.0f;
    float cotHalfSpotAngle = 1.0f;
    float cookieSize = 10.0f;
    Matrix4x4f localToWorld;
    Vector3f position;
    uint32_t cullingMask = 0xFFFFFFFFu;
    int32_t bakeMode = 0;
    bool crossesNear = false;
    bool crossesFar = false;
    // The height of the light's screen rectangle in viewport units (1: the whole viewport).
    float screenHeight = 1.0f;
};

// The near and far flags and the screen height of a spot or point light's volume for a camera
// (world-to-camera looking along -z, its near and far distances and the cotangent of half its
// vertical field of view). Other types cross both planes.
void ComputeLightPlaneFlags(DeferredLightShape& shape, const Matrix4x4f& worldToCamera, float nearDistance,
                            float farDistance, float cotHalfFov);
// The light's world-to-cookie matrix from its world-to-light matrix: a point light's as it is, a
// directional light's scaled by its cookie size into 0..1, a spot light's through its cone's
// perspective into 0..1; false for other types (the built-in is left as it was).
bool ComputeDeferredLightMatrix(const DeferredLightShape& shape, const Matrix4x4f& worldToLight, Matrix4x4f& out);
// Directional lights, and lights crossing both planes, are drawn as screen quads.
bool LightDrawnAsQuad(const DeferredLightShape& shape);
// Spot and point lights wholly between the planes, of bake mode 0, mark their volume first.
bool LightMarksVolume(const DeferredLightShape& shape);

// The stencil bits of the layers the light does not light (0 for a mask of all layers).
uint32_t ExcludedLayerStencilBits(uint32_t cullingMask, const LayerStencilBits& layers);

struct LightStencilSetup
{
    GfxStencilState state;
    int32_t reference;
};
// The light draw's stencil test: 128, 192, 144 or 208 against the surfaces' bits.
LightStencilSetup MakeLightStencil(uint32_t excludedBits, bool bakeModeMixed, bool marked);
// The volume marking's stencil: depth-fail inverts bit 4 where the surface lies inside.
LightStencilSetup MakeVolumeMarkStencilSetup(uint32_t excludedBits, int32_t baseReference);

enum LightVolumeMeshKind
{
    kLightMeshIcosahedron = 0,
    kLightMeshIcosphere = 1,
    kLightMeshPyramid = 2,
};
// The built-in light meshes ("icosahedron.fbx", "icosphere.fbx", "pyramid.fbx"); those whose
// reference does not resolve are looked up again.
void GetLightVolumeMeshes();
Mesh* GetLightVolumeMesh(int32_t kind);

// A screen quad over the viewport rectangle (x, y, w, h) at a view distance: each corner's world
// position in the normal, the corner itself as the vertex of the orthographic viewport space.
void DrawDepthQuad(GfxDevice& device, Camera& camera, int32_t channels, const float rect[4], float distance);
// The light's geometry with the pass already applied.
void DrawLightGeometry(GfxDevice& device, Camera& camera, const DeferredLightShape& shape, bool asQuad,
                       int32_t channels);
// Applies pass 0 of the stencil-write material and the marking states; answers the pass's
// channels (-1: no material).
int32_t MakeVolumeMarkStencil(GfxDevice& device, GlobalShaderState& context, uint32_t excludedBits,
                              int32_t baseReference);
void RestoreColorWrites(GfxDevice& device);

// What one light draw did (tests).
struct DeferredLightCounters
{
    uint32_t lights = 0;
    uint32_t quads = 0;
    uint32_t volumes = 0;
    uint32_t marked = 0;
    uint32_t inside = 0;
    // Lights drawn with a shadow map of this render.
    uint32_t shadowed = 0;
};
DeferredLightCounters& GetDeferredLightCounters();

// Deferred shading's light loop (camera events 6 and 7 around it): every visible light with pass
// 0 of `material` into `lighting` over `depthBuffer` (its stencil holds the surfaces' bits).
void RenderDeferredLights(RenderLoopContext& context, CullResults& results, Material& material,
                          RenderTexture* lighting, RenderSurfaceHandle depthBuffer, const LayerStencilBits& layers,
                          bool hdr);
// The legacy loop's lights into the "Light Buffer" (kind 8, cleared to 1 for a camera without
// HDR, else 0) over `depthBuffer`, with pass 0 of `material` (pass 1 for HDR), reading the
// normals-specular texture as "_CameraNormalsTexture". Without a light (or a material) the
// answer is the 16 x 16 "Fake Light Buffer" of no light.
RenderTexture* RenderLegacyLights(RenderLoopContext& context, CullResults& results, Material* material,
                                  CameraStackState* stack, RenderTexture* normalsSpec, RenderSurfaceHandle depthBuffer,
                                  const LayerStencilBits& layers, bool hdr, int32_t hdrFormat);
