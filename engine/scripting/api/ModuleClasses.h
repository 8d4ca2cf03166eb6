#pragma once
// Classes of modules whose own bindings come later (physics, rendering, cameras, canvases,
// meshes, textures and render textures), declared here with only the members the spatial value
// types and the transform operations call; their subsystems add the rest to the same class.
// Also the two component accessors everything here needs (owning game object, transform).
#include <cstdint>
#include "engine/core/utility/KnownCast.h"
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/Transform.h"

namespace managed
{
class Delegate;
class Image;
}

namespace QuarnEngine
{
struct Ray;
struct Vector2;
struct Vector3;
struct Vector4;
struct RenderTextureDescriptor;
struct RenderBuffer;
struct Color;
struct Rect;
struct Matrix4x4;
class GyroscopeHandle;

// The engine wrapper as T: null for null, and null when the object is of another C++ class.
template <typename T> managed::Ref<T> WrapperAs(managed::Object* object)
{
    return managed::Ref<T>(KnownCast<T>(object));
}

struct ComponentAccess
{
    // "QuarnEngine.Component::get_gameObject()" / "get_transform()"; a null receiver raises
    // NullReferenceException.
    static managed::Ref<GameObject> GetGameObject(const Component* self);
    static managed::Ref<Transform> GetTransform(const Component* self);
};

class Rigidbody : public Component
{
    MANAGED_OBJECT(Rigidbody)
};

class Collider : public Component
{
    MANAGED_OBJECT(Collider)
public:
    // "QuarnEngine.Collider::get_attachedRigidbody()": null when the collider has none.
    managed::Ref<Rigidbody> get_attachedRigidbody();
};

class CharacterController : public Collider
{
    MANAGED_OBJECT(CharacterController)
};

class Collider2D : public Behaviour
{
    MANAGED_OBJECT(Collider2D)
};

class Renderer : public Component
{
    MANAGED_OBJECT(Renderer)
public:
    // Scale in x and y, offset in z and w.
    Vector4 GetLightmapScaleOffset();
};

class MeshFilter : public Component
{
    MANAGED_OBJECT(MeshFilter)
};

class LODGroup : public Component
{
    MANAGED_OBJECT(LODGroup)
};

class MeshRenderer : public Renderer
{
    MANAGED_OBJECT(MeshRenderer)
};

class SkinnedMeshRenderer : public Renderer
{
    MANAGED_OBJECT(SkinnedMeshRenderer)
};

class Camera : public Behaviour
{
    MANAGED_OBJECT(Camera)
public:
    Ray ScreenPointToRay(Vector3 position);
    Vector3 WorldToScreenPoint(Vector3 position);
    // The camera module's point conversions.
    Ray ViewportPointToRay(Vector3 position);
    Vector3 WorldToViewportPoint(Vector3 position);
    Vector3 ViewportToWorldPoint(Vector3 position);
    Vector3 ScreenToWorldPoint(Vector3 position);
    Vector3 ScreenToViewportPoint(Vector3 position);
    Vector3 ViewportToScreenPoint(Vector3 position);
    // "QuarnEngine.Camera::get_main()": null when no enabled camera is tagged "MainCamera".
    static managed::Ref<Camera> get_main();
    float get_fieldOfView();
    // The four corners of the viewport's frustum slice at distance z into the array (at least
    // four Vector3 elements; an eye other than 0, 1 or 2 raises ArgumentException).
    void CalculateFrustumCorners(Rect viewport, float z, int32_t eye, managed::Array* outCorners);
    // The first game object the ray hits within the distance on the camera's layers (3D or 2D
    // physics), or null.
    managed::Ref<managed::Object> RaycastTry(Ray ray, float distance, int32_t layerMask);
    managed::Ref<managed::Object> RaycastTry2D(Ray ray, float distance, int32_t layerMask);
    Matrix4x4 CalculateObliqueMatrix(Vector4 clipPlane);

    // The class-wide camera events (delegates taking the camera) and the entry points the
    // native camera calls by name before culling, before rendering and after rendering.
    static managed::Ref<managed::Delegate> onPreCull;
    static managed::Ref<managed::Delegate> onPreRender;
    static managed::Ref<managed::Delegate> onPostRender;
    static void FireOnPreCull(Camera* camera);
    static void FireOnPreRender(Camera* camera);
    static void FireOnPostRender(Camera* camera);
};

class Canvas : public Behaviour
{
    MANAGED_OBJECT(Canvas)
};

// The managed side of the mesh: readability checks in front of the mesh module's internal
// calls. Channels: 0 vertices, 1 normals, 2 colours, 3 to 6 uv sets, 7 tangents; format 0 is
// float data, any other the 8-bit colour form.
class Mesh : public Object
{
    MANAGED_OBJECT(Mesh)
public:
    // "new Mesh()": a managed mesh with its native mesh.
    static managed::Ref<Mesh> Construct();
    bool get_canAccess();
    // Unreadable mesh: the access error and an empty array; absent channel: an empty array.
    managed::Ref<managed::Array> GetAllocArrayFromChannel(int32_t channel, int32_t format, int32_t dimension);
    // Unreadable mesh: the access error and nothing written.
    void SetArrayForChannel(int32_t channel, int32_t format, int32_t dimension, managed::Array* values);
    // Sub-mesh -1: every sub-mesh's triangles; the set form makes the mesh one sub-mesh first.
    managed::Ref<managed::Array> GetTriangles(int32_t subMesh);
    void SetTriangles(managed::Array* triangles, int32_t subMesh, bool calculateBounds = true);
    managed::Ref<managed::Array> GetIndices(int32_t subMesh);

    // The vertex channel accessors: one channel each, copied whole. `InternalShaderChannel`:
    // 0 position, 1 normal, 2 colour, 3..6 uv sets, 7 tangent; `InternalVertexChannelType`: 0
    // float, 2 packed 8-bit colour (Color32, dimension 1).
    // 3 + index for index 0..3; another index raises ArgumentException.
    static int32_t GetUVChannel(int32_t uvIndex);
    // Floats per vertex by channel (3, 3, 4, 2, 2, 2, 2, 4); another channel raises ArgumentException.
    static int32_t DefaultDimensionForChannel(int32_t channel);
    // Readable: the first `count` elements of the array into the channel; else the access error.
    void SetSizedArrayForChannel(int32_t channel, int32_t type, int32_t dimension, managed::Array* values,
                                 int32_t count);
    managed::Ref<managed::Array> get_vertices();
    void set_vertices(managed::Array* values);
    managed::Ref<managed::Array> get_normals();
    void set_normals(managed::Array* values);
    managed::Ref<managed::Array> get_tangents();
    void set_tangents(managed::Array* values);
    managed::Ref<managed::Array> get_uv();
    void set_uv(managed::Array* values);
    managed::Ref<managed::Array> get_uv2();
    void set_uv2(managed::Array* values);
    managed::Ref<managed::Array> get_uv3();
    void set_uv3(managed::Array* values);
    managed::Ref<managed::Array> get_uv4();
    void set_uv4(managed::Array* values);
    managed::Ref<managed::Array> get_colors();
    void set_colors(managed::Array* values);
    managed::Ref<managed::Array> get_colors32();
    void set_colors32(managed::Array* values);
    // The list setters: the list's first Count elements (not its capacity).
    void SetVertices(managed::Object* list);
    void SetNormals(managed::Object* list);
    void SetTangents(managed::Object* list);
    // A list of Color32.
    void SetColors(managed::Object* list);
    // Index outside 0..3: an error logged through Debug.LogError, nothing written.
    void SetUVs(int32_t channel, managed::Object* list);

private:
    managed::Ref<managed::Array> GetChannelArray(int32_t channel, int32_t type, int32_t dimension,
                                                 managed::Class* element);
    void SetChannelArray(int32_t channel, int32_t type, int32_t dimension, managed::Array* values);
    void SetChannelList(int32_t channel, int32_t type, int32_t dimension, managed::Object* list);
};

class Texture : public Object
{
    MANAGED_OBJECT(Texture)
};

// The texture module's 2D texture; the members are its internal calls.
class Texture2D : public Texture
{
    MANAGED_OBJECT(Texture2D)
public:
    // "new Texture2D(width, height, format, mipmap, linear)": sizes or a format the texture
    // refuses raise QuarnException.
    static managed::Ref<Texture2D> Construct(int32_t width, int32_t height, int32_t format = 4, bool mipmap = true,
                                             bool linear = false);
    void SetPixels32(managed::Array* colors, int32_t mipLevel = 0);
    managed::Ref<managed::Array> GetPixels32(int32_t mipLevel = 0);
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    // Single pixels of mip 0 (the readable guard raises QuarnException).
    void SetPixel(int32_t x, int32_t y, const Color& color);
    Color GetPixel(int32_t x, int32_t y);
    Color GetPixelBilinear(float u, float v);
    // The active render target's rectangle into this texture at (destX, destY).
    void ReadPixels(const Rect& source, int32_t destX, int32_t destY, bool recalculateMipMaps = true);
};

// The shaders module's material; its members are internal calls of the module.
class Skybox : public Behaviour
{
    MANAGED_OBJECT(Skybox)
};

// The legacy GUI elements, the halo and the lens flare components and the flare asset of the
// graphics module; their members are its internal calls.
class GUIElement : public Behaviour
{
    MANAGED_OBJECT(GUIElement)
};
class GUITexture : public GUIElement
{
    MANAGED_OBJECT(GUITexture)
};
class GUILayer : public Behaviour
{
    MANAGED_OBJECT(GUILayer)
public:
    // The top-most element under the screen position (x and y), or null.
    managed::Ref<GUIElement> HitTest(Vector3 screenPosition);
};
class Halo : public Behaviour
{
    MANAGED_OBJECT(Halo)
};
class LensFlare : public Behaviour
{
    MANAGED_OBJECT(LensFlare)
};
class Flare : public Object
{
    MANAGED_OBJECT(Flare)
};

class Material : public Object
{
    MANAGED_OBJECT(Material)
};

// The shaders module's variant collection; its members are internal calls of the module.
class ShaderVariantCollection : public Object
{
    MANAGED_OBJECT(ShaderVariantCollection)
};

class RenderTexture : public Texture
{
    MANAGED_OBJECT(RenderTexture)
public:
    // Creates the native render texture of a new managed one from the descriptor (validated
    // first: an invalid descriptor raises ArgumentException and nothing is created).
    static managed::Ref<RenderTexture> CreateFromDescriptor(const RenderTextureDescriptor& descriptor);
    // A copy of the source's descriptor; a null or destroyed source raises ArgumentNullException.
    static managed::Ref<RenderTexture> CopyConstruct(RenderTexture* source);
    static void ValidateDescriptor(const RenderTextureDescriptor& descriptor);
    RenderTextureDescriptor GetDescriptorProperty();
    // Applied without managed validation.
    void SetDescriptorProperty(const RenderTextureDescriptor& descriptor);
    // The colour and depth surfaces (the texture is created first when it is not yet).
    RenderBuffer get_colorBuffer();
    RenderBuffer get_depthBuffer();
    static managed::Ref<RenderTexture> GetTemporary(int32_t width, int32_t height, int32_t depthBuffer = 0,
                                                    int32_t format = 7, int32_t readWrite = 0, int32_t antiAliasing = 1,
                                                    int32_t memorylessMode = 0, int32_t vrUsage = 0);
};

struct Physics2D
{
    // "QuarnEngine.Physics2D::get_queriesHitTriggers()".
    static bool get_queriesHitTriggers();
};

// Registers the classes above in "QuarnEngine.dll" (each once).
void RegisterModuleClasses(managed::Image& image);
} // namespace QuarnEngine
