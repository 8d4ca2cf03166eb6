#pragma once
// The part of the OpenGL ES device's state block that sits directly on the call layer's
// cache: program selection, texture-plus-sampler binding (sampler objects by packed sampler
// key) and the reset of these caches. The device (not built yet) owns one and adds its
// render-state selections.
#include <cstdint>

class GLApiGLES;
class GLContextMapGLES;

enum
{
    kGLSamplerKeyCount = 512, // keys of 512 and above carry settings without a sampler object
};

struct GLESDeviceStateBlock
{
    struct Unit
    {
        uint32_t name;
        uint32_t samplerKey;
        uint32_t target;
    };
    GLApiGLES* api = nullptr;
    Unit units[32] = {};
    int32_t usedUnits = 0;
    int32_t activeUnit = -1;
    uint32_t samplers[kGLSamplerKeyCount] = {};
    bool programChanged = false;

    void ApplyProgram(uint32_t program, bool drawsPatches, int32_t patchVertices, uint32_t clipMask);
    void BindTextureAndSampler(uint32_t unit, uint32_t name, uint32_t target, uint32_t samplerKey);
    // Forgets every unit record, then ResetDefaults.
    void ResetCaches(GLContextMapGLES* contextMap);
    // The layer's ResetState. The default blend, raster and depth state objects belong to the
    // device's state operations, which set them after this.
    void ResetDefaults(GLContextMapGLES* contextMap);
    // Deletes the sampler objects made so far.
    void ReleaseSamplers();
};
