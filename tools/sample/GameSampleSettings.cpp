#include "tools/sample/GameSampleSettings.h"
#include "tools/sample/SampleCutscene.h"
#include "tools/sample/SampleLook.h"
#include "tools/sample/SampleNavPatrol.h"
#include "tools/sample/SampleDisplayCube.h"

#include "engine/core/log/Log.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/ui/UIBindRegistration.h"
#include "game/GameBootstrap.h"
#include "lua/runtime/LuaUpdateForwarder.h"
#include "platform/managed/Class.h"
#include "game/GameNames.h"
#include "tools/sample/SampleAudioItems.h"
#include "tools/sample/SampleEventSystem.h"
#include "tools/sample/SampleActor.h"
#include "tools/sample/SampleActorEvents.h"
#include "tools/sample/SampleTimedEffect.h"
#include "tools/sample/SamplePagedList.h"
#include "tools/sample/SampleRenderHelpers.h"
#include "tools/sample/SampleUIControls.h"
#include "tools/sample/SampleUIScreen.h"
#include "tools/sample/SampleUIPanel.h"
#include "tools/sample/SampleWorld.h"
#include "tools/sample/SampleUILists.h"
#include "tools/sample/SampleI18N.h"
#include "tools/sample/SampleDebugWalk.h"

namespace samplegame
{
void RegisterGameAssemblyOnce()
{
    static const bool registered = [] {
        managed::AddAssemblyRegistration(gamenames::kGameAssembly, &VelmoraGame::RegisterGameAssembly);
        // The cutscene's director and timeline.
        RegisterCutsceneClassesOnce();
        return true;
    }();
    (void)registered;
}

samplecontent::ProjectSettings GameSampleSettings()
{
    RegisterGameAssemblyOnce();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    // Listed, not placed: the scheduler makes its own object and the bootstrap adds the looper
    // with its state (a looper placed on the root object would start without one).
    settings.runtimeScripts.push_back(VelmoraRuntime::RegisterSchedulerClass());
    settings.runtimeScripts.push_back(VelmoraLua::LuaUpdateForwarder::RegisterClass());
    settings.assemblies.push_back(gamenames::kLuaAssembly);
    // Plain script log lines print one line each, as a shipped game's do; warnings and errors
    // keep their traces.
    settings.plainLogStackTrace = kStackTraceLogNone;
    // The UI input: an event system with a standalone module, a raycaster on the canvas.
    samplecontent::AddUIEventScripts(settings);
    // The UI panel: images, a raw image and a rect mask on the canvas.
    samplecontent::AddUIPanelScripts(settings);
    // The controls: a button, a toggle, a slider and the scroll area's scroll view.
    samplecontent::AddUIControlsScripts(settings);
    // The Lua-driven screen: the binding's tables and binds with a text, a button and a panel.
    VelmoraRuntime::RegisterUIBindClasses();
    samplecontent::AddUIScreenScripts(settings);
    // The display cube logs the mouse messages it receives.
    samplecontent::AddClickLoggerScript(settings);
    // The audio items' bundle, played by the main script through the audio service.
    AddSampleAudioItemBundle();
    // The paged list: the game's cell scroller fed by the main script.
    samplecontent::AddPagedListScripts(settings);
    samplecontent::addGameWidgets = &samplecontent::AddSamplePagedList;
    samplecontent::addGameRig = &samplecontent::AddSampleRig;
    samplecontent::addLateGameWidgets = &samplecontent::AddLateSampleWidgets;
    // The walker's ground mover.
    samplecontent::AddWorldScripts(settings);
    // The framework renderer's props.
    samplecontent::AddRenderHelperScripts(settings);
    // The actor, after the late widgets (its ids come last in the first scene).
    samplecontent::AddActorScripts(settings);
    samplecontent::addGameActors = &samplecontent::AddSampleActor;
    // The cutscene, its actors and the switch that plays it.
    AddCutsceneScripts(settings);
    samplecontent::addGameCutscene = &AddSampleCutscene;
    // The world look: fog, sky, distance culling and the quality asset.
    AddLookScripts(settings);
    samplecontent::addGameLook = &AddSampleLook;
    // The framework's grid list, page view, translated title and accordion.
    samplecontent::AddUIListScripts(settings);
    // The burst effect prefab in its bundle (the effect control over a particle system and an
    // Animator's timeline), and the actor's effect trigger and animator events with its own
    // event times, last in the first scene.
    samplecontent::AddTimedEffectScripts(settings);
    samplecontent::AddSampleEffectsBundle();
    samplecontent::AddActorEventScripts(settings);
    samplecontent::addGameTimedEffect = &samplecontent::AddSampleLateActorContent;
    // The title's translation tables, French catalogue and fonts, in their own bundles.
    AddSampleI18NBundles();
    // The "DebugWalk" scene without the bootstrap, and its character's bundle.
    samplecontent::AddDebugWalkContent(settings);
    // The navigation walkers' patrols, last among the run-time scripts (the others keep their ids).
    AddNavPatrolContent(settings);
    return settings;
}
} // namespace samplegame
