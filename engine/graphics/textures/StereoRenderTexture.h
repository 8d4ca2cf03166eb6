#pragma once
// A pair of temporary render textures borrowed from the pool for stereo output: one shared by
// both eyes, or one per eye when the descriptor asks for it (VR usage 1).
#include "engine/graphics/textures/RenderTexture.h"

class StereoRenderTexture
{
public:
    StereoRenderTexture() = default;
    ~StereoRenderTexture();
    StereoRenderTexture(const StereoRenderTexture&) = delete;
    StereoRenderTexture& operator=(const StereoRenderTexture&) = delete;

    void Allocate(const RenderTextureDescriptor& desc);
    void Release();
    bool IsNull() const { return m_Left == nullptr; }
    bool IsAllocated() const { return m_Allocated; }
    RenderTexture* GetEye(int eye) const { return m_Right != nullptr && eye == 1 ? m_Right : m_Left; }

private:
    bool m_Allocated = false;
    RenderTexture* m_Left = nullptr;
    RenderTexture* m_Right = nullptr;
};
