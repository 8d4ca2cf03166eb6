#pragma once
// The sample's framework renderer props (local ids 14000 to 14099), far right of the main
// camera's view (x 40) so that its pictures stay as they are: two keyword props drawing the
// standard material through the framework renderer with keyword bit 3 (one shared variant), and
// a culled prop whose culling box lies far below every view, so a culling camera hides it while
// it renders. Every prop carries its culling box in the scene; the main script names the keyword.
#include <vector>
#include "tools/sample/SampleContent.h"

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr long long kSampleRenderPropsFirstLocalID = 14000;
constexpr long long kSampleKeywordPropALocalID = 14000;  // object, transform, filter, renderer
constexpr long long kSampleKeywordPropAScriptLocalID = 14004;
constexpr long long kSampleKeywordPropBLocalID = 14010; // object, transform, filter, renderer
constexpr long long kSampleKeywordPropBScriptLocalID = 14014;
constexpr long long kSampleCulledPropLocalID = 14020; // object, transform, filter, renderer
constexpr long long kSampleCulledPropScriptLocalID = 14024;
constexpr long long kSampleRenderPropsLastLocalID = 14099;
constexpr const char* kSampleKeywordPropAName = "Sample Keyword Prop A";
constexpr const char* kSampleKeywordPropBName = "Sample Keyword Prop B";
constexpr const char* kSampleCulledPropName = "Sample Culled Prop";
// Where the props stand: A and B side by side, the culled one between them and lower.
constexpr float kSampleRenderPropsCentre[3] = {40.0f, 1.0f, 0.0f};
constexpr int kSampleRenderPropKeywordBit = 3;
constexpr const char* kSampleRenderPropKeyword = "SAMPLE_PROP_TINT";

// Lists the framework renderer among the run-time scripts.
void AddRenderHelperScripts(ProjectSettings& settings);
// The three props in the first scene (nothing without the framework renderer's script);
// `materialAssets` makes the stand-in of the standard material their fields name.
bool AddSampleRenderProps(MadeObjects& level, MadeObjects& materialAssets, SerializedFileWriter& writer,
                          const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
