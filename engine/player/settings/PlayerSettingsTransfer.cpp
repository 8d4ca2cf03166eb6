// The serialized layout of the player settings (version 12): the order every transfer kind
// visits, alignments, sub-structures and the full-screen mode fix-up.
#include <type_traits>
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/settings/PlayerSettings.h"

namespace
{
const uint32_t kHotspotMetaFlags = 0x200000;

// References stored as instance ids, under the type name of the class they point to.
struct Texture2DReference
{
    int32_t& id;
    static const char* GetTypeString() { return "PPtr<Texture2D>"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.TransferPPtr(id);
    }
};
struct SpriteReference
{
    int32_t id = 0;
    static const char* GetTypeString() { return "PPtr<Sprite>"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.TransferPPtr(id);
    }
};
struct ObjectReference
{
    int32_t id = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.TransferPPtr(id);
    }
};

struct Vector2Field
{
    Vector2f& v;
    static const char* GetTypeString() { return "Vector2f"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
    }
};

struct RectField
{
    SplashScreenRect& r;
    static const char* GetTypeString() { return "Rectf"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(r.x, "x");
        transfer.Transfer(r.y, "y");
        transfer.Transfer(r.width, "width");
        transfer.Transfer(r.height, "height");
    }
};

struct LogoField
{
    SpriteReference logo;
    float duration = 2.0f;
    static const char* GetTypeString() { return "SplashScreenLogo"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(logo, "logo");
        transfer.Transfer(duration, "duration");
        transfer.Align();
    }
};

struct AspectRatiosField
{
    AspectRatios& a;
    static const char* GetTypeString() { return "AspectRatios"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(a.aspect4by3, "4:3");
        transfer.Transfer(a.aspect5by4, "5:4");
        transfer.Transfer(a.aspect16by10, "16:10");
        transfer.Transfer(a.aspect16by9, "16:9");
        transfer.Transfer(a.others, "Others");
        transfer.Align();
    }
};

struct DeviceNone
{
    static const char* GetTypeString() { return "DeviceNone"; }
    template <class T>
    void Transfer(T&)
    {
    }
};
struct CardboardField
{
    VRSettings::Cardboard& c;
    static const char* GetTypeString() { return "Google"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(c.depthFormat, "depthFormat");
        transfer.Align();
        transfer.Transfer(c.enableTransitionView, "enableTransitionView");
    }
};
struct DaydreamField
{
    VRSettings::Daydream& d;
    static const char* GetTypeString() { return "Google"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(d.depthFormat, "depthFormat");
        transfer.Transfer(d.useSustainedPerformanceMode, "useSustainedPerformanceMode");
        transfer.Align();
    }
};
struct HoloLensField
{
    VRSettings::HoloLens& h;
    static const char* GetTypeString() { return "HoloLens"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(h.depthFormat, "depthFormat");
    }
};
struct VRSettingsField
{
    VRSettings& s;
    static const char* GetTypeString() { return "VRSettings"; }
    template <class T>
    void Transfer(T& transfer)
    {
        DeviceNone none;
        transfer.Transfer(none, "none");
        transfer.Align();
        CardboardField cardboard{s.cardboard};
        transfer.Transfer(cardboard, "cardboard");
        transfer.Align();
        DaydreamField daydream{s.daydream};
        transfer.Transfer(daydream, "daydream");
        transfer.Align();
        HoloLensField hololens{s.hololens};
        transfer.Transfer(hololens, "hololens");
        transfer.Align();
    }
};

template <typename Kind>
constexpr bool kSettingsIsReadingKind = std::is_same_v<Kind, BinaryReadTransfer> ||
                                std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                                std::is_same_v<Kind, TypeTreeReadTransfer>;

// Transfers an array of instance ids as a vector of R, copying through R's form.
template <class R, class TransferFunction>
void TransferReferenceArray(TransferFunction& transfer, dynamic_array<int32_t>& ids, const char* name)
{
    dynamic_array<R> refs(kMemTempAlloc);
    if constexpr (!kSettingsIsReadingKind<TransferFunction>)
    {
        refs.resize_uninitialized(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            refs[i].id = ids[i];
    }
    transfer.Transfer(refs, name);
    if constexpr (kSettingsIsReadingKind<TransferFunction> || std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        if (!transfer.DidReadLastProperty())
            return;
        ids.resize_uninitialized(refs.size());
        for (size_t i = 0; i < refs.size(); ++i)
            ids[i] = refs[i].id;
    }
}
} // namespace

template <class TransferFunction>
void SplashScreenSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_SplashScreenBackgroundColor, "m_SplashScreenBackgroundColor");
    transfer.Transfer(m_ShowQuarnSplashScreen, "m_ShowQuarnSplashScreen");
    transfer.Transfer(m_ShowQuarnSplashLogo, "m_ShowQuarnSplashLogo");
    transfer.Align();
    transfer.Transfer(m_SplashScreenOverlayOpacity, "m_SplashScreenOverlayOpacity");
    transfer.Transfer(m_SplashScreenAnimation, "m_SplashScreenAnimation");
    transfer.Transfer(m_SplashScreenLogoStyle, "m_SplashScreenLogoStyle");
    transfer.Transfer(m_SplashScreenDrawMode, "m_SplashScreenDrawMode");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundAnimationZoom, "m_SplashScreenBackgroundAnimationZoom");
    transfer.Transfer(m_SplashScreenLogoAnimationZoom, "m_SplashScreenLogoAnimationZoom");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeAspect, "m_SplashScreenBackgroundLandscapeAspect");
    transfer.Transfer(m_SplashScreenBackgroundPortraitAspect, "m_SplashScreenBackgroundPortraitAspect");
    RectField landscapeUvs{m_SplashScreenBackgroundLandscapeUvs};
    transfer.Transfer(landscapeUvs, "m_SplashScreenBackgroundLandscapeUvs");
    RectField portraitUvs{m_SplashScreenBackgroundPortraitUvs};
    transfer.Transfer(portraitUvs, "m_SplashScreenBackgroundPortraitUvs");

    dynamic_array<LogoField> logos(kMemTempAlloc);
    if constexpr (!kSettingsIsReadingKind<TransferFunction>)
    {
        logos.resize_initialized(m_SplashScreenLogos.size());
        for (size_t i = 0; i < logos.size(); ++i)
        {
            logos[i].logo.id = m_SplashScreenLogos[i].logo;
            logos[i].duration = m_SplashScreenLogos[i].duration;
        }
    }
    transfer.Transfer(logos, "m_SplashScreenLogos");
    if (kSettingsIsReadingKind<TransferFunction> || std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        if (transfer.DidReadLastProperty())
        {
            m_SplashScreenLogos.resize_initialized(logos.size());
            for (size_t i = 0; i < logos.size(); ++i)
            {
                m_SplashScreenLogos[i].logo = logos[i].logo.id;
                m_SplashScreenLogos[i].duration = logos[i].duration;
            }
        }
    }

    Texture2DReference landscape{m_SplashScreenBackgroundLandscape};
    transfer.Transfer(landscape, "m_SplashScreenBackgroundLandscape");
    Texture2DReference portrait{m_SplashScreenBackgroundPortrait};
    transfer.Transfer(portrait, "m_SplashScreenBackgroundPortrait");
    Texture2DReference vrSplash{m_VirtualRealitySplashScreen};
    transfer.Transfer(vrSplash, "m_VirtualRealitySplashScreen");
}

template <class TransferFunction>
void PlayerSettings::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(productGUID, "productGUID");
    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    transfer.Align();
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(useOnDemandResources, "useOnDemandResources");
    transfer.Align();
    transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    transfer.Transfer(productName, "productName");
    Texture2DReference cursor{defaultCursor};
    transfer.Transfer(cursor, "defaultCursor");
    Vector2Field hotspot{cursorHotspot};
    transfer.Transfer(hotspot, "cursorHotspot", kHotspotMetaFlags);
    m_SplashScreen.Transfer(transfer);
    Texture2DReference trackingLoss{m_HolographicTrackingLossScreen};
    transfer.Transfer(trackingLoss, "m_HolographicTrackingLossScreen");
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_StereoRenderingPath, "m_StereoRenderingPath");
    transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
    transfer.Transfer(m_MTRendering, "m_MTRendering");
    transfer.Transfer(m_MobileMTRendering, "m_MobileMTRendering");
    transfer.Align();
    transfer.Transfer(m_StackTraceTypes, "m_StackTraceTypes");
    transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
    transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
    transfer.Transfer(tizenShowActivityIndicatorOnLoading, "tizenShowActivityIndicatorOnLoading");
    transfer.Transfer(iosAppInBackgroundBehavior, "iosAppInBackgroundBehavior");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    transfer.Transfer(iosAllowHTTPDownload, "iosAllowHTTPDownload");
    transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
    transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
    transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
    transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
    transfer.Transfer(useOSAutorotation, "useOSAutorotation");
    transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
    transfer.Transfer(disableDepthAndStencilBuffers, "disableDepthAndStencilBuffers");
    transfer.Align();
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(defaultIsNativeResolution, "defaultIsNativeResolution");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    transfer.Transfer(muteOtherAudioSources, "muteOtherAudioSources");
    transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
    transfer.Transfer(forceIOSSpeakersWhenRecording, "Force IOS Speakers When Recording");
    transfer.Align();
    transfer.Transfer(deferSystemGesturesMode, "deferSystemGesturesMode");
    transfer.Transfer(hideHomeButton, "hideHomeButton");
    transfer.Transfer(submitAnalytics, "submitAnalytics");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    transfer.Transfer(bakeCollisionMeshes, "bakeCollisionMeshes");
    transfer.Transfer(forceSingleInstance, "forceSingleInstance");
    transfer.Transfer(resizableWindow, "resizableWindow");
    transfer.Transfer(useMacAppStoreValidation, "useMacAppStoreValidation");
    transfer.Align();
    transfer.Transfer(macAppStoreCategory, "macAppStoreCategory");
    transfer.Transfer(gpuSkinning, "gpuSkinning");
    transfer.Transfer(graphicsJobs, "graphicsJobs");
    transfer.Transfer(xboxPIXTextureCapture, "xboxPIXTextureCapture");
    transfer.Transfer(xboxEnableAvatar, "xboxEnableAvatar");
    transfer.Transfer(xboxEnableKinect, "xboxEnableKinect");
    transfer.Transfer(xboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
    transfer.Transfer(xboxEnableFitness, "xboxEnableFitness");
    transfer.Transfer(visibleInBackground, "visibleInBackground");
    transfer.Transfer(allowFullscreenSwitch, "allowFullscreenSwitch");
    transfer.Align();
    transfer.Transfer(graphicsJobMode, "graphicsJobMode");
    transfer.Transfer(macFullscreenMode, "macFullscreenMode");
    // Mode 0 is no longer offered; what was stored as 0 runs as 1.
    if (macFullscreenMode == 0)
        macFullscreenMode = 1;
    transfer.Transfer(d3d9FullscreenMode, "d3d9FullscreenMode");
    transfer.Transfer(d3d11FullscreenMode, "d3d11FullscreenMode");
    transfer.Align();
    transfer.Transfer(xboxSpeechDB, "xboxSpeechDB");
    transfer.Transfer(xboxEnableHeadOrientation, "xboxEnableHeadOrientation");
    transfer.Align();
    transfer.Transfer(xboxEnableGuest, "xboxEnableGuest");
    transfer.Align();
    transfer.Transfer(xboxEnablePIXSampling, "xboxEnablePIXSampling");
    transfer.Align();
    transfer.Transfer(n3dsDisableStereoscopicView, "n3dsDisableStereoscopicView");
    transfer.Transfer(n3dsEnableSharedListOpt, "n3dsEnableSharedListOpt");
    transfer.Transfer(n3dsEnableVSync, "n3dsEnableVSync");
    transfer.Transfer(ignoreAlphaClear, "ignoreAlphaClear");
    transfer.Align();
    transfer.Transfer(xboxOneResolution, "xboxOneResolution");
    transfer.Transfer(xboxOneSResolution, "xboxOneSResolution");
    transfer.Transfer(xboxOneXResolution, "xboxOneXResolution");
    transfer.Transfer(xboxOneManagedLoggingLevel, "xboxOneManagedLoggingLevel");
    transfer.Transfer(xboxOneLoggingLevel, "xboxOneLoggingLevel");
    transfer.Transfer(xboxOneDisableEsram, "xboxOneDisableEsram");
    transfer.Align();
    transfer.Transfer(videoMemoryForVertexBuffers, "videoMemoryForVertexBuffers");
    transfer.Transfer(psp2PowerMode, "psp2PowerMode");
    transfer.Transfer(psp2AcquireBGM, "psp2AcquireBGM");
    transfer.Align();
    transfer.Transfer(wiiUTVResolution, "wiiUTVResolution");
    transfer.Transfer(wiiUGamePadMSAA, "wiiUGamePadMSAA");
    transfer.Transfer(wiiUSupportsNunchuk, "wiiUSupportsNunchuk");
    transfer.Transfer(wiiUSupportsClassicController, "wiiUSupportsClassicController");
    transfer.Transfer(wiiUSupportsBalanceBoard, "wiiUSupportsBalanceBoard");
    transfer.Transfer(wiiUSupportsMotionPlus, "wiiUSupportsMotionPlus");
    transfer.Transfer(wiiUSupportsProController, "wiiUSupportsProController");
    transfer.Transfer(wiiUAllowScreenCapture, "wiiUAllowScreenCapture");
    transfer.Align();
    transfer.Transfer(wiiUControllerCount, "wiiUControllerCount");
    AspectRatiosField aspects{m_SupportedAspectRatios};
    transfer.Transfer(aspects, "m_SupportedAspectRatios");
    transfer.Transfer(bundleVersion, "bundleVersion");
    TransferReferenceArray<ObjectReference>(transfer, preloadedAssets, "preloadedAssets");
    transfer.Transfer(metroInputSource, "metroInputSource");
    transfer.Transfer(m_HolographicPauseOnTrackingLoss, "m_HolographicPauseOnTrackingLoss");
    transfer.Transfer(xboxOneDisableKinectGpuReservation, "xboxOneDisableKinectGpuReservation");
    transfer.Transfer(xboxOneEnable7thCore, "xboxOneEnable7thCore");
    transfer.Align();
    VRSettingsField vr{vrSettings};
    transfer.Transfer(vr, "vrSettings");
    transfer.Align();
    transfer.Transfer(protectGraphicsMemory, "protectGraphicsMemory");
    transfer.Align();
    transfer.Transfer(useHDRDisplay, "useHDRDisplay");
    transfer.Align();
    transfer.Transfer(targetPixelDensity, "targetPixelDensity");
    transfer.Transfer(resolutionScalingMode, "resolutionScalingMode");
    transfer.Align();
    transfer.Transfer(cloudProjectId, "cloudProjectId");
    transfer.Transfer(projectName, "projectName");
    transfer.Transfer(organizationId, "organizationId");
    transfer.Transfer(cloudEnabled, "cloudEnabled");
    transfer.Transfer(enableNativePlatformBackendsForNewInputSystem, "enableNativePlatformBackendsForNewInputSystem");
    transfer.Transfer(disableOldInputManagerSupport, "disableOldInputManagerSupport");
}

void PlayerSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void PlayerSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void PlayerSettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void PlayerSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void PlayerSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void PlayerSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
