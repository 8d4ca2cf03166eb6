#pragma once
// Capability detection for OpenGL ES and desktop OpenGL contexts: clamps the requested GL
// level to what the context offers and fills GraphicsCaps, its GLES block and the driver
// facts from the driver's strings, limits and extensions.
#include <cstdint>

class GLApiGLES;
class GraphicsCaps;

void InitGLESCaps(GLApiGLES& api, GraphicsCaps& caps, int32_t& level);

// The predicates of the rules, for a layer whose entry points are loaded.
bool HasMultisampledRenderToTexture(const GLApiGLES& api, bool forceClamped);
bool HasTextureStorage(const GLApiGLES& api, int32_t level, bool forceClamped, int32_t glesVersionNumber);
bool HasDrawBuffers(const GLApiGLES& api, int32_t level);
bool HasDisjointTimerQuery(const GLApiGLES& api, bool forceClamped, bool isNVIDIA, bool isTegra, bool isAdreno);
