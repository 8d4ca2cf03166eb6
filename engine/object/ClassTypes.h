#pragma once
// Every native class of the engine: (ClassID, name, base, abstract, namespace), and the
// static type record of each. Records are filled at start-up by registration; classes whose
// module is not built yet are registered without a factory, so the whole class tree is
// numbered from the start.
#include "engine/object/Type.h"

#define QUARN_NATIVE_CLASS_LIST(X) \
    X(1, GameObject, EditorExtension, false, "") \
    X(2, Component, EditorExtension, false, "Quarn") \
    X(3, LevelGameManager, GameManager, true, "") \
    X(4, Transform, Component, false, "") \
    X(5, TimeManager, GlobalGameManager, false, "") \
    X(6, GlobalGameManager, GameManager, true, "") \
    X(8, Behaviour, Component, true, "") \
    X(9, GameManager, Object, true, "") \
    X(11, AudioManager, GlobalGameManager, false, "") \
    X(12, ParticleAnimator, Component, false, "") \
    X(13, InputManager, GlobalGameManager, false, "") \
    X(15, EllipsoidParticleEmitter, ParticleEmitter, false, "") \
    X(18, EditorExtension, Object, true, "") \
    X(19, Physics2DSettings, GlobalGameManager, false, "") \
    X(20, Camera, Behaviour, false, "") \
    X(21, Material, NamedObject, false, "") \
    X(23, MeshRenderer, Renderer, false, "") \
    X(25, Renderer, Component, true, "") \
    X(26, ParticleRenderer, Renderer, false, "") \
    X(27, Texture, NamedObject, true, "") \
    X(28, Texture2D, Texture, false, "") \
    X(29, OcclusionCullingSettings, LevelGameManager, false, "") \
    X(30, GraphicsSettings, GlobalGameManager, false, "") \
    X(33, MeshFilter, Component, false, "") \
    X(41, OcclusionPortal, Component, false, "") \
    X(43, Mesh, NamedObject, false, "") \
    X(45, Skybox, Behaviour, false, "") \
    X(47, QualitySettings, GlobalGameManager, false, "") \
    X(48, Shader, NamedObject, false, "") \
    X(49, TextAsset, NamedObject, false, "") \
    X(50, Rigidbody2D, Component, false, "") \
    X(53, Collider2D, Behaviour, true, "") \
    X(54, Rigidbody, Component, false, "") \
    X(55, PhysicsManager, GlobalGameManager, false, "") \
    X(56, Collider, Component, true, "") \
    X(57, Joint, Component, true, "Quarn") \
    X(58, CircleCollider2D, Collider2D, false, "") \
    X(59, HingeJoint, Joint, false, "Quarn") \
    X(60, PolygonCollider2D, Collider2D, false, "") \
    X(61, BoxCollider2D, Collider2D, false, "") \
    X(62, PhysicsMaterial2D, NamedObject, false, "") \
    X(64, MeshCollider, Collider, false, "") \
    X(65, BoxCollider, Collider, false, "") \
    X(66, CompositeCollider2D, Collider2D, false, "") \
    X(68, EdgeCollider2D, Collider2D, false, "") \
    X(70, CapsuleCollider2D, Collider2D, false, "") \
    X(72, ComputeShader, NamedObject, false, "") \
    X(74, AnimationClip, Motion, false, "") \
    X(75, ConstantForce, Behaviour, false, "") \
    X(76, WorldParticleCollider, Component, false, "") \
    X(78, TagManager, GlobalGameManager, false, "") \
    X(81, AudioListener, AudioBehaviour, false, "") \
    X(82, AudioSource, AudioBehaviour, false, "") \
    X(83, AudioClip, SampleClip, false, "") \
    X(84, RenderTexture, Texture, false, "") \
    X(86, CustomRenderTexture, RenderTexture, false, "") \
    X(87, MeshParticleEmitter, ParticleEmitter, false, "") \
    X(88, ParticleEmitter, Component, true, "") \
    X(89, Cubemap, Texture2D, false, "") \
    X(90, Avatar, NamedObject, false, "") \
    X(91, AnimatorController, RuntimeAnimatorController, false, "") \
    X(92, GUILayer, Behaviour, false, "") \
    X(93, RuntimeAnimatorController, NamedObject, true, "") \
    X(94, ScriptMapper, GlobalGameManager, false, "") \
    X(95, Animator, Behaviour, false, "") \
    X(96, TrailRenderer, Renderer, false, "") \
    X(98, DelayedCallManager, GlobalGameManager, false, "") \
    X(102, TextMesh, Component, false, "TextRenderingPrivate") \
    X(104, RenderSettings, LevelGameManager, false, "") \
    X(108, Light, Behaviour, false, "") \
    X(109, CGProgram, TextAsset, false, "") \
    X(111, Animation, Behaviour, false, "") \
    X(114, ManagedBehaviour, Behaviour, false, "") \
    X(115, ManagedScript, TextAsset, false, "") \
    X(116, ManagedRuntimeManager, GlobalGameManager, false, "") \
    X(117, Texture3D, Texture, false, "") \
    X(119, Projector, Behaviour, false, "") \
    X(120, LineRenderer, Renderer, false, "") \
    X(121, Flare, NamedObject, false, "") \
    X(122, Halo, Behaviour, false, "") \
    X(123, LensFlare, Behaviour, false, "") \
    X(124, FlareLayer, Behaviour, false, "") \
    X(125, HaloLayer, Behaviour, false, "") \
    X(126, NavMeshProjectSettings, GlobalGameManager, false, "") \
    X(128, Font, NamedObject, false, "TextRendering") \
    X(129, PlayerSettings, GlobalGameManager, false, "") \
    X(130, NamedObject, EditorExtension, true, "") \
    X(131, GUITexture, GUIElement, false, "") \
    X(132, GUIText, GUIElement, false, "TextRenderingPrivate") \
    X(133, GUIElement, Behaviour, true, "") \
    X(134, PhysicMaterial, NamedObject, false, "") \
    X(135, SphereCollider, Collider, false, "") \
    X(136, CapsuleCollider, Collider, false, "") \
    X(137, SkinnedMeshRenderer, Renderer, false, "") \
    X(138, FixedJoint, Joint, false, "Quarn") \
    X(141, BuildSettings, GlobalGameManager, false, "") \
    X(142, AssetBundle, NamedObject, false, "") \
    X(143, CharacterController, Collider, false, "") \
    X(144, CharacterJoint, Joint, false, "Quarn") \
    X(145, SpringJoint, Joint, false, "Quarn") \
    X(146, WheelCollider, Collider, false, "") \
    X(147, ResourceManager, GlobalGameManager, false, "") \
    X(148, NetworkView, Behaviour, false, "") \
    X(149, NetworkManager, GlobalGameManager, false, "") \
    X(150, PreloadData, NamedObject, false, "") \
    X(153, ConfigurableJoint, Joint, false, "Quarn") \
    X(154, TerrainCollider, Collider, false, "") \
    X(155, MasterServerInterface, GlobalGameManager, false, "") \
    X(156, TerrainData, NamedObject, false, "") \
    X(157, LightmapSettings, LevelGameManager, false, "") \
    X(158, WebCamTexture, BaseVideoTexture, false, "") \
    X(164, AudioReverbFilter, AudioFilter, false, "") \
    X(165, AudioHighPassFilter, AudioFilter, false, "") \
    X(166, AudioChorusFilter, AudioFilter, false, "") \
    X(167, AudioReverbZone, Behaviour, false, "") \
    X(168, AudioEchoFilter, AudioFilter, false, "") \
    X(169, AudioLowPassFilter, AudioFilter, false, "") \
    X(170, AudioDistortionFilter, AudioFilter, false, "") \
    X(171, SparseTexture, Texture, false, "") \
    X(180, AudioBehaviour, Behaviour, true, "") \
    X(181, AudioFilter, Behaviour, true, "") \
    X(182, WindZone, Behaviour, false, "") \
    X(183, Cloth, Behaviour, false, "Quarn") \
    X(184, SubstanceArchive, NamedObject, false, "") \
    X(185, ProceduralMaterial, Material, false, "") \
    X(186, ProceduralTexture, Texture, false, "") \
    X(187, Texture2DArray, Texture, false, "") \
    X(188, CubemapArray, Texture, false, "") \
    X(191, OffMeshLink, Behaviour, false, "") \
    X(192, OcclusionArea, Component, false, "") \
    X(193, Tree, Component, false, "") \
    X(195, NavMeshAgent, Behaviour, false, "") \
    X(196, NavMeshSettings, LevelGameManager, false, "") \
    X(198, ParticleSystem, Component, false, "") \
    X(199, ParticleSystemRenderer, Renderer, false, "") \
    X(200, ShaderVariantCollection, NamedObject, false, "") \
    X(205, LODGroup, Component, false, "") \
    X(207, Motion, NamedObject, true, "") \
    X(208, NavMeshObstacle, Behaviour, false, "") \
    X(210, SortingGroup, Behaviour, false, "") \
    X(212, SpriteRenderer, Renderer, false, "") \
    X(213, Sprite, NamedObject, false, "") \
    X(215, ReflectionProbe, Behaviour, false, "") \
    X(218, Terrain, Behaviour, false, "") \
    X(220, LightProbeGroup, Behaviour, false, "") \
    X(221, AnimatorOverrideController, RuntimeAnimatorController, false, "") \
    X(222, CanvasRenderer, Component, false, "UI") \
    X(223, Canvas, Behaviour, false, "UI") \
    X(224, RectTransform, Transform, false, "UI") \
    X(225, CanvasGroup, Behaviour, false, "UI") \
    X(226, BillboardAsset, NamedObject, false, "") \
    X(227, BillboardRenderer, Renderer, false, "") \
    X(228, SpeedTreeWindAsset, NamedObject, false, "") \
    X(229, AnchoredJoint2D, Joint2D, true, "") \
    X(230, Joint2D, Behaviour, true, "") \
    X(231, SpringJoint2D, AnchoredJoint2D, false, "") \
    X(232, DistanceJoint2D, AnchoredJoint2D, false, "") \
    X(233, HingeJoint2D, AnchoredJoint2D, false, "") \
    X(234, SliderJoint2D, AnchoredJoint2D, false, "") \
    X(235, WheelJoint2D, AnchoredJoint2D, false, "") \
    X(237, BaseVideoTexture, Texture, true, "") \
    X(238, NavMeshData, NamedObject, false, "") \
    X(240, AudioMixer, NamedObject, false, "") \
    X(246, PhysicsUpdateBehaviour2D, Behaviour, true, "") \
    X(247, ConstantForce2D, PhysicsUpdateBehaviour2D, false, "") \
    X(248, Effector2D, Behaviour, true, "") \
    X(249, AreaEffector2D, Effector2D, false, "") \
    X(250, PointEffector2D, Effector2D, false, "") \
    X(251, PlatformEffector2D, Effector2D, false, "") \
    X(252, SurfaceEffector2D, Effector2D, false, "") \
    X(253, BuoyancyEffector2D, Effector2D, false, "") \
    X(254, RelativeJoint2D, Joint2D, false, "") \
    X(255, FixedJoint2D, AnchoredJoint2D, false, "") \
    X(256, FrictionJoint2D, AnchoredJoint2D, false, "") \
    X(257, TargetJoint2D, Joint2D, false, "") \
    X(258, LightProbes, NamedObject, false, "") \
    X(259, LightProbeProxyVolume, Behaviour, false, "") \
    X(271, SampleClip, NamedObject, false, "") \
    X(272, AudioMixerSnapshot, NamedObject, false, "") \
    X(273, AudioMixerGroup, NamedObject, false, "") \
    X(290, AssetBundleManifest, NamedObject, false, "") \
    X(300, RuntimeInitializeOnLoadManager, GlobalGameManager, false, "") \
    X(301, CloudWebServicesManager, GlobalGameManager, false, "") \
    X(303, QuarnAnalyticsManager, GlobalGameManager, false, "") \
    X(304, CrashReportManager, GlobalGameManager, false, "") \
    X(305, PerformanceReportingManager, GlobalGameManager, false, "") \
    X(310, QuarnConnectSettings, GlobalGameManager, false, "") \
    X(319, AvatarMask, NamedObject, false, "") \
    X(320, PlayableDirector, Behaviour, false, "") \
    X(328, VideoPlayer, Behaviour, false, "") \
    X(329, VideoClip, NamedObject, false, "") \
    X(331, SpriteMask, Renderer, false, "") \
    X(363, OcclusionCullingData, NamedObject, false, "") \
    X(687078895, SpriteAtlas, NamedObject, false, "") \
    X(1480428607, LowerResBlitTexture, Texture, false, "")

namespace TypeStorage
{
extern Type Object;
#define QUARN_DECLARE_TYPE_STORAGE(id, name, base, abstract, ns) extern Type name;
QUARN_NATIVE_CLASS_LIST(QUARN_DECLARE_TYPE_STORAGE)
#undef QUARN_DECLARE_TYPE_STORAGE

// Roots that only name message parameter types (ClassIDs 100000 to 100011).
extern Type Int;
extern Type Bool;
extern Type Float;
extern Type ManagedObject;
extern Type Collision;
extern Type Vector3f;
extern Type RootMotionData;
extern Type Collision2D;
extern Type AudioMixerLiveUpdateFloat;
extern Type AudioMixerLiveUpdateBool;
extern Type Polygon2D;
extern Type Void;

// Records that are never registered: they keep the placeholder contents.
extern Type SpriteTilingProperty;       // parameter of "OnSpriteTilingPropertyChange"
extern Type ManagedObjectParameter;     // parameter of "OnControllerColliderHit"
extern Type ClassFlagAttribute;         // the attribute type carried by the flagged classes
} // namespace TypeStorage

// What a module supplies for a class once the class is built: set before the classes are
// registered (from the module's static initialisation or set-up).
struct ClassImplementation
{
    ObjectFactory factory = nullptr;
    int32_t size = 0;
    ClassFunction initializeClass = nullptr;
    ClassFunction postInitializeClass = nullptr;
    ClassFunction cleanupClass = nullptr;
};
void SetClassImplementation(Type& storage, const ClassImplementation& implementation);
// What was set for the class, or null.
const ClassImplementation* GetClassImplementation(const Type& storage);

class TypeRegistry;
// The twelve message parameter types, ClassIDs 100000 to 100011.
void RegisterMessageParameterTypes(TypeRegistry& registry);
// `Object`, ClassID 0: no base, no factory, abstract.
void RegisterObjectType(TypeRegistry& registry);
// The core module's classes, in the core module's order.
void RegisterCoreClasses(TypeRegistry& registry);
// Parameter types, core classes, then every other declared class in ClassID order.
void RegisterAllNativeClasses(TypeRegistry& registry);
