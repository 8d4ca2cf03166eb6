#pragma once
// The project-wide player settings (manager table slot 0): names, screen and orientation
// preferences, rendering choices, the splash screen, stack-trace logging, the default cursor,
// preloaded assets, VR options, and many per-platform switches this platform only stores.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/utility/GUID.h"
#include "engine/object/GameManager.h"

class PlayerSettings;

// A rectangle of the splash screen (stored as "Rectf", version 2).
struct SplashScreenRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

struct SplashScreenLogo
{
    int32_t logo = 0; // a sprite, as an instance id
    float duration = 2.0f;
};

class SplashScreenSettings
{
public:
    explicit SplashScreenSettings(PlayerSettings* owner);
    void Reset();

    bool GetShowSplashScreen() const { return m_ShowQuarnSplashScreen; }
    float GetBackgroundLandscapeAspect() const { return m_SplashScreenBackgroundLandscapeAspect; }
    float GetBackgroundPortraitAspect() const { return m_SplashScreenBackgroundPortraitAspect; }
    float GetOverlayOpacity() const { return m_SplashScreenOverlayOpacity; }
    const SplashScreenRect& GetBackgroundLandscapeUvs() const { return m_SplashScreenBackgroundLandscapeUvs; }
    const SplashScreenRect& GetBackgroundPortraitUvs() const { return m_SplashScreenBackgroundPortraitUvs; }
    int32_t GetBackgroundLandscape() const { return m_SplashScreenBackgroundLandscape; }
    int32_t GetBackgroundPortrait() const { return m_SplashScreenBackgroundPortrait; }
    PlayerSettings* GetOwner() const { return m_Owner; }

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PlayerSettings* m_Owner;
    ColorRGBAf m_SplashScreenBackgroundColor;
    bool m_ShowQuarnSplashScreen;
    bool m_ShowQuarnSplashLogo;
    float m_SplashScreenOverlayOpacity;
    int32_t m_SplashScreenAnimation;
    int32_t m_SplashScreenLogoStyle;
    int32_t m_SplashScreenDrawMode;
    float m_SplashScreenBackgroundAnimationZoom;
    float m_SplashScreenLogoAnimationZoom;
    float m_SplashScreenBackgroundLandscapeAspect;
    float m_SplashScreenBackgroundPortraitAspect;
    SplashScreenRect m_SplashScreenBackgroundLandscapeUvs;
    SplashScreenRect m_SplashScreenBackgroundPortraitUvs;
    dynamic_array<SplashScreenLogo> m_SplashScreenLogos;
    int32_t m_SplashScreenBackgroundLandscape;
    int32_t m_SplashScreenBackgroundPortrait;
    int32_t m_VirtualRealitySplashScreen;
};

// In memory "Others" comes first; stored after the four named ratios.
struct AspectRatios
{
    bool others = true;
    bool aspect4by3 = true;
    bool aspect5by4 = true;
    bool aspect16by10 = true;
    bool aspect16by9 = true;
};

struct VRSettings
{
    struct Cardboard
    {
        int32_t depthFormat = 0;
        bool enableTransitionView = false;
    } cardboard;
    struct Daydream
    {
        int32_t depthFormat = 0;
        bool useSustainedPerformanceMode = false;
    } daydream;
    struct HoloLens
    {
        int32_t depthFormat = 1;
    } hololens;
};

class PlayerSettings : public GlobalGameManager
{
public:
    static constexpr int32_t kSerializedVersion = 12;
    static constexpr int kStackTraceTypeCount = 6;

    explicit PlayerSettings(MemLabelId label);
    ~PlayerSettings() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    static const Type* GetTypeStatic();
    // Factory, the field renames (initialise) and the default cursor (post-initialise).
    static void RegisterClassImplementation();

    // The layout of every transfer kind (PlayerSettingsTransfer.cpp).
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    int32_t GetColorSpace() const { return m_ActiveColorSpace; }
    // Orientation 0 portrait, 1 portrait upside down, 2 landscape right, 3 landscape left.
    bool GetAutorotationAllowed(int orientation) const;
    const SplashScreenSettings& GetSplashScreenSettings() const { return m_SplashScreen; }
    SplashScreenSettings& GetSplashScreenSettingsForWrite() { return m_SplashScreen; }
    // Hands the default cursor to the cursor service, when one is installed.
    void ApplyDefaultCursor() const;

    // Fields (read directly by their consumers).
    GUID productGUID;
    core::string cloudProjectId;
    bool cloudEnabled;
    core::string projectName;
    core::string organizationId;
    core::string companyName;
    core::string productName;
    SplashScreenSettings m_SplashScreen;
    int32_t m_HolographicTrackingLossScreen;
    int32_t defaultCursor;
    Vector2f cursorHotspot;
    bool AndroidProfiler;
    int32_t defaultScreenOrientation;
    int32_t targetDevice;
    bool useOnDemandResources;
    int32_t accelerometerFrequency;
    int32_t defaultScreenWidth;
    int32_t defaultScreenHeight;
    int32_t defaultScreenWidthWeb;
    int32_t defaultScreenHeightWeb;
    int32_t displayResolutionDialog;
    AspectRatios m_SupportedAspectRatios;
    int32_t m_StereoRenderingPath;
    int32_t m_ActiveColorSpace;
    bool m_MTRendering;
    bool m_MobileMTRendering;
    dynamic_array<int32_t> m_StackTraceTypes;
    int32_t androidShowActivityIndicatorOnLoading;
    int32_t iosShowActivityIndicatorOnLoading;
    int32_t tizenShowActivityIndicatorOnLoading;
    int32_t iosAppInBackgroundBehavior;
    bool iosAllowHTTPDownload;
    bool allowedAutorotateToPortrait;
    bool allowedAutorotateToPortraitUpsideDown;
    bool allowedAutorotateToLandscapeRight;
    bool allowedAutorotateToLandscapeLeft;
    bool useOSAutorotation;
    bool use32BitDisplayBuffer;
    bool disableDepthAndStencilBuffers;
    bool ignoreAlphaClear;
    bool defaultIsFullScreen;
    bool defaultIsNativeResolution;
    bool runInBackground;
    bool captureSingleScreen;
    bool muteOtherAudioSources;
    bool prepareIOSForRecording;
    bool forceIOSSpeakersWhenRecording;
    bool hideHomeButton;
    int32_t deferSystemGesturesMode;
    bool submitAnalytics;
    bool usePlayerLog;
    bool bakeCollisionMeshes;
    bool visibleInBackground;
    bool allowFullscreenSwitch;
    int32_t macFullscreenMode;
    int32_t d3d9FullscreenMode;
    int32_t d3d11FullscreenMode;
    bool forceSingleInstance;
    bool resizableWindow;
    bool gpuSkinning;
    bool graphicsJobs;
    int32_t graphicsJobMode;
    bool xboxPIXTextureCapture;
    bool xboxEnableAvatar;
    bool xboxEnableKinect;
    bool xboxEnableKinectAutoTracking;
    bool xboxEnableFitness;
    uint32_t xboxSpeechDB;
    bool xboxEnableHeadOrientation;
    bool xboxEnableGuest;
    bool xboxEnablePIXSampling;
    bool useMacAppStoreValidation;
    core::string macAppStoreCategory;
    bool n3dsDisableStereoscopicView;
    bool n3dsEnableSharedListOpt;
    bool n3dsEnableVSync;
    int32_t xboxOneResolution;
    int32_t xboxOneSResolution;
    int32_t xboxOneXResolution;
    int32_t xboxOneManagedLoggingLevel;
    int32_t xboxOneLoggingLevel;
    bool xboxOneDisableEsram;
    int32_t videoMemoryForVertexBuffers;
    int32_t psp2PowerMode;
    bool psp2AcquireBGM;
    int32_t wiiUTVResolution;
    int32_t wiiUGamePadMSAA;
    bool wiiUSupportsNunchuk;
    bool wiiUSupportsClassicController;
    bool wiiUSupportsBalanceBoard;
    bool wiiUSupportsMotionPlus;
    bool wiiUSupportsProController;
    bool wiiUAllowScreenCapture;
    int32_t wiiUControllerCount;
    core::string bundleVersion;
    dynamic_array<int32_t> preloadedAssets; // instance ids
    int32_t metroInputSource;
    bool m_HolographicPauseOnTrackingLoss;
    bool xboxOneDisableKinectGpuReservation;
    bool xboxOneEnable7thCore;
    VRSettings vrSettings;
    bool protectGraphicsMemory;
    bool useHDRDisplay;
    bool enableNativePlatformBackendsForNewInputSystem;
    bool disableOldInputManagerSupport;
    int32_t targetPixelDensity;
    int32_t resolutionScalingMode;

    // Not serialized: what the scripting queries of the page's URL answer.
    core::string absoluteURL;
    core::string srcValue;
};

// The services the default cursor needs (graphics device, cursor), installed by their owners.
struct PlayerSettingsHooks
{
    bool (*hasGraphicsDevice)() = nullptr;
    // (texture object or null, hotspot)
    void (*setDefaultCursor)(Object* texture, const Vector2f& hotspot) = nullptr;
};
void SetPlayerSettingsHooks(const PlayerSettingsHooks& hooks);
// The installed hooks, so that a module can fill its own entry and keep the others.
const PlayerSettingsHooks& GetPlayerSettingsHooks();

// Slot 0 of the manager table: GetPlayerSettings requires it, the Ptr form answers null.
inline PlayerSettings* GetPlayerSettingsPtr()
{
    return static_cast<PlayerSettings*>(GetGameManager(kPlayerSettingsSlot));
}
inline PlayerSettings& GetPlayerSettings()
{
    return *GetPlayerSettingsPtr();
}
bool GetPlayerRunInBackground();
// 1 linear, 0 gamma, -1 when there are no player settings.
int GetActiveColorSpace();
