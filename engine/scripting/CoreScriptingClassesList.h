#pragma once
// Every entry of the core class cache, in lookup order:
// CORE_CLASS(field, required, namespace, class) and CORE_METHOD(field, required, namespace,
// class, method). All live in "QuarnEngine.dll".
#define QUARN_CORE_SCRIPTING_CLASSES(CORE_CLASS, CORE_METHOD) \
    CORE_CLASS(_AndroidJNIHelper, false, "QuarnEngine", "_AndroidJNIHelper") \
    CORE_CLASS(AndroidJNIHelper, false, "QuarnEngine", "AndroidJNIHelper") \
    CORE_CLASS(AnimationCurve, true, "QuarnEngine", "AnimationCurve") \
    CORE_METHOD(Application_CallLogCallback, true, "QuarnEngine", "Application", "CallLogCallback") \
    CORE_METHOD(Application_CallLowMemory, true, "QuarnEngine", "Application", "CallLowMemory") \
    CORE_METHOD(Application_InvokeOnBeforeRender, true, "QuarnEngine", "Application", "InvokeOnBeforeRender") \
    CORE_CLASS(AssemblyIsEditorAssembly, true, "QuarnEngine", "AssemblyIsEditorAssembly") \
    CORE_CLASS(AssetBundleCreateRequest, true, "QuarnEngine", "AssetBundleCreateRequest") \
    CORE_CLASS(AssetBundleRequest, true, "QuarnEngine", "AssetBundleRequest") \
    CORE_CLASS(AsyncOperation, true, "QuarnEngine", "AsyncOperation") \
    CORE_CLASS(AtomicSafetyHandle, false, "QuarnEngine", "AtomicSafetyHandle") \
    CORE_METHOD(AttributeHelperEngine_CheckIsEditorScript, true, "QuarnEngine", "AttributeHelperEngine", "CheckIsEditorScript") \
    CORE_METHOD(AttributeHelperEngine_GetDefaultExecutionOrderFor, true, "QuarnEngine", "AttributeHelperEngine", "GetDefaultExecutionOrderFor") \
    CORE_METHOD(AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion, true, "QuarnEngine", "AttributeHelperEngine", "GetParentTypeDisallowingMultipleInclusion") \
    CORE_METHOD(AttributeHelperEngine_GetRequiredComponents, true, "QuarnEngine", "AttributeHelperEngine", "GetRequiredComponents") \
    CORE_CLASS(Behaviour, false, "QuarnEngine", "Behaviour") \
    CORE_CLASS(BitStream, false, "QuarnEngine", "BitStream") \
    CORE_CLASS(BoneWeight, false, "QuarnEngine", "BoneWeight") \
    CORE_CLASS(Bounds, false, "QuarnEngine", "Bounds") \
    CORE_CLASS(CachedAssetBundle, false, "QuarnEngine", "CachedAssetBundle") \
    CORE_CLASS(CacheIndex, false, "QuarnEngine", "CacheIndex") \
    CORE_CLASS(Camera, false, "QuarnEngine", "Camera") \
    CORE_METHOD(Camera_FireOnPostRender, true, "QuarnEngine", "Camera", "FireOnPostRender") \
    CORE_METHOD(Camera_FireOnPreCull, true, "QuarnEngine", "Camera", "FireOnPreCull") \
    CORE_METHOD(Camera_FireOnPreRender, true, "QuarnEngine", "Camera", "FireOnPreRender") \
    CORE_METHOD(ClassLibraryInitializer_Init, true, "QuarnEngine", "ClassLibraryInitializer", "Init") \
    CORE_CLASS(Color, false, "QuarnEngine", "Color") \
    CORE_CLASS(Color32, false, "QuarnEngine", "Color32") \
    CORE_CLASS(Component, true, "QuarnEngine", "Component") \
    CORE_CLASS(ContextMenu, true, "QuarnEngine", "ContextMenu") \
    CORE_CLASS(Coroutine, true, "QuarnEngine", "Coroutine") \
    CORE_METHOD(CullingGroup_SendEvents, true, "QuarnEngine", "CullingGroup", "SendEvents") \
    CORE_CLASS(CustomRenderTexture, false, "QuarnEngine", "CustomRenderTexture") \
    CORE_CLASS(CustomRenderTextureUpdateZone, false, "QuarnEngine", "CustomRenderTextureUpdateZone") \
    CORE_CLASS(DefaultExecutionOrder, false, "QuarnEngine", "DefaultExecutionOrder") \
    CORE_CLASS(DiagnosticSwitch, false, "QuarnEngine", "DiagnosticSwitch") \
    CORE_METHOD(DiagnosticSwitch_AppendDiagnosticSwitchToList, false, "QuarnEngine", "DiagnosticSwitch", "AppendDiagnosticSwitchToList") \
    CORE_CLASS(Display, false, "QuarnEngine", "Display") \
    CORE_METHOD(Display_FireDisplaysUpdated, true, "QuarnEngine", "Display", "FireDisplaysUpdated") \
    CORE_METHOD(Display_RecreateDisplayList, true, "QuarnEngine", "Display", "RecreateDisplayList") \
    CORE_METHOD(EnumInfo_CreateEnumInfoFromNativeEnum, false, "QuarnEngine", "EnumInfo", "CreateEnumInfoFromNativeEnum") \
    CORE_CLASS(ExposedReference, false, "QuarnEngine", "ExposedReference`1") \
    CORE_CLASS(FailedToLoadScriptObject, true, "QuarnEngine", "FailedToLoadScriptObject") \
    CORE_CLASS(Gradient, true, "QuarnEngine", "Gradient") \
    CORE_CLASS(GradientAlphaKey, false, "QuarnEngine", "GradientAlphaKey") \
    CORE_CLASS(GradientColorKey, false, "QuarnEngine", "GradientColorKey") \
    CORE_CLASS(Hash128, false, "QuarnEngine", "Hash128") \
    CORE_CLASS(HelpURLAttribute, false, "QuarnEngine", "HelpURLAttribute") \
    CORE_CLASS(HideInInspector, false, "QuarnEngine", "HideInInspector") \
    CORE_CLASS(HostData, false, "QuarnEngine", "HostData") \
    CORE_CLASS(ImageEffectOpaque, false, "QuarnEngine", "ImageEffectOpaque") \
    CORE_CLASS(ImageEffectTransformsToLDR, false, "QuarnEngine", "ImageEffectTransformsToLDR") \
    CORE_CLASS(ISerializationCallbackReceiver, true, "QuarnEngine", "ISerializationCallbackReceiver") \
    CORE_METHOD(ISerializationCallbackReceiver_OnAfterDeserialize, false, "QuarnEngine", "ISerializationCallbackReceiver", "OnAfterDeserialize") \
    CORE_METHOD(ISerializationCallbackReceiver_OnBeforeSerialize, false, "QuarnEngine", "ISerializationCallbackReceiver", "OnBeforeSerialize") \
    CORE_CLASS(Keyframe, true, "QuarnEngine", "Keyframe") \
    CORE_CLASS(LayerMask, false, "QuarnEngine", "LayerMask") \
    CORE_CLASS(LightmapData, false, "QuarnEngine", "LightmapData") \
    CORE_CLASS(LOD, false, "QuarnEngine", "LOD") \
    CORE_CLASS(Matrix4x4, false, "QuarnEngine", "Matrix4x4") \
    CORE_CLASS(ManagedBehaviour, true, "QuarnEngine", "ManagedBehaviour") \
    CORE_CLASS(NetworkMessageInfo, false, "QuarnEngine", "NetworkMessageInfo") \
    CORE_CLASS(NetworkPlayer, false, "QuarnEngine", "NetworkPlayer") \
    CORE_CLASS(NetworkViewID, false, "QuarnEngine", "NetworkViewID") \
    CORE_CLASS(Object, true, "QuarnEngine", "Object") \
    CORE_CLASS(Plane, false, "QuarnEngine", "Plane") \
    CORE_CLASS(PreferBinarySerialization, true, "QuarnEngine", "PreferBinarySerialization") \
    CORE_CLASS(ProceduralPropertyDescription, false, "QuarnEngine", "ProceduralPropertyDescription") \
    CORE_CLASS(PropertyName, false, "QuarnEngine", "PropertyName") \
    CORE_CLASS(Quaternion, false, "QuarnEngine", "Quaternion") \
    CORE_CLASS(Rect, false, "QuarnEngine", "Rect") \
    CORE_CLASS(RectOffset, false, "QuarnEngine", "RectOffset") \
    CORE_METHOD(RectTransform_SendReapplyDrivenProperties, true, "QuarnEngine", "RectTransform", "SendReapplyDrivenProperties") \
    CORE_CLASS(RenderTexture, false, "QuarnEngine", "RenderTexture") \
    CORE_CLASS(Resolution, false, "QuarnEngine", "Resolution") \
    CORE_CLASS(ResourceRequest, true, "QuarnEngine", "ResourceRequest") \
    CORE_CLASS(RPC, false, "QuarnEngine", "RPC") \
    CORE_CLASS(ScriptableObject, true, "QuarnEngine", "ScriptableObject") \
    CORE_METHOD(SendMouseEvents_DoSendMouseEvents, true, "QuarnEngine", "SendMouseEvents", "DoSendMouseEvents") \
    CORE_METHOD(SendMouseEvents_SetMouseMoved, true, "QuarnEngine", "SendMouseEvents", "SetMouseMoved") \
    CORE_CLASS(SerializeField, true, "QuarnEngine", "SerializeField") \
    CORE_CLASS(SerializePrivateVariables, true, "QuarnEngine", "SerializePrivateVariables") \
    CORE_CLASS(SetupCoroutine, true, "QuarnEngine", "SetupCoroutine") \
    CORE_METHOD(SetupCoroutine_InvokeMember, true, "QuarnEngine", "SetupCoroutine", "InvokeMember") \
    CORE_METHOD(SetupCoroutine_InvokeMoveNext, true, "QuarnEngine", "SetupCoroutine", "InvokeMoveNext") \
    CORE_METHOD(StackTraceUtility_ExtractStackTrace, true, "QuarnEngine", "StackTraceUtility", "ExtractStackTrace") \
    CORE_METHOD(StackTraceUtility_PostprocessStacktrace, true, "QuarnEngine", "StackTraceUtility", "PostprocessStacktrace") \
    CORE_METHOD(StackTraceUtility_ExtractStringFromExceptionInternal, true, "QuarnEngine", "StackTraceUtility", "ExtractStringFromExceptionInternal") \
    CORE_METHOD(StackTraceUtility_SetProjectFolder, true, "QuarnEngine", "StackTraceUtility", "SetProjectFolder") \
    CORE_CLASS(Texture, false, "QuarnEngine", "Texture") \
    CORE_CLASS(TrackedReference, false, "QuarnEngine", "TrackedReference") \
    CORE_METHOD(UnhandledExceptionHandler_RegisterUECatcher, true, "QuarnEngine", "UnhandledExceptionHandler", "RegisterUECatcher") \
    CORE_CLASS(QuarnException, true, "QuarnEngine", "QuarnException") \
    CORE_METHOD(QuarnSynchronizationContext_ExecuteTasks, true, "QuarnEngine", "QuarnSynchronizationContext", "ExecuteTasks") \
    CORE_METHOD(QuarnSynchronizationContext_InitializeSynchronizationContext, true, "QuarnEngine", "QuarnSynchronizationContext", "InitializeSynchronizationContext") \
    CORE_CLASS(Vector2, false, "QuarnEngine", "Vector2") \
    CORE_CLASS(Vector3, false, "QuarnEngine", "Vector3") \
    CORE_CLASS(Vector4, false, "QuarnEngine", "Vector4") \
    CORE_CLASS(WaitForEndOfFrame, true, "QuarnEngine", "WaitForEndOfFrame") \
    CORE_CLASS(WaitForFixedUpdate, true, "QuarnEngine", "WaitForFixedUpdate") \
    CORE_CLASS(WaitForSeconds, true, "QuarnEngine", "WaitForSeconds") \
    CORE_CLASS(YieldInstruction, false, "QuarnEngine", "YieldInstruction") \
    CORE_CLASS(Allocator, false, "QuarnEngine.Collections", "Allocator") \
    CORE_CLASS(DeallocateOnJobCompletionAttribute, true, "QuarnEngine.Collections", "DeallocateOnJobCompletionAttribute") \
    CORE_CLASS(NativeContainerAttribute, true, "QuarnEngine.Collections", "NativeContainerAttribute") \
    CORE_CLASS(NativeContainerSupportsAtomicWriteAttribute, true, "QuarnEngine.Collections", "NativeContainerSupportsAtomicWriteAttribute") \
    CORE_CLASS(NativeContainerSupportsMinMaxWriteRestrictionAttribute, true, "QuarnEngine.Collections", "NativeContainerSupportsMinMaxWriteRestrictionAttribute") \
    CORE_CLASS(ReadOnlyAttribute, true, "QuarnEngine.Collections", "ReadOnlyAttribute") \
    CORE_CLASS(ReadWriteAttribute, true, "QuarnEngine.Collections", "ReadWriteAttribute") \
    CORE_CLASS(WriteOnlyAttribute, true, "QuarnEngine.Collections", "WriteOnlyAttribute") \
    CORE_METHOD(Native_CSSNodeMeasureInvoke, true, "QuarnEngine.CSSLayout", "Native", "CSSNodeMeasureInvoke") \
    CORE_CLASS(QuarnEventBase, false, "QuarnEngine.Events", "QuarnEventBase") \
    CORE_CLASS(CullingParameters, false, "QuarnEngine.Experimental.Rendering", "CullingParameters") \
    CORE_CLASS(CullResults, false, "QuarnEngine.Experimental.Rendering", "CullResults") \
    CORE_CLASS(DrawShadowsSettings, false, "QuarnEngine.Experimental.Rendering", "DrawShadowsSettings") \
    CORE_METHOD(RenderPipelineManager_CleanupRenderPipeline, true, "QuarnEngine.Experimental.Rendering", "RenderPipelineManager", "CleanupRenderPipeline") \
    CORE_METHOD(RenderPipelineManager_DoRenderLoop_Internal, true, "QuarnEngine.Experimental.Rendering", "RenderPipelineManager", "DoRenderLoop_Internal") \
    CORE_CLASS(ShadowSplitData, false, "QuarnEngine.Experimental.Rendering", "ShadowSplitData") \
    CORE_CLASS(VisibleLight, false, "QuarnEngine.Experimental.Rendering", "VisibleLight") \
    CORE_CLASS(VisibleReflectionProbe, false, "QuarnEngine.Experimental.Rendering", "VisibleReflectionProbe") \
    CORE_CLASS(LocalNotification, true, "QuarnEngine.iOS", "LocalNotification") \
    CORE_CLASS(OnDemandResourcesRequest, false, "QuarnEngine.iOS", "OnDemandResourcesRequest") \
    CORE_CLASS(RemoteNotification, true, "QuarnEngine.iOS", "RemoteNotification") \
    CORE_METHOD(PlayerConnection_ConnectedCallbackInternal, true, "QuarnEngine.Networking.PlayerConnection", "PlayerConnection", "ConnectedCallbackInternal") \
    CORE_METHOD(PlayerConnection_DisconnectedCallback, true, "QuarnEngine.Networking.PlayerConnection", "PlayerConnection", "DisconnectedCallback") \
    CORE_METHOD(PlayerConnection_MessageCallbackInternal, true, "QuarnEngine.Networking.PlayerConnection", "PlayerConnection", "MessageCallbackInternal") \
    CORE_CLASS(Playable, true, "QuarnEngine.Playables", "Playable") \
    CORE_CLASS(PlayableAsset, true, "QuarnEngine.Playables", "PlayableAsset") \
    CORE_METHOD(PlayableAsset_Internal_CreatePlayable, true, "QuarnEngine.Playables", "PlayableAsset", "Internal_CreatePlayable") \
    CORE_METHOD(PlayableAsset_Internal_GetPlayableAssetDuration, true, "QuarnEngine.Playables", "PlayableAsset", "Internal_GetPlayableAssetDuration") \
    CORE_CLASS(PlayableBehaviour, true, "QuarnEngine.Playables", "PlayableBehaviour") \
    CORE_CLASS(PlayableGraph, false, "QuarnEngine.Playables", "PlayableGraph") \
    CORE_CLASS(PlayableHandle, false, "QuarnEngine.Playables", "PlayableHandle") \
    CORE_CLASS(PlayableOutput, true, "QuarnEngine.Playables", "PlayableOutput") \
    CORE_CLASS(PlayableOutputHandle, false, "QuarnEngine.Playables", "PlayableOutputHandle") \
    CORE_CLASS(ScriptPlayableOutput, true, "QuarnEngine.Playables", "ScriptPlayableOutput") \
    CORE_CLASS(CustomSampler, false, "QuarnEngine.Profiling", "CustomSampler") \
    CORE_CLASS(Recorder, false, "QuarnEngine.Profiling", "Recorder") \
    CORE_CLASS(Sampler, false, "QuarnEngine.Profiling", "Sampler") \
    CORE_CLASS(CommandBuffer, false, "QuarnEngine.Rendering", "CommandBuffer") \
    CORE_CLASS(GraphicsDeviceType, false, "QuarnEngine.Rendering", "GraphicsDeviceType") \
    CORE_CLASS(ReflectionProbeBlendInfo, false, "QuarnEngine.Rendering", "ReflectionProbeBlendInfo") \
    CORE_CLASS(SphericalHarmonicsL2, false, "QuarnEngine.Rendering", "SphericalHarmonicsL2") \
    CORE_CLASS(SceneManager, true, "QuarnEngine.SceneManagement", "SceneManager") \
    CORE_METHOD(SceneManager_Internal_ActiveSceneChanged, true, "QuarnEngine.SceneManagement", "SceneManager", "Internal_ActiveSceneChanged") \
    CORE_METHOD(SceneManager_Internal_SceneLoaded, true, "QuarnEngine.SceneManagement", "SceneManager", "Internal_SceneLoaded") \
    CORE_METHOD(SceneManager_Internal_SceneUnloaded, true, "QuarnEngine.SceneManagement", "SceneManager", "Internal_SceneUnloaded") \
    CORE_CLASS(FormerlySerializedAsAttribute, true, "QuarnEngine.Serialization", "FormerlySerializedAsAttribute") \
    CORE_METHOD(SpriteAtlasManager_RequestAtlas, true, "QuarnEngine.R2I", "SpriteAtlasManager", "RequestAtlas")
