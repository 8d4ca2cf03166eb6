#pragma once
// The sample's canvas: a screen-space overlay canvas with a canvas group and a canvas renderer on
// its own object, in the first scene. The canvas manager fits it to the screen and
// collects the renderer each frame; the sample's main script gives the renderer a mesh of
// coloured panels and the default UI material, drawn over the cameras' image.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// Local identifiers in the first scene.
constexpr long long kCanvasObjectLocalID = 220;
constexpr long long kCanvasTransformLocalID = 221;
constexpr long long kCanvasLocalID = 222;
constexpr long long kCanvasGroupLocalID = 223;
constexpr long long kCanvasRendererLocalID = 224;
// The canvas's sample values.
constexpr int kSampleCanvasSortingOrder = 5;
constexpr float kSampleCanvasGroupAlpha = 0.75f;

// Makes the canvas objects in the scene's objects and adds them to the scene's writer. False
// when this program has no UI classes.
bool AddSceneCanvas(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
