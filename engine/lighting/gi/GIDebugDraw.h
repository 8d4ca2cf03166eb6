#pragma once
// The GI debug view's drawing: a GI texture in the bottom-left corner of the current viewport
// inside a frame ("Unlit/Color"), drawn with "Hidden/GIDebug/TextureUV", and the UV layout of its
// object over it ("Hidden/GIDebug/UV1sAsPositions"). A shader that is not loaded leaves its part
// out. Main thread only.
#include <cstdint>

class Object;
class Texture2D;
struct Rectf;

// `uvKind` 0: the baked lightmap layout, 1: the real-time GI layout, -1: none; `scale` > 0 fits
// the texture into that share of the viewport.
void DrawDebugTexture(Texture2D& texture, int32_t type, Object* object, int32_t uvKind, float scale);
// The outline of `rect` (current matrices, identity world) in the UV-layout colour.
void DrawDebugRectOutline(const Rectf& rect);
// The colours of the frame and of the UV layout.
extern const float kGIDebugFrameColour[4];
extern const float kGIDebugUVLayoutColour[4];
// The debug view's hooks are filled with these; the cached materials are freed with the module.
void InstallGIDebugDraw();
void RemoveGIDebugDraw();
