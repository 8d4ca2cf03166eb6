#pragma once
// The frame statistics overlay: once per interval (a second) it writes the whole frames per
// second, the engine's memory in MB (allocated plus reserved) and the scripts' memory figure
// into its text component. It runs in debug builds, and in other builds only once the scripts
// have sent the command word through SetOverlayCommand.
#include <cstdint>
#include <functional>
#include <string>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class Object;
}
namespace UICore
{
class Text;
}

namespace VelmoraGame
{
class FrameStatsOverlay : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FrameStatsOverlay)
public:
    // The word that switches the overlay on outside debug builds.
    static const char kCommandWord[];
    // The report: {0} frames per second, {1} engine MB, {2} script MB, {3} the label.
    static const char kFormat[];
    static const char kScriptLabel[];

    float interval = 1.0f;
    float accumulated = 0.0f;
    int32_t frames = 0;
    float fps = 0.0f;
    managed::Ref<UICore::Text> statsText;
    std::string lastText;
    std::string format = kFormat;

    static bool visible;

    void Start();
    void Update();
    // Script-callable: logs the word; on only for the command word.
    static void SetOverlayCommand(managed::String* word);
    static void SetOverlayCommandUtf8(const std::string& word);
    // The overlay on the game object, added when missing (null: NullReferenceException).
    static managed::Ref<FrameStatsOverlay> GetOrAdd(QuarnEngine::Object* gameObject);

    // The report's text for the figures.
    static std::string FormatReport(const std::string& format, int32_t fps, int64_t engineMB, int32_t scriptMB,
                                    const char* label);

    // What reads the scripts' memory count (in thousands); false when it cannot be read. Null
    // (the default) asks the bootstrap's Lua state. Tests replace it.
    static std::function<bool(double&)>& ScriptMemorySource();
    // Whether this is a debug build (null: Debug.isDebugBuild). Tests replace it.
    static std::function<bool()>& DebugBuildSource();
};

void RegisterFrameStatsOverlayClasses(managed::Image& image);
} // namespace VelmoraGame
