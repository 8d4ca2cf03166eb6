#pragma once
// The internal calls behind QuarnEngine.SceneManagement.Scene and SceneManager, registered by
// name. Scenes cross as their handle; the "INTERNAL_CALL_" forms take and return scene values
// by address.
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"

namespace QuarnEngine
{
struct Scene;
}

namespace scenebindings
{
bool IsValidInternal(int32_t handle);
ScriptingStringPtr GetPathInternal(int32_t handle);
ScriptingStringPtr GetNameInternal(int32_t handle);
ScriptingStringPtr GetGUIDInternal(int32_t handle);
bool GetIsLoadedInternal(int32_t handle);
int32_t GetLoadingStateInternal(int32_t handle);
bool GetIsDirtyInternal(int32_t handle);
int32_t GetBuildIndexInternal(int32_t handle);
int32_t GetRootCountInternal(int32_t handle);
// `list` is a managed List<GameObject>.
void GetRootGameObjectsInternal(int32_t handle, ScriptingObjectPtr list);

int32_t get_sceneCount();
int32_t get_sceneCountInBuildSettings();
void INTERNAL_CALL_GetActiveScene(QuarnEngine::Scene* result);
bool INTERNAL_CALL_SetActiveScene(QuarnEngine::Scene* scene);
void INTERNAL_CALL_GetSceneByPath(ScriptingStringPtr path, QuarnEngine::Scene* result);
void INTERNAL_CALL_GetSceneByName(ScriptingStringPtr name, QuarnEngine::Scene* result);
void INTERNAL_CALL_GetSceneByBuildIndex(int32_t buildIndex, QuarnEngine::Scene* result);
void INTERNAL_CALL_GetSceneAt(int32_t index, QuarnEngine::Scene* result);
ScriptingObjectPtr LoadSceneAsyncNameIndexInternal(ScriptingStringPtr name, int32_t buildIndex, bool isAdditive,
                                                   bool mustCompleteNextFrame);
void INTERNAL_CALL_CreateScene(ScriptingStringPtr name, QuarnEngine::Scene* result);
ScriptingObjectPtr INTERNAL_CALL_UnloadSceneAsyncInternal(QuarnEngine::Scene* scene);
ScriptingObjectPtr UnloadSceneNameIndexInternal(ScriptingStringPtr name, int32_t buildIndex, bool immediately,
                                                bool* success);
void INTERNAL_CALL_MergeScenes(QuarnEngine::Scene* source, QuarnEngine::Scene* destination);
void INTERNAL_CALL_MoveGameObjectToScene(ScriptingObjectPtr gameObject, QuarnEngine::Scene* destination);
} // namespace scenebindings

// Registers the 24 calls under their names.
void RegisterSceneBindings();
