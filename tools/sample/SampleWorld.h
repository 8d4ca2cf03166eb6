#pragma once
// The sample's world components (local ids 14700 to 14799): a walkable ground on the game's ground
// layer over the shadow plane and a small walker cube carrying the game's ground mover, which
// the sample script sends back and forth.
#include <vector>
#include "tools/sample/SampleContent.h"

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr long long kSampleGroundObjectLocalID = 14700;
constexpr long long kSampleGroundTransformLocalID = 14701;
constexpr long long kSampleGroundColliderLocalID = 14702;
constexpr long long kSampleWalkerObjectLocalID = 14710; // object, transform, filter, renderer
constexpr long long kSampleWalkerMoverLocalID = 14714;
constexpr const char* kSampleGroundObjectName = "Sample Ground";
constexpr const char* kSampleWalkerObjectName = "Sample Walker";
constexpr const char* kGroundMoverClassName = "GroundMover";

// Lists the ground mover's class among the run-time scripts when the game's assembly is there.
void AddWorldScripts(ProjectSettings& settings);
// The ground and the walker in the first scene (the walker's mover only with its script listed).
bool AddSampleWorld(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
