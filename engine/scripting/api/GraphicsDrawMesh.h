#pragma once
// QuarnEngine.Graphics.DrawMesh: fills the argument record and queues the mesh through
// "QuarnEngine.Graphics::Internal_DrawMeshMatrix" (the graphics module's internal call), which
// draws it for the current frame only; QuarnEngine.Graphics.Blit with a material.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Object;
}

namespace QuarnEngine
{
class Mesh;
class Material;
class Camera;
class Object;
class RenderTexture;
class Texture;

// The record handed to the engine by reference (85 bytes; zeroed before it is filled).
#pragma pack(push, 1)
struct Internal_DrawMeshMatrixArguments
{
    int32_t layer;
    int32_t submeshIndex;
    Matrix4x4 matrix;
    int32_t castShadows;
    int32_t receiveShadows;
    int32_t probeAnchorInstanceId;
    uint8_t useLightProbes;
};
#pragma pack(pop)
static_assert(sizeof(Internal_DrawMeshMatrixArguments) == 85, "the draw-mesh record is 85 bytes");

class Texture;

// The draw-texture record, only ever passed by reference (it holds object references) to
// "QuarnEngine.Graphics::Internal_DrawTexture", which the graphics module reads as its
// DrawTextureArguments: the screen rectangle (x, y, width, height), the texture, the source
// rectangle in texture space, the four borders, the colour as packed 8-bit RGBA, two shader values
// (border width and corner radius), the material and its pass (-1: all).
struct Internal_DrawTextureArguments
{
    float screenRect[4];
    managed::Object* texture;
    float sourceRect[4];
    int32_t leftBorder, rightBorder, topBorder, bottomBorder;
    uint32_t color;
    float value0, value1;
    managed::Object* material;
    int32_t pass;
};

typedef void (*DrawMeshMatrixCall)(Internal_DrawMeshMatrixArguments*, managed::Object*, managed::Object*,
                                   managed::Object*, managed::Object*);

struct Graphics
{
    // The matrix form; shadow casting mode 1 (on), no property block, no probe anchor.
    static void DrawMesh(Mesh* mesh, const Matrix4x4& matrix, Material* material, int32_t layer,
                         Camera* camera = nullptr, int32_t submeshIndex = 0, bool castShadows = true,
                         bool receiveShadows = true, bool useLightProbes = true);
    // The position form: the matrix of (position, rotation, scale one).
    static void DrawMeshAt(Mesh* mesh, Vector3 position, const Quaternion& rotation, Material* material,
                           int32_t layer, Camera* camera = nullptr, int32_t submeshIndex = 0);
    // The full matrix form: a property block (null for none), the shadow casting mode, and the
    // probe anchor transform whose instance id the record carries while it is alive (0 when it
    // is null or destroyed).
    static void DrawMeshFull(Mesh* mesh, const Matrix4x4& matrix, Material* material, int32_t layer, Camera* camera,
                             int32_t submeshIndex, managed::Object* properties, int32_t castShadows,
                             bool receiveShadows, Object* probeAnchor, bool useLightProbes);
    // The full position form; without the probe flag light probes are always asked for.
    static void DrawMeshAtFull(Mesh* mesh, Vector3 position, const Quaternion& rotation, Material* material,
                               int32_t layer, Camera* camera, int32_t submeshIndex, managed::Object* properties,
                               int32_t castShadows, bool receiveShadows, Object* probeAnchor,
                               bool useLightProbes = true);
    // A plain copy through "QuarnEngine.Graphics::Blit".
    static void Blit(Object* source, RenderTexture* destination);
    // A texture drawn in screen space through "QuarnEngine.Graphics::Internal_DrawTexture".
    static void DrawTexture(Internal_DrawTextureArguments& arguments);
    // A blit through a material's passes (-1: all), binding the destination, scale one, no
    // offset, through "QuarnEngine.Graphics::INTERNAL_CALL_Internal_BlitMaterial".
    static void Blit(Object* source, RenderTexture* destination, Material* material, int32_t pass = -1);
    static void BlitWithMaterial(Object* source, RenderTexture* destination, Material* material,
                                 int32_t pass = -1)
    {
        Blit(source, destination, material, pass);
    }
    // The engine's instancing limit, asked once.
    static int32_t get_maxDrawMeshInstanceCount();
    // A texture drawn into a screen rectangle (GUI coordinates) with optional borders, through
    // "QuarnEngine.Graphics::Internal_DrawTexture"; the default colour 0.5 grey leaves the
    // texture as it is.
    static void DrawTexture(const Rect& screenRect, Texture* texture, Material* material = nullptr, int32_t pass = -1);
    static void DrawTextureBorders(const Rect& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder,
                                   int32_t topBorder, int32_t bottomBorder, Material* material = nullptr,
                                   int32_t pass = -1);
    static void DrawTextureFull(const Rect& screenRect, Texture* texture, const Rect& sourceRect, int32_t leftBorder,
                                int32_t rightBorder, int32_t topBorder, int32_t bottomBorder, const Color& color,
                                Material* material, int32_t pass);
};

} // namespace QuarnEngine
