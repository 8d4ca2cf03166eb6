#pragma once
// The director component's module: the class's message handler and the timeline's director
// hooks at initialisation, cleared at clean-up. The class itself is registered with
// RegisterPlayableDirectorClass and its script calls with RegisterPlayableDirectorScriptingCalls
// before the engine starts.
struct ModuleCallbacks;
void RegisterPlayableDirectorModule(ModuleCallbacks& callbacks);
// The timeline's questions about directors (tests install them without the module).
void InstallPlayableDirectorHooks();
