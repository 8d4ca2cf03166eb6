#pragma once
#include <cstdint>
// Process-wide slots through which feature modules publish their implementation objects.
// A slot is null while its module is absent or shut down; callers test for null. The
// slots are plain pointers: written on the main thread at start-up and shutdown only.

class IAnimation
{
public:
    virtual ~IAnimation() {}
};
IAnimation* GetIAnimation();
void SetIAnimation(IAnimation* implementation);

class IAnimationStateNetworkProvider
{
public:
    virtual ~IAnimationStateNetworkProvider() {}
};
IAnimationStateNetworkProvider* GetIAnimationStateNetworkProvider();
void SetIAnimationStateNetworkProvider(IAnimationStateNetworkProvider* implementation);

class AudioClip;
class AudioCustomFilter;
class ManagedBehaviour;
namespace FMOD
{
class DSP;
}
// The audio module's operations (filled by engine/audio), in their fixed order.
class IAudio
{
public:
    virtual ~IAudio() {}
    virtual void SetPause(bool pause) = 0;
    virtual void SetPlayerPause(bool pause) = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    virtual uint64_t GetDSPClock() = 0;
    virtual int GetOutputSampleRate() = 0;
    virtual int GetDSPBufferSize() = 0;
    virtual void StopVideoTextures() = 0;
    virtual void UpdateVideoTextures() = 0;
    virtual void PauseVideoTextures() = 0;
    virtual void VideoTextureHookA() = 0;
    virtual void VideoTextureHookB() = 0;
    virtual AudioClip* CreateAudioClipFromStream(void* stream, const char* url, bool streaming, bool secondFlag,
                                                 int audioType) = 0;
    virtual bool IsAudioTypeKnownForURL(const char* url) = 0;
    virtual FMOD::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter* filter) = 0;
    virtual AudioCustomFilter* CreateCustomFilter(ManagedBehaviour* behaviour) = 0;
    virtual void DestroyCustomFilter(AudioCustomFilter* filter) = 0;
    virtual FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) = 0;
    virtual int SetDSPBypass(FMOD::DSP* dsp, bool bypass) = 0;
    virtual void ApplyAudioSettings(int mode) = 0;
    virtual bool SelectOutputDevice(const uint8_t* identifier) = 0;
    virtual void SetPreferredOutputDevice(const uint8_t* identifier) = 0;
    virtual int GetNumOutputDrivers() = 0;
    virtual bool IsAudioDisabled() = 0;
};
IAudio* GetIAudio();
void SetIAudio(IAudio* implementation);

class ICaptureScreenshot
{
public:
    virtual ~ICaptureScreenshot() {}
    // True while a requested screenshot waits for the capture step.
    virtual bool IsCaptureScreenshotPending() const { return false; }
};
ICaptureScreenshot* GetICaptureScreenshot();
void SetICaptureScreenshot(ICaptureScreenshot* implementation);

class ICloth
{
public:
    virtual ~ICloth() {}
};
ICloth* GetIClothModule();
void SetIClothModule(ICloth* implementation);

class IEnlighten
{
public:
    virtual ~IEnlighten() {}
};
IEnlighten* GetIEnlighten();
void SetIEnlighten(IEnlighten* implementation);

class IIMGUI
{
public:
    virtual ~IIMGUI() {}
};
IIMGUI* GetIIMGUI();
void SetIIMGUI(IIMGUI* implementation);

class IParticleSystem
{
public:
    virtual ~IParticleSystem() {}
};
IParticleSystem* GetIParticleSystem();
void SetIParticleSystem(IParticleSystem* implementation);

class IPhysics
{
public:
    virtual ~IPhysics() {}
};
IPhysics* GetIPhysics();
void SetIPhysics(IPhysics* implementation);

class IPhysics2D
{
public:
    virtual ~IPhysics2D() {}
};
IPhysics2D* GetIPhysics2D();
void SetIPhysics2D(IPhysics2D* implementation);

class IRaycast
{
public:
    virtual ~IRaycast() {}
};
IRaycast* GetIRaycast();
void SetIRaycast(IRaycast* implementation);

class ITerrainManager
{
public:
    virtual ~ITerrainManager() {}
};
ITerrainManager* GetITerrainManager();
void SetITerrainManager(ITerrainManager* implementation);

class ITerrainPhysics
{
public:
    virtual ~ITerrainPhysics() {}
};
ITerrainPhysics* GetITerrainPhysics();
void SetITerrainPhysics(ITerrainPhysics* implementation);

namespace TextRendering
{
class ITextRendering
{
public:
    virtual ~ITextRendering() {}
};
} // namespace TextRendering
TextRendering::ITextRendering* GetITextRendering();
void SetITextRendering(TextRendering::ITextRendering* implementation);

class IUISystem
{
public:
    virtual ~IUISystem() {}
};
void SetIUISystem(IUISystem* implementation);

class IUmbra
{
public:
    virtual ~IUmbra() {}
};
IUmbra* GetIUmbra();
void SetIUmbra(IUmbra* implementation);

class IVehicles
{
public:
    virtual ~IVehicles() {}
};
IVehicles* GetIVehicles();
void SetIVehicles(IVehicles* implementation);

class IVideo
{
public:
    virtual ~IVideo() {}
};
IVideo* GetIVideo();
void SetIVideo(IVideo* implementation);

class IVRDevice
{
public:
    virtual ~IVRDevice() {}
};
IVRDevice* GetIVRDevice();
void SetIVRDevice(IVRDevice* implementation);

