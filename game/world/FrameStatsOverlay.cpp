#include "game/world/FrameStatsOverlay.h"

#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/ui/text/UIText.h"
#include "game/GameBootstrap.h"
#include "game/GameNames.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraGame
{
namespace framestats_detail
{
int64_t EngineMemoryMB()
{
    static managed::OptionalInternalCall<int64_t (*)()> allocated(
        "QuarnEngine.Profiling.Profiler::GetTotalAllocatedMemoryLong");
    static managed::OptionalInternalCall<int64_t (*)()> reserved(
        "QuarnEngine.Profiling.Profiler::GetTotalReservedMemoryLong");
    int64_t (*allocatedCall)() = allocated.Get();
    int64_t (*reservedCall)() = reserved.Get();
    const int64_t a = allocatedCall != nullptr ? allocatedCall() : 0;
    const int64_t r = reservedCall != nullptr ? reservedCall() : 0;
    return a / 1000000 + r / 1000000;
}

bool IsDebugBuild()
{
    std::function<bool()>& source = FrameStatsOverlay::DebugBuildSource();
    if (source)
        return source();
    static managed::OptionalInternalCall<bool (*)()> call("QuarnEngine.Debug::get_isDebugBuild");
    bool (*f)() = call.Get();
    return f != nullptr && f();
}

bool ReadScriptMemory(double& count)
{
    std::function<bool(double&)>& source = FrameStatsOverlay::ScriptMemorySource();
    if (source)
        return source(count);
    GameBootstrap* bootstrap = GameBootstrap::get_Instance();
    return bootstrap != nullptr && bootstrap->CallNumberFunction(gamenames::kScriptMemoryFunction, count);
}
} // namespace framestats_detail

const char FrameStatsOverlay::kCommandWord[] = "showstats";
const char FrameStatsOverlay::kFormat[] = "{0} FPS  engine {1} MB  {3} {2} MB";
const char FrameStatsOverlay::kScriptLabel[] = "lua";
bool FrameStatsOverlay::visible = false;

std::function<bool(double&)>& FrameStatsOverlay::ScriptMemorySource()
{
    static std::function<bool(double&)> source;
    return source;
}

std::function<bool()>& FrameStatsOverlay::DebugBuildSource()
{
    static std::function<bool()> source;
    return source;
}

std::string FrameStatsOverlay::FormatReport(const std::string& format, int32_t fpsValue, int64_t engineMB,
                                            int32_t scriptMB, const char* label)
{
    const std::string values[4] = {std::to_string(fpsValue), std::to_string(engineMB), std::to_string(scriptMB),
                                   label};
    std::string out;
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] == '{' && i + 2 < format.size() && format[i + 2] == '}' && format[i + 1] >= '0' &&
            format[i + 1] <= '3')
        {
            out += values[format[i + 1] - '0'];
            i += 2;
            continue;
        }
        out += format[i];
    }
    return out;
}

void FrameStatsOverlay::Start()
{
    accumulated = 0.0f;
}

void FrameStatsOverlay::Update()
{
    namespace d = framestats_detail;
    if (!visible && !d::IsDebugBuild())
        return;
    frames += 1;
    accumulated += WorldCalls::DeltaTime();
    if (accumulated <= interval)
        return;
    fps = std::floor(float(frames) / accumulated);
    accumulated = 0.0f;
    frames = 0;
    const int64_t engineMB = d::EngineMemoryMB();
    double count = 0.0;
    if (!d::ReadScriptMemory(count))
        return; // no bootstrap: the scripts' figure cannot be read
    const double scaled = count / 1000.0;
    const int32_t scriptMB = std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0 ? int32_t(scaled) : 0;
    lastText = FormatReport(format, int32_t(fps), engineMB, scriptMB, kScriptLabel);
    if (statsText && WorldCalls::IsAlive(statsText.Get()))
        statsText->SetContentUtf8(lastText.c_str());
}

void FrameStatsOverlay::SetOverlayCommandUtf8(const std::string& word)
{
    LogStringMsg("FrameStatsOverlay: command %s", word.c_str());
    visible = word == kCommandWord;
}

void FrameStatsOverlay::SetOverlayCommand(managed::String* word)
{
    SetOverlayCommandUtf8(word != nullptr ? managed::Utf8Of(word) : std::string());
}

managed::Ref<FrameStatsOverlay> FrameStatsOverlay::GetOrAdd(QuarnEngine::Object* gameObject)
{
    QuarnEngine::GameObject* go = static_cast<QuarnEngine::GameObject*>(gameObject);
    if (go == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    managed::Ref<FrameStatsOverlay> found = QuarnEngine::GameObjectLookups::GetComponent<FrameStatsOverlay>(go);
    if (WorldCalls::IsAlive(found.Get()))
        return found;
    return QuarnEngine::GameObjectLookups::AddComponent<FrameStatsOverlay>(go);
}

void RegisterFrameStatsOverlayClasses(managed::Image& image)
{
    if (FrameStatsOverlay::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<FrameStatsOverlay>(image, gamenames::kGameNamespace, "FrameStatsOverlay")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("interval", &FrameStatsOverlay::interval)
        .Field("statsText", &FrameStatsOverlay::statsText)
        .Method("Start", &FrameStatsOverlay::Start)
        .Method("Update", &FrameStatsOverlay::Update);
}
} // namespace VelmoraGame
