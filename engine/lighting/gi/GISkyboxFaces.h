#pragma once
// The skybox environment of the real-time GI: the render settings' skybox drawn from the origin
// into the six faces of a small cube (+X, -X, +Y, -Y, +Z, -Z), read back and converted into the
// kit's linear RGBA floats. Main thread only (device calls).
#include <cstdint>

// `buffer` holds 6 x resolution x resolution x 4 floats, face after face, rows from the face's
// top. False without a device, a skybox material or a render texture.
bool RenderGISkyboxFaces(uint32_t resolution, float* buffer);
