#include "engine/startup/PlayerFirstScene.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/BuildSettings.h"

namespace playerfirstscene_detail
{
const int kWillLoadFirstScene = 38;
const int32_t kFirstSceneLoadMode = 2;
VRStartupScreenHook g_VRStartupScreen = nullptr;
} // namespace playerfirstscene_detail

void SetVRStartupScreenHook(VRStartupScreenHook hook)
{
    playerfirstscene_detail::g_VRStartupScreen = hook;
}

LoadSceneOperation* PlayerLoadFirstScene(bool asynchronous)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->ResetTime(true);
    BuildSettings* build = GetBuildSettingsPtr();
    RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr();
    if (build == nullptr || build->GetSceneCount() == 0 || scenes == nullptr)
        return nullptr;
    const core::string path = build->GetScenePathAt(0);
    LoadSceneOperation* operation = scenes->LoadScene(path.c_str(), "level0", "sharedassets0.assets", nullptr, 0,
                                                      playerfirstscene_detail::kFirstSceneLoadMode, !asynchronous);
    if (asynchronous || operation == nullptr)
        return operation;
    GetPreloadManager().WaitForAll();
    operation->Release();
    return nullptr;
}

LoadSceneOperation* PlayerLoadFirstSceneChecked(bool asynchronous)
{
    if (GetPreloadManagerPtr() != nullptr)
        GetPreloadManager().WaitForAll();
    EngineCallbacks::Get()[playerfirstscene_detail::kWillLoadFirstScene].Invoke();
    if (playerfirstscene_detail::g_VRStartupScreen != nullptr && playerfirstscene_detail::g_VRStartupScreen())
        return nullptr;
    return PlayerLoadFirstScene(asynchronous);
}
