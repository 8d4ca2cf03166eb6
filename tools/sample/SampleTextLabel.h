#pragma once
// The sample's 3D text label: the first scene's "Sample Label" above the display cube, a
// TextMesh in the built-in font drawn by a mesh renderer with the font's material. The main Lua
// script sets its text once the game runs.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// level0 local ids of the label's objects (after the canvas's 220-224).
constexpr long long kSampleLabelObjectLocalID = 230;
constexpr long long kSampleLabelTransformLocalID = 231;
constexpr long long kSampleLabelRendererLocalID = 232;
constexpr long long kSampleLabelTextMeshLocalID = 233;
constexpr const char* kSampleLabelObjectName = "Sample Label";
constexpr const char* kSampleLabelText = "Velmora";

// The label's objects in the first scene; nothing (and true) when the TextMesh class is not
// registered in this program.
bool AddSampleTextLabel(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
