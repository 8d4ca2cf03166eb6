#pragma once
// The camera's motion-vectors texture, after its opaque objects and skybox: a full-screen pass
// writes the motion the camera alone caused (the depth's world position reprojected with the
// previous frame's matrix), then the opaque objects that moved (or must write no motion) write
// their own motion with the graphics settings' motion-vector shader. The texture is published as
// "_CameraMotionVectorsTexture". Main thread but for the item sort.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/renderloops/RenderLoop.h"

class CullResults;
class Shader;

// Whether the two matrices differ by more than 0.00001 in some element.
bool MotionMatricesDiffer(const Matrix4x4f& a, const Matrix4x4f& b);
// An object's motion draw: 0 skip, 1 with the object's motion, 2 forced to write no motion.
// Mode is the renderer's motion-vector mode (0 camera only, 1 object, 2 no motion).
int32_t ObjectMotionDraw(uint32_t mode, bool hasOwnMotionPass, bool hasLastPositionData, const Matrix4x4f& world,
                         const Matrix4x4f& previousWorld);
// The graphics settings' motion-vector shader when it loads and has its three passes.
Shader* GetMotionVectorShader();
bool MotionVectorsSupported();
// Renders the camera's motion vectors when its depth texture mode has the depth and motion bits.
// Answers whether the texture was made.
bool RenderMotionVectors(RenderLoopContext& context, CullResults& results);
