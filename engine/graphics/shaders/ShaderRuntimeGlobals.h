#pragma once
// Process-wide values of the shader runtime that exist from program load: the property ids of
// the built-in constant buffers (stereo rendering, per-draw information) and two lists of
// object instance ids in which the shader runtime queues objects for deferred work (emptied at
// runtime clean-up). The capabilities record's life is GraphicsCaps.cpp's; the keyword
// registry's lock is ShaderKeywords.cpp's.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/shaders/FastPropertyName.h"

extern FastPropertyName kStereoGlobalsName;
extern FastPropertyName kStereoGlobalsLeftRightName;
extern FastPropertyName kStereoEyeIndexName;
extern FastPropertyName kEyeIndexLeftName;
extern FastPropertyName kEyeIndexRightName;
extern FastPropertyName kStereoEyeIndicesName;
extern FastPropertyName kStereoEyeIndicesLeftRightName;
extern FastPropertyName kDrawCallInfoName;

enum ShaderDeferredList
{
    kShaderDeferredListFirst = 0,
    kShaderDeferredListSecond = 1,
    kShaderDeferredListCount = 2
};

// The list of instance ids (memory label Shader); empty at start and after runtime clean-up.
dynamic_array<int32_t>& GetShaderDeferredList(ShaderDeferredList which);

// The shader module's start-up and shutdown, registered at order -1 (before the property-name
// registry's 0): start-up registers the built-in keywords and tags, empties the grab globals
// and sets the global render pipeline name to empty (the grab pass's "_GrabTexture" id is a
// static name, resolved when the registry starts);
// shutdown forgets the grab textures and frees the tags, keywords and the pipeline name.
void InitializeShaderModule();
void CleanupShaderModule();
const int32_t kShaderModuleRuntimeOrder = -1;
