#pragma once
// GLApiGLES: the single path from the OpenGL ES back end to OpenGL. It fills a table of entry
// points by name, keeps the GL level and the per-context records, and caches GL state so
// that redundant binds and enables never reach the driver. Runs on OpenGL ES 2.0 to 3.2 and
// on desktop OpenGL 3.2 to 4.5 drivers. Only the thread that owns the device's GL context
// uses it (each entry point's call checks that: GLEntryPointsGLES.h); nothing here locks.
#include <cstddef>
#include <cstdint>
#include <map>

#include "engine/core/containers/String.h"
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"

class GraphicsCaps;
class GLTranslationGLES;
class GLContextMapGLES;
struct GLESCapsData;
struct GfxStencilState;

// GL levels: 1-4 OpenGL ES, 5-12 desktop OpenGL.
enum GLLevel : int32_t
{
    kGLLevelUninitialized = 0,
    kGLLevelES20 = 1,
    kGLLevelES30 = 2,
    kGLLevelES31 = 3,
    kGLLevelES31AEP = 4,
    kGLLevelGL32 = 5,
    kGLLevelGL33 = 6,
    kGLLevelGL40 = 7,
    kGLLevelGL41 = 8,
    kGLLevelGL42 = 9,
    kGLLevelGL43 = 10,
    kGLLevelGL44 = 11,
    kGLLevelGL45 = 12,
};

struct GLLevelInfo
{
    int32_t major;
    int32_t minor;
    uint32_t shaderFeatures;
};
// Levels outside 1-12 answer {0, 0, 0}.
GLLevelInfo GetGLLevelInfo(int32_t level);
const char* GetGLLevelDescription(int32_t level);

// No context, in every {name, context} pair and as the layer's own context.
const uint64_t kGLInvalidContext = 0xDEADDEADDEADDEADull;
// A deleted GL name; 0 and this both mean "no object" to the delete operations.
const uint32_t kGLDeletedName = 0xFFFFFFFFu;

// x, y, width, height.
struct RectInt32
{
    int32_t x, y, width, height;
};

// A context-bound GL object (framebuffer, vertex array).
struct GLObjectRef
{
    uint32_t name;
    uint64_t context;
    bool operator==(const GLObjectRef& o) const { return name == o.name && context == o.context; }
};

// Capability indices of Enable/Disable (the order of the capability table).
enum GLCapabilityIndex : uint32_t
{
    kGLCapBlend = 0,
    kGLCapCullFace,
    kGLCapDebugOutput,
    kGLCapDebugOutputSynchronous,
    kGLCapDepthTest,
    kGLCapDither,
    kGLCapFramebufferSRGB,
    kGLCapLineSmooth,
    kGLCapMultisample,
    kGLCapPolygonOffsetFill,
    kGLCapPolygonOffsetLine,
    kGLCapRasterizerDiscard,
    kGLCapSampleAlphaToCoverage,
    kGLCapScissorTest,
    kGLCapStencilTest,
    kGLCapTextureCubeMapSeamless,
    kGLCapProgramPointSize,
};

// Buffer-target indices.
enum GLBufferTargetIndex : uint32_t
{
    kGLBufferIndex = 0,
    kGLBufferVertex = 1,
    kGLBufferCopyWrite = 2,
    kGLBufferCopyRead = 3,
    kGLBufferDispatchIndirect = 4,
    kGLBufferDrawIndirect = 5,
    kGLBufferUniform = 6,
    kGLBufferTransformFeedback = 7,
    kGLBufferShaderStorage = 8,
    kGLBufferAtomicCounter = 9,
};

enum
{
    kGLMaxTextureUnits = 32,
    kGLMaxVertexAttributes = 15,
    kGLSingleBufferSlots = 6,
    kGLUniformBufferSlots = 64,
    kGLTransformFeedbackSlots = 4,
    kGLShaderStorageSlots = 24,
    kGLAtomicCounterSlots = 8,
    kGLBufferSlotCount = kGLSingleBufferSlots + kGLUniformBufferSlots + kGLTransformFeedbackSlots +
                         kGLShaderStorageSlots + kGLAtomicCounterSlots,
};

struct GLAttribRecord
{
    uint32_t buffer;
    uint16_t format;
    uint8_t components;
    uint32_t stride;
    uintptr_t offset;
};

class GLApiGLES
{
public:
    GLApiGLES();
    ~GLApiGLES();
    GLApiGLES(const GLApiGLES&) = delete;
    GLApiGLES& operator=(const GLApiGLES&) = delete;

    // The entry points; a slot the driver lacks is null. Public so that callers (and tests
    // that count calls) reach them directly.
    GLEntryPointsGLES gl;

    // Entry points, caps detection, translation record, legacy support tables; publishes this
    // layer as the current one. Needs a current context.
    void Init(GraphicsCaps& caps, int32_t level);
    void LoadEntryPoints(int32_t level);
    bool QueryExtension(const char* name) const;
    core::string GetExtensionString() const;
    // 0 vendor, 1 renderer, 2 version, 3 extensions.
    const char* GetDriverString(int32_t which) const;
    // 0 glFlush, 1 glFinish, anything else nothing.
    void Submit(int32_t mode);

    // Puts the current context's GL state into this layer's defaults and validates the cache.
    void ResetState(GLContextMapGLES* contextMap);
    bool SetContext(uint64_t handle);
    uint64_t GetContext() const { return m_Context; }
    // The platform's current GL context, or kGLInvalidContext.
    static uint64_t GetCurrentContextHandle();
    int32_t GetLevel() const { return m_Level; }
    bool IsCacheValid() const { return m_CacheValid; }
    GLTranslationGLES& GetTranslation() { return *m_Translation; }
    const GLTranslationGLES& GetTranslation() const { return *m_Translation; }
    GraphicsCaps& GetCaps() const { return *m_Caps; }
    const GLESCapsData& GetGLESCaps() const;
    // Lets a layer that was not Init'ed (tests, tools) run on a given level and caps record.
    void SetCapsAndLevel(GraphicsCaps& caps, int32_t level);

    // --- State cache ---
    void Enable(uint32_t capability);
    void Disable(uint32_t capability);
    bool IsEnabledCached(uint32_t capability) const { return (m_EnabledCaps >> capability) & 1; }
    void UseProgram(uint32_t program, bool drawsPatches);
    uint32_t GetCurrentProgram() const { return m_Program; }
    void BindFramebuffer(int32_t target, uint32_t name, uint64_t context);
    GLObjectRef GetFramebufferBinding(int32_t target) const { return m_Framebuffer[target & 1]; }
    uint32_t BindBuffer(uint32_t name, uint32_t targetIndex);
    void UnbindBuffer(uint32_t targetIndex);
    void BindElementArrayBuffer(uint32_t name);
    void BindUniformBuffer(uint32_t index, uint32_t name);
    void BindTransformFeedbackBuffer(uint32_t index, uint32_t name);
    void BindShaderStorageBuffer(uint32_t index, uint32_t name);
    void BindAtomicCounterBuffer(uint32_t index, uint32_t name);
    GLObjectRef GenVertexArray();
    void BindVertexArray(uint32_t name, uint64_t context);
    bool IsVertexArray(uint32_t name, uint64_t context);
    void EnableVertexArrayAttrib(uint32_t attribute, uint32_t buffer, uint32_t format, uint32_t components,
                                 uint32_t stride, uintptr_t offset);
    void DisableVertexArrayAttrib(uint32_t attribute);
    void SetPatchVertices(int32_t count);
    void SetStencilState(const GfxStencilState* state, int32_t reference);
    void SetPolygonMode(bool wireframe);
    void SetCulling(int32_t mode);
    void SetClipDistances(uint32_t mask);
    void ActiveTexture(uint32_t unit);
    void BindTexture(uint32_t unit, uint32_t name, uint32_t target);
    void BindTextureOnActiveUnit(uint32_t name, uint32_t target);
    void BindSampler(uint32_t unit, uint32_t sampler);
    void Clear(uint32_t bits, const float color[4], bool alphaOnly, int32_t stencil, float depth);
    void DrawArrays(uint32_t topology, int32_t first, int32_t count, int32_t instances);
    void DrawElements(uint32_t topology, uintptr_t indexOffset, int32_t count, int32_t baseVertex, int32_t instances);
    void DrawCapture(uint32_t topology, int32_t vertexCount);
    void DrawArraysIndirect(uint32_t topology, uint32_t buffer, uintptr_t offset);
    void DrawElementsIndirect(uint32_t topology, uint32_t buffer, uintptr_t offset);
    void Dispatch(uint32_t x, uint32_t y, uint32_t z);
    void DispatchIndirect(uint32_t buffer, uintptr_t offset);
    int32_t GetInteger(uint32_t pname) const;
    void SetObjectLabel(uint32_t kind, uint32_t name, const char* label);
    void GetObjectLabel(uint32_t kind, uint32_t name, int32_t bufferSize, int32_t* length, char* label);
    // Cached texture state of a unit (tests, texture deletion).
    uint32_t GetBoundTexture(uint32_t unit) const { return m_TextureName[unit]; }
    int32_t GetActiveTextureUnit() const { return m_ActiveUnit; }
    uint32_t GetBufferBinding(uint32_t slot) const { return m_BufferBinding[slot]; }
    // Set when the index buffer binding changed; the device clears it after re-applying its
    // vertex input.
    bool vertexInputDirty = false;

    // --- Shaders and programs ---
    uint32_t CreateShader(uint32_t stage, const char* source);
    bool CheckShader(uint32_t& shader);
    void DeleteShader(uint32_t& shader);
    uint32_t CreateProgram(uint32_t vertex, uint32_t hull, uint32_t domain, uint32_t geometry, uint32_t fragment);
    uint32_t CreateComputeProgram(uint32_t compute);
    void LinkProgram(uint32_t program);
    bool CheckProgram(uint32_t& program);
    void DeleteProgram(uint32_t& program);

    // --- Buffer objects ---
    uint32_t CreateBuffer(uint32_t targetIndex, size_t size, const void* data, uint32_t glUsage);
    void BufferData(uint32_t name, uint32_t targetIndex, size_t size, const void* data, uint32_t glUsage);
    void BufferSubData(uint32_t name, uint32_t targetIndex, size_t offset, size_t size, const void* data);
    void* MapBuffer(uint32_t name, uint32_t targetIndex, size_t offset, size_t length, uint32_t access);
    void UnmapBuffer(uint32_t name, uint32_t targetIndex);
    void FlushBuffer(uint32_t name, uint32_t targetIndex, size_t offset, size_t length);
    void CopyBufferSubData(uint32_t source, uint32_t destination, size_t sourceOffset, size_t destinationOffset,
                           size_t size);
    void ClearBuffer(uint32_t name, uint32_t targetIndex, size_t offset, size_t length);
    void DeleteBuffer(uint32_t& name);

    // --- Samplers and textures (each binds the texture on the active unit for the call and
    // puts the unit's previous texture back afterwards) ---
    // A sampler object for filter (0 point, 1 bilinear, 2 trilinear), wraps and anisotropy.
    uint32_t CreateSampler(uint32_t filter, uint32_t wrapU, uint32_t wrapV, uint32_t wrapW, int32_t aniso);
    void DeleteSampler(uint32_t& sampler);
    uint32_t GenTexture();
    uint32_t CreateTexture(uint32_t target, uint32_t format, int32_t mipCount, int32_t width, int32_t height, int32_t depth);
    // Immutable storage where the format allows it, else level 0 plus generated mipmaps;
    // returns the level count (levels smaller than one block are left out).
    int32_t TextureStorage(uint32_t name, uint32_t target, uint32_t format, int32_t mipCount, int32_t width,
                           int32_t height, int32_t depth);
    // Sparse storage on the bound texture; false (and an error) when the size is not a
    // multiple of the format's tile size.
    bool TextureSparseStorage(uint32_t target, uint32_t format, int32_t levels, int32_t width, int32_t height,
                              int32_t& tileWidth, int32_t& tileHeight, int32_t& sparseLevels);
    void TexturePageCommitment(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                               int32_t height, int32_t depth, bool commit);
    void TextureBuffer(uint32_t name, uint32_t format, uint32_t buffer);
    void TextureSampler(uint32_t target, const struct GLSamplingSettings& settings, int32_t sRGBDecode);
    void TextureSwizzle(uint32_t target, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    void UploadTexture(uint32_t name, uint32_t target, int32_t face, uint32_t format, int32_t level, int32_t width,
                       int32_t height, int32_t depth, size_t imageSize, const void* data);
    void UploadTextureSubData(uint32_t name, uint32_t target, uint32_t format, int32_t level, int32_t x, int32_t y,
                              int32_t z, int32_t width, int32_t height, int32_t depth, size_t imageSize, const void* data);
    // False when the device has no way to copy these images (nothing is written then).
    bool CopyTextureImage(const struct GLTextureImageRef& source, const struct GLTextureImageRef& destination,
                          int32_t width, int32_t height, int32_t depth, int32_t mipCount, int32_t elementCount);
    bool CopyTextureImageThroughFramebuffer(const struct GLTextureImageRef& source,
                                            const struct GLTextureImageRef& destination, int32_t width,
                                            int32_t height, int32_t mipCount, int32_t elementCount);
    void GenerateMipmap(uint32_t name, uint32_t target);
    // Unbinds the name from every unit that holds it, then deletes it.
    void DeleteTexture(uint32_t& name);
    uint32_t QueryTextureTarget(int32_t dimension, uint32_t name) const;

    // --- Framebuffers and renderbuffers (FramebufferGLES.cpp) ---
    GLObjectRef GenFramebuffer();
    // Binds the fallback where fb is bound, deletes fb (0xFFFFFFFF for another context's) and
    // sets it to {0xFFFFFFFF, invalid context}.
    void DeleteFramebuffer(GLObjectRef& framebuffer, GLObjectRef fallback);
    void BlitFramebuffer(GLObjectRef source, int32_t readAttachment, GLObjectRef destination, GLObjectRef temporary,
                         const RectInt32& sourceRect, const RectInt32& destinationRect, uint32_t maskIndex);
    void BlitFramebufferIfSupported(GLObjectRef source, int32_t readAttachment, GLObjectRef destination,
                                    int32_t width, int32_t height, uint32_t maskIndex);
    void DrawBuffers(int32_t count, const uint32_t* attachments);
    struct AttachmentInfo
    {
        uint32_t target;
        int32_t objectType;
        int32_t objectName;
    };
    AttachmentInfo GetAttachmentInfo(GLObjectRef framebuffer, uint32_t attachment);
    // The bound draw framebuffer's bit depths and sample counts (0 where the caps lack them).
    struct FramebufferInfo
    {
        int32_t red, green, blue, alpha, depth, stencil;
        int32_t samples, sampleBuffers, coverageSamples, coverageBuffers;
    };
    FramebufferInfo GetFramebufferInfo();
    uint32_t CreateRenderbuffer(int32_t samples, uint32_t format, int32_t width, int32_t height);
    void DeleteRenderbuffer(uint32_t& name);

private:
    // Binds name/target on the active unit for one operation; the returned pair restores it.
    struct SavedBinding
    {
        uint32_t name;
        uint32_t target;
    };
    SavedBinding BindForCall(uint32_t name, uint32_t target);
    void RestoreBinding(const SavedBinding& saved, uint32_t name, uint32_t target);
    void SetBufferSlot(uint32_t slot, uint32_t glTarget, uint32_t name);
    void BindIndexedBuffer(uint32_t glTarget, uint32_t slotBase, uint32_t slotCount, uint32_t index, uint32_t name);
    uint32_t SubstituteBufferTarget(uint32_t targetIndex) const;
    uint32_t PrimitiveFor(uint32_t topology) const;
    uint32_t ContextName(uint32_t name, uint64_t context) const;
    void* LookupProvided(const char* name, bool provided) const;

    GLTranslationGLES* m_Translation;
    void* m_DebugMarkers; // the debug-marker code's record: back pointer and three zeroed words
    GraphicsCaps* m_Caps;
    int32_t m_Level;

    uint32_t m_Program;
    bool m_ProgramDrawsPatches;
    GLObjectRef m_Framebuffer[2];
    GLObjectRef m_ProbeFramebuffer;
    uint32_t m_BufferBinding[kGLBufferSlotCount];
    GLObjectRef m_VertexArray;
    GLObjectRef m_DefaultVertexArray;
    uint32_t m_EnabledAttributes;
    GLAttribRecord m_Attribs[kGLMaxVertexAttributes];
    uint32_t m_EnabledCaps;
    int32_t m_CullMode;
    int32_t m_PatchVertices;
    const GfxStencilState* m_StencilState;
    int32_t m_StencilReference;
    bool m_StencilApplied;
    bool m_Wireframe;
    uint32_t m_ClipDistances;
    int32_t m_ActiveUnit;
    uint32_t m_TextureName[kGLMaxTextureUnits];
    uint32_t m_TextureTarget[kGLMaxTextureUnits];
    uint32_t m_Sampler[kGLMaxTextureUnits];

    uint64_t m_Context;
    bool m_CacheValid;
};

// Sampling settings of TextureSampler.
struct GLSamplingSettings
{
    int32_t dimension;
    int32_t filter;   // 0 point, 1 bilinear, 2 trilinear
    int32_t wrapU, wrapV, wrapW;
    int32_t anisoLevel;
    float mipBias;
    int32_t hasMipmaps;
    int32_t reserved;
    int32_t comparison; // 0 compare with GL_LEQUAL, 1 none, other values leave it
};

// One image of a texture for CopyTextureImage.
struct GLTextureImageRef
{
    uint32_t name;
    uint32_t target;
    int32_t element;
    int32_t mip;
    int32_t x, y, z;
    // The texture's GL internal and base (unsized) formats, 0 where not known: a copy between
    // formats the call or the framebuffer cannot convert is refused, not dropped by the driver.
    uint32_t internalFormat = 0;
    uint32_t baseFormat = 0;
};

// The GL texture of an engine texture id (the value kept in TextureIdMap).
struct GLTextureGLES
{
    uint32_t name = 0;
    uint64_t computeWriteStamp = 0;
    uint32_t target = 0x0DE1; // GL_TEXTURE_2D
    uint32_t format = 8;
    uint32_t width = 1, height = 1, depth = 1;
    uint32_t mipCount = 1;
    uint32_t internalFormat = 0;
    uint32_t linearView = 0;
};

// The layer published by the last Init; null before.
GLApiGLES* GetCurrentGLApi();

class FramebufferManagerGLES;

// Per GL context: its default framebuffer, default vertex array and framebuffer manager
// (made by the device when the context first becomes current, deleted with the record).
struct GLContextRecordGLES
{
    uint64_t context;
    GLApiGLES* api;
    GLObjectRef defaultFramebuffer;
    GLObjectRef defaultVertexArray;
    FramebufferManagerGLES* framebuffers = nullptr;
};

class GLContextMapGLES
{
public:
    GLContextMapGLES();
    ~GLContextMapGLES();
    GLContextMapGLES(const GLContextMapGLES&) = delete;
    GLContextMapGLES& operator=(const GLContextMapGLES&) = delete;

    // Handle 1 stands for the master context.
    GLContextRecordGLES* Activate(GLApiGLES& api, uint64_t handle);
    GLContextRecordGLES* Current() const { return m_CurrentRecord; }
    uint64_t CurrentHandle() const { return m_CurrentHandle; }
    GLContextRecordGLES* Master() const { return m_MasterRecord; }
    GLObjectRef CurrentDefaultVertexArray();
    GLObjectRef CurrentDefaultFramebuffer() const;
    // Binds each context's default vertex array and forgets the current context; the records
    // stay for a later activation.
    void ReleaseAll();
    size_t Count() const { return m_Records.size(); }
    const std::map<uint64_t, GLContextRecordGLES*>& GetRecords() const { return m_Records; }

private:
    std::map<uint64_t, GLContextRecordGLES*> m_Records;
    uint64_t m_CurrentHandle;
    GLContextRecordGLES* m_CurrentRecord;
    uint64_t m_MasterHandle;
    GLContextRecordGLES* m_MasterRecord;
};

// GL error drain: true when no error was pending. Logs each error (up to eleven) as an
// assert-kind entry with the caller's file and line.
bool CheckGLError(GLApiGLES& api, const char* prefix, const char* file, int32_t line);
void LogGLError(const char* prefix, const char* text, const char* file, int32_t line);
