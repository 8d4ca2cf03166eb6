#pragma once
// The sampler settings record of a texture: how the device filters and wraps it. Its
// serialized form (version 2; version 1 held one wrap mode) is in GLTextureSettingsTransfer.h.
#include <cstdint>

struct GLTextureSettings
{
    int32_t m_FilterMode = 1; // 0 point, 1 bilinear, 2 trilinear
    int32_t m_Aniso = 1;      // 0 and 1: no anisotropy
    float m_MipBias = 0.0f;
    int32_t m_WrapU = 0;      // 0 repeat, 1 clamp, 2 mirror, 3 mirror once
    int32_t m_WrapV = 0;
    int32_t m_WrapW = 0;

    static const char* GetTypeString() { return "GLTextureSettings"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};
