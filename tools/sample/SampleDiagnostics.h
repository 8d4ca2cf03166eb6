#pragma once
// The diagnostics bench in the sample's first scene: a "Diagnostics" object with the
// DiagnosticsSystem (hot key F1, a small hot spot in the top-left corner, the frame-rate read-out top
// left, the memory read-out top right, kept in release builds).
#include <vector>

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct ProjectSettings;
// After the look's GUI showcase (15550 to 15552), before the actor's late content (15560).
constexpr long long kSampleDiagnosticsLocalID = 15553; // object, transform, behaviour
constexpr const char* kSampleDiagnosticsName = "Diagnostics";
constexpr int kSampleDiagnosticsHotKey = 282; // F1
} // namespace samplecontent

namespace samplegame
{
void AddDiagnosticsScripts(samplecontent::ProjectSettings& settings);
bool AddSampleDiagnostics(samplecontent::MadeObjects& level, SerializedFileWriter& writer,
                          const std::vector<ManagedScript*>& scripts);
} // namespace samplegame
