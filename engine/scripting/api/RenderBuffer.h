#pragma once
// QuarnEngine.RenderBuffer: a render texture's colour or depth surface as scripts hold it (16
// bytes: the texture's instance id and the native surface), with the RenderBufferHelper queries
// the texture module answers through its internal calls (the same record on both sides).
#include <cstdint>

struct RenderSurfaceBase;
namespace managed
{
class Image;
}

namespace QuarnEngine
{
struct RenderBuffer
{
    int32_t renderTextureInstanceID;
    int32_t padding;
    RenderSurfaceBase* surface;

    // RenderBufferHelper: the surface's load and store actions (0 without a surface) and the
    // device's native object of it (0 without one).
    static int32_t GetLoadAction(const RenderBuffer& buffer);
    static int32_t GetStoreAction(const RenderBuffer& buffer);
    static intptr_t GetNativeRenderBufferPtr(const RenderBuffer& buffer);
    int32_t get_loadAction() const { return GetLoadAction(*this); }
    int32_t get_storeAction() const { return GetStoreAction(*this); }
    intptr_t GetNativeRenderBufferPtr() const { return GetNativeRenderBufferPtr(*this); }
};
static_assert(sizeof(RenderBuffer) == 16, "RenderBuffer is 16 bytes");

void RegisterRenderBuffer(managed::Image& image);
} // namespace QuarnEngine
