#pragma once
// Blits and image effects: one texture drawn into a render texture through a material's passes
// on a full-viewport quad, the cached built-in copy materials, and the chain of image effects a
// camera's script components attach (after the opaque objects, or at the end of the camera),
// rendered through "ImageEffects Temp" temporaries of the render-texture pool. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"

class Behaviour;
class Camera;
class Material;
class RenderTexture;
class Shader;
class Texture;
struct GlobalShaderState;
struct RenderTextureDescriptor;
struct SharedMaterialData;
template <class Tag>
struct StoredObjectRef;
struct ShaderRefTag;

// Bits of the blit flags' low word; the high word is the cube face (-1: none).
enum BlitFlags : uint32_t
{
    kBlitSetRenderTarget = 1,
    kBlitSetMainTexture = 2,
    kBlitKeepViewport = 4,
};
inline uint64_t MakeBlitFlags(uint32_t flags, int32_t cubeFace)
{
    return (uint64_t(uint32_t(cubeFace)) << 32) | flags;
}

// One attached image effect. Equal when both the component and the function are.
struct ImageFilter
{
    typedef void (*RenderFunction)(Behaviour* component, RenderTexture* source, RenderTexture* destination);
    Behaviour* component = nullptr;
    RenderFunction renderFunc = nullptr;
    bool transformsToLDR = false;
    bool afterOpaque = false;
    bool operator==(const ImageFilter& other) const
    {
        return component == other.component && renderFunc == other.renderFunc;
    }
};

class ImageFilters
{
public:
    ImageFilters();

    // A blit with a material: pass -1 draws every pass of the shader's first sub-shader.
    static void Blit(GlobalShaderState& context, Texture* source, RenderTexture* destination, int32_t depthSlice,
                     Material& material, int32_t pass, uint64_t flags, const Vector2f& scale, const Vector2f& offset);
    // A copy through the built-in copy materials; a null source grabs the active target.
    static void BlitCopy(GlobalShaderState& context, Texture* source, RenderTexture* destination, int32_t depthSlice,
                         const Vector2f& scale, const Vector2f& offset, bool keepViewport);
    // The common core of both.
    static void BlitPasses(GlobalShaderState& context, Texture* source, RenderTexture* destination, int32_t depthSlice,
                           const SharedMaterialData& material, const char* materialName, Shader* shader, int32_t pass,
                           uint64_t flags, const Vector2f& scale, const Vector2f& offset);

    void AddImageFilter(const ImageFilter& filter);
    void RemoveImageFilter(const ImageFilter& filter);
    // Run the two lists; each answers the texture the camera goes on drawing into.
    RenderTexture* RenderAfterOpaqueEffects(GlobalShaderState& context);
    RenderTexture* RenderFinalEffects(GlobalShaderState& context);
    // Runs `filters` in order; with `live`, a filter no longer in it when its turn comes (an
    // earlier effect disabled or removed it) is passed over and the image goes on unchanged.
    static void DoRender(GlobalShaderState& context, RenderTexture* source, RenderTexture* destination,
                         const dynamic_array<ImageFilter>& filters, const dynamic_array<ImageFilter>* live = nullptr);
    // An "ImageEffects Temp" temporary: like `like` (null: the viewport's size) in the camera's
    // colour format for `hdr`.
    static RenderTexture* GetTempRenderTexture(const RenderTextureDescriptor* like, bool hdr);

    const dynamic_array<ImageFilter>& GetAfterOpaqueEffects() const { return m_AfterOpaqueEffects; }
    const dynamic_array<ImageFilter>& GetAfterEverythingEffects() const { return m_AfterEverythingEffects; }
    size_t GetFilterCount() const { return m_AfterOpaqueEffects.size() + m_AfterEverythingEffects.size(); }

private:
    dynamic_array<ImageFilter> m_AfterOpaqueEffects;
    dynamic_array<ImageFilter> m_AfterEverythingEffects;
};

// The cached copy materials (created on first use; null with the error when the shader is not
// loaded, looked up again on the next call).
Material* GetBlitCopyMaterial(bool textureArraySource);
Material* GetBlitCopyDepthMaterial();
// Forgets the three cached materials (the engine's runtime clean-up; the objects stay).
void ForgetBlitMaterials();

void DiscardRenderTextureContents(RenderTexture* texture);
void SetUseResolvedBuffer(RenderTexture* texture, bool use);
// Keeps `material` on the built-in setting's shader; a shader with fewer passes than
// `minimumPasses` logs the pass-count error and leaves the material as it was.
void EnsureBuiltinShaderMaterial(const StoredObjectRef<ShaderRefTag>& shaderRef, Material*& material,
                                 int32_t minimumPasses);
void EnsureBuiltinShaderMaterial(Shader* shader, Material*& material, int32_t minimumPasses);

// The render loop object a camera owns (through CameraModuleHooks): its image filters.
struct CameraRenderLoop
{
    ImageFilters filters;
};
// The camera's filters (its render loop created when it has none yet); null without a loop.
ImageFilters* GetCameraImageFilters(Camera& camera);

// Fills the camera's render-loop hooks, the behaviours' image-filter hooks and the command
// buffers' blit hooks with this module's functions.
void InstallImageFilterHooks();
