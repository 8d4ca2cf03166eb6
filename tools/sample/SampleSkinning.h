#pragma once
// The sample's skinned meshes: "sampleskinned.assets" holds a bar of two bones (bind poses, bone
// weights, normals and one blend shape "Bulge" that widens its middle) and the sample actor's
// body, the same shape shorter and wider (SampleActorBody.h); the first scene holds
// "Skinned Bar" high on the left of the view (its shadow falls beside the plane), drawn by a
// skinned mesh renderer with the standard material, with its bones "Skinned Bar Base" and
// "Skinned Bar Tip" as children. The main script turns the tip bone back and forth, so the bar
// bends in ./run.sh.
#include <string>

class GameObject;
class SerializedFileWriter;
class SkinnedMeshRenderer;
class Transform;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleSkinnedFile = "sampleskinned.assets";
constexpr long long kSkinnedBarMeshLocalID = 1;
constexpr long long kSampleActorBodyMeshLocalID = 2;
constexpr float kSampleActorBodyHalfLength = 0.5f;
constexpr float kSampleActorBodyHalfWidth = 0.2f;
// level0 local ids (after the UI panel's, before the audio effects' 2000s).
constexpr long long kSkinnedBarObjectLocalID = 760;
constexpr long long kSkinnedBarTransformLocalID = 761;
constexpr long long kSkinnedBarRendererLocalID = 762;
constexpr long long kSkinnedBarBaseObjectLocalID = 763;
constexpr long long kSkinnedBarBaseTransformLocalID = 764;
constexpr long long kSkinnedBarTipObjectLocalID = 765;
constexpr long long kSkinnedBarTipTransformLocalID = 766;
constexpr const char* kSkinnedBarObjectName = "Skinned Bar";
constexpr const char* kSkinnedBarTipObjectName = "Skinned Bar Tip";
constexpr float kSkinnedBarPosition[3] = {-2.6f, 2.0f, -5.0f};
constexpr float kSkinnedBarHalfLength = 0.8f;
constexpr float kSkinnedBarHalfWidth = 0.15f;
// The bulge's weight in the stored renderer (its full weight is 100).
constexpr float kSkinnedBarBulgeWeight = 50.0f;

// Writes <dataFolder>/sampleskinned.assets; needs the mesh class and the persistent manager.
bool WriteSampleSkinnedMeshes(const std::string& dataFolder);

// A body of the bar's shape: its skinned mesh renderer and its two bones (each an object and
// its transform at `...LocalID` and the next id), the base under the body's root, the tip under
// the base, both at the root in the bind pose.
struct SkinnedBodyDesc
{
    long long rendererLocalID;
    long long baseLocalID;
    long long tipLocalID;
    long long meshLocalID; // in sampleskinned.assets
    const char* baseName;
    const char* tipName;
    float halfLength;
    float halfWidth;
};
struct SkinnedBody
{
    SkinnedBodyDesc desc{};
    SkinnedMeshRenderer* renderer = nullptr;
    Transform* base = nullptr;
    Transform* tip = nullptr;
    bool IsMade() const { return renderer != nullptr && base != nullptr && tip != nullptr; }
};
// Makes the renderer on `go` (drawing the mesh with the standard material) and the bones under
// `root`; nothing is written yet, so that each part can go to the writer in its place of the
// ascending local ids. Not made (IsMade false) when this program has no skinned mesh renderer.
SkinnedBody MakeSkinnedBody(MadeObjects& level, GameObject& go, Transform& root, const SkinnedBodyDesc& desc);
void WriteSkinnedBodyRenderer(SerializedFileWriter& writer, const SkinnedBody& body);
void WriteSkinnedBodyBones(SerializedFileWriter& writer, const SkinnedBody& body);
// The bar's objects in the first scene (true without writing anything when this program has no
// skinned mesh renderer class).
bool AddSampleSkinnedBar(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
