#include "engine/player/settings/PlayerSettings.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace
{
PlayerSettingsHooks gSettingsHooks;

Object* ProducePlayerSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) PlayerSettings(label);
}

void InitializePlayerSettingsClass()
{
    RegisterFieldRename("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
    RegisterFieldRename("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
    RegisterFieldRename("PlayerSettings", "iPhoneBundleVersion", "bundleVersion");
    RegisterFieldRename("PlayerSettings", "enableHWStatistics", "submitAnalytics");
    RegisterFieldRename("PlayerSettings", "preloadShaders", "keepLoadedShadersAlive");
    RegisterFieldRename("PlayerSettings", "Override IPod Music", "muteOtherAudioSources");
    RegisterFieldRename("PlayerSettings", "singlePassStereoRendering", "m_StereoRenderingPath");
}

void PostInitializePlayerSettingsClass()
{
    if (PlayerSettings* settings = GetPlayerSettingsPtr())
        settings->ApplyDefaultCursor();
}

void CleanupPlayerSettingsClass() {}

// Handed over when the runtime initialises, before the classes are registered.
void RegisterPlayerSettingsClass(void*)
{
    PlayerSettings::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup s_PlayerSettingsClassRegistration(RegisterPlayerSettingsClass, nullptr);
} // namespace

// SplashScreenSettings --------------------------------------------------------------------------

SplashScreenSettings::SplashScreenSettings(PlayerSettings* owner)
    : m_Owner(owner), m_SplashScreenLogos(kMemDynamicArray)
{
    Reset();
}

void SplashScreenSettings::Reset()
{
    m_SplashScreenBackgroundColor = ColorRGBAf(35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f);
    m_ShowQuarnSplashScreen = true;
    m_ShowQuarnSplashLogo = true;
    m_SplashScreenOverlayOpacity = 1.0f;
    m_SplashScreenAnimation = 1;
    m_SplashScreenLogoStyle = 1;
    m_SplashScreenDrawMode = 0;
    m_SplashScreenBackgroundAnimationZoom = 1.0f;
    m_SplashScreenLogoAnimationZoom = 1.0f;
    m_SplashScreenBackgroundLandscapeAspect = 1.0f;
    m_SplashScreenBackgroundPortraitAspect = 1.0f;
    m_SplashScreenBackgroundLandscapeUvs = SplashScreenRect();
    m_SplashScreenBackgroundPortraitUvs = SplashScreenRect();
    m_SplashScreenLogos.clear_dealloc();
    m_SplashScreenBackgroundLandscape = 0;
    m_SplashScreenBackgroundPortrait = 0;
    m_VirtualRealitySplashScreen = 0;
}

// PlayerSettings ---------------------------------------------------------------------------------

PlayerSettings::PlayerSettings(MemLabelId label)
    : GlobalGameManager(label), cloudEnabled(false), m_SplashScreen(this), m_StackTraceTypes(kMemDynamicArray),
      preloadedAssets(kMemDynamicArray)
{
    Reset();
}

PlayerSettings::~PlayerSettings() {}

const Type* PlayerSettings::GetTypeRecord() const
{
    return &TypeStorage::PlayerSettings;
}

const Type* PlayerSettings::GetTypeStatic()
{
    return &TypeStorage::PlayerSettings;
}

void PlayerSettings::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProducePlayerSettings;
    implementation.size = int32_t(sizeof(PlayerSettings));
    implementation.initializeClass = InitializePlayerSettingsClass;
    implementation.postInitializeClass = PostInitializePlayerSettingsClass;
    implementation.cleanupClass = CleanupPlayerSettingsClass;
    SetClassImplementation(TypeStorage::PlayerSettings, implementation);
}

void PlayerSettings::Reset()
{
    GlobalGameManager::Reset();
    m_SplashScreen.Reset();
    m_HolographicTrackingLossScreen = 0;
    defaultCursor = 0;
    cursorHotspot = Vector2f(0.0f, 0.0f);
    AndroidProfiler = false;
    defaultScreenOrientation = 4;
    targetDevice = 2;
    useOnDemandResources = false;
    accelerometerFrequency = 60;
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    defaultScreenWidthWeb = 960;
    defaultScreenHeightWeb = 600;
    displayResolutionDialog = 1;
    m_SupportedAspectRatios = AspectRatios();
    m_StereoRenderingPath = 0;
    m_ActiveColorSpace = 0;
    m_MTRendering = true;
    m_MobileMTRendering = false;
    m_StackTraceTypes.resize_initialized(kStackTraceTypeCount, 1);
    androidShowActivityIndicatorOnLoading = -1;
    iosShowActivityIndicatorOnLoading = -1;
    tizenShowActivityIndicatorOnLoading = -1;
    iosAppInBackgroundBehavior = 0;
    iosAllowHTTPDownload = true;
    allowedAutorotateToPortrait = true;
    allowedAutorotateToPortraitUpsideDown = true;
    allowedAutorotateToLandscapeRight = true;
    allowedAutorotateToLandscapeLeft = true;
    useOSAutorotation = true;
    use32BitDisplayBuffer = true;
    disableDepthAndStencilBuffers = false;
    ignoreAlphaClear = false;
    defaultIsFullScreen = true;
    defaultIsNativeResolution = true;
    runInBackground = false;
    captureSingleScreen = false;
    muteOtherAudioSources = false;
    prepareIOSForRecording = false;
    forceIOSSpeakersWhenRecording = false;
    hideHomeButton = false;
    deferSystemGesturesMode = 0;
    submitAnalytics = true;
    usePlayerLog = true;
    bakeCollisionMeshes = false;
    visibleInBackground = true;
    allowFullscreenSwitch = true;
    macFullscreenMode = 2;
    d3d9FullscreenMode = 1;
    d3d11FullscreenMode = 1;
    forceSingleInstance = false;
    resizableWindow = false;
    gpuSkinning = false;
    graphicsJobs = false;
    graphicsJobMode = 0;
    xboxPIXTextureCapture = false;
    xboxEnableAvatar = false;
    xboxEnableKinect = false;
    xboxEnableKinectAutoTracking = false;
    xboxEnableFitness = false;
    xboxSpeechDB = 0;
    xboxEnableHeadOrientation = false;
    xboxEnableGuest = false;
    xboxEnablePIXSampling = false;
    useMacAppStoreValidation = false;
    macAppStoreCategory = "public.app-category.games";
    n3dsDisableStereoscopicView = false;
    n3dsEnableSharedListOpt = true;
    n3dsEnableVSync = false;
    xboxOneResolution = 0;
    xboxOneSResolution = 0;
    xboxOneXResolution = 3;
    xboxOneManagedLoggingLevel = 0;
    xboxOneLoggingLevel = 1;
    xboxOneDisableEsram = false;
    videoMemoryForVertexBuffers = 0;
    psp2PowerMode = 0;
    psp2AcquireBGM = true;
    wiiUTVResolution = 0;
    wiiUGamePadMSAA = 1;
    wiiUSupportsNunchuk = false;
    wiiUSupportsClassicController = false;
    wiiUSupportsBalanceBoard = false;
    wiiUSupportsMotionPlus = false;
    wiiUSupportsProController = false;
    wiiUAllowScreenCapture = true;
    wiiUControllerCount = 0;
    bundleVersion = "1.0";
    preloadedAssets.clear_dealloc();
    metroInputSource = 0;
    m_HolographicPauseOnTrackingLoss = true;
    xboxOneDisableKinectGpuReservation = false;
    xboxOneEnable7thCore = false;
    vrSettings = VRSettings();
    protectGraphicsMemory = false;
    useHDRDisplay = false;
    enableNativePlatformBackendsForNewInputSystem = false;
    disableOldInputManagerSupport = false;
    targetPixelDensity = 0;
    resolutionScalingMode = 0;
}

void PlayerSettings::CheckConsistency()
{
    if (m_ActiveColorSpace < 0)
        m_ActiveColorSpace = 0;
    else if (m_ActiveColorSpace > 1)
        m_ActiveColorSpace = 1;
    if (m_StackTraceTypes.size() != size_t(kStackTraceTypeCount))
        m_StackTraceTypes.resize_initialized(kStackTraceTypeCount, 1);
}

void PlayerSettings::PostLoad(int mode)
{
    if ((mode == 1 || mode == 2) && gSettingsHooks.hasGraphicsDevice != nullptr && gSettingsHooks.hasGraphicsDevice())
        ApplyDefaultCursor();
    for (int type = 0; type < kStackTraceTypeCount && size_t(type) < m_StackTraceTypes.size(); ++type)
        SetStackTraceLogType(LogType(type), StackTraceLogType(m_StackTraceTypes[type]));
}

void PlayerSettings::ApplyDefaultCursor() const
{
    if (gSettingsHooks.setDefaultCursor == nullptr)
        return;
    Object* texture = PPtrDereference(defaultCursor);
    if (texture != nullptr && !texture->IsDerivedFrom(&TypeStorage::Texture2D))
        texture = nullptr;
    gSettingsHooks.setDefaultCursor(texture, cursorHotspot);
}

bool PlayerSettings::GetAutorotationAllowed(int orientation) const
{
    switch (orientation)
    {
    case 0:
        return allowedAutorotateToPortrait;
    case 1:
        return allowedAutorotateToPortraitUpsideDown;
    case 2:
        return allowedAutorotateToLandscapeRight;
    case 3:
        return allowedAutorotateToLandscapeLeft;
    default:
        ErrorString("orientation out of range");
        return false;
    }
}

void SetPlayerSettingsHooks(const PlayerSettingsHooks& hooks)
{
    gSettingsHooks = hooks;
}

const PlayerSettingsHooks& GetPlayerSettingsHooks()
{
    return gSettingsHooks;
}

bool GetPlayerRunInBackground()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->runInBackground;
}

int GetActiveColorSpace()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetColorSpace() : -1;
}
