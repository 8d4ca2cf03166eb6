#include "engine/object/ModuleInterfaces.h"

namespace
{
IAnimation* gIAnimation = nullptr;
IAnimationStateNetworkProvider* gIAnimationStateNetworkProvider = nullptr;
IAudio* gIAudio = nullptr;
ICaptureScreenshot* gICaptureScreenshot = nullptr;
ICloth* gICloth = nullptr;
IEnlighten* gIEnlighten = nullptr;
IIMGUI* gIIMGUI = nullptr;
IParticleSystem* gIParticleSystem = nullptr;
IPhysics* gIPhysics = nullptr;
IPhysics2D* gIPhysics2D = nullptr;
IRaycast* gIRaycast = nullptr;
ITerrainManager* gITerrainManager = nullptr;
ITerrainPhysics* gITerrainPhysics = nullptr;
TextRendering::ITextRendering* gITextRendering = nullptr;
IUISystem* gIUISystem = nullptr;
IUmbra* gIUmbra = nullptr;
IVehicles* gIVehicles = nullptr;
IVideo* gIVideo = nullptr;
IVRDevice* gIVRDevice = nullptr;
} // namespace

IAnimation* GetIAnimation()
{
    return gIAnimation;
}

void SetIAnimation(IAnimation* implementation)
{
    gIAnimation = implementation;
}

IAnimationStateNetworkProvider* GetIAnimationStateNetworkProvider()
{
    return gIAnimationStateNetworkProvider;
}

void SetIAnimationStateNetworkProvider(IAnimationStateNetworkProvider* implementation)
{
    gIAnimationStateNetworkProvider = implementation;
}

IAudio* GetIAudio()
{
    return gIAudio;
}

void SetIAudio(IAudio* implementation)
{
    gIAudio = implementation;
}

ICaptureScreenshot* GetICaptureScreenshot()
{
    return gICaptureScreenshot;
}

void SetICaptureScreenshot(ICaptureScreenshot* implementation)
{
    gICaptureScreenshot = implementation;
}

ICloth* GetIClothModule()
{
    return gICloth;
}

void SetIClothModule(ICloth* implementation)
{
    gICloth = implementation;
}

IEnlighten* GetIEnlighten()
{
    return gIEnlighten;
}

void SetIEnlighten(IEnlighten* implementation)
{
    gIEnlighten = implementation;
}

IIMGUI* GetIIMGUI()
{
    return gIIMGUI;
}

void SetIIMGUI(IIMGUI* implementation)
{
    gIIMGUI = implementation;
}

IParticleSystem* GetIParticleSystem()
{
    return gIParticleSystem;
}

void SetIParticleSystem(IParticleSystem* implementation)
{
    gIParticleSystem = implementation;
}

IPhysics* GetIPhysics()
{
    return gIPhysics;
}

void SetIPhysics(IPhysics* implementation)
{
    gIPhysics = implementation;
}

IPhysics2D* GetIPhysics2D()
{
    return gIPhysics2D;
}

void SetIPhysics2D(IPhysics2D* implementation)
{
    gIPhysics2D = implementation;
}

IRaycast* GetIRaycast()
{
    return gIRaycast;
}

void SetIRaycast(IRaycast* implementation)
{
    gIRaycast = implementation;
}

ITerrainManager* GetITerrainManager()
{
    return gITerrainManager;
}

void SetITerrainManager(ITerrainManager* implementation)
{
    gITerrainManager = implementation;
}

ITerrainPhysics* GetITerrainPhysics()
{
    return gITerrainPhysics;
}

void SetITerrainPhysics(ITerrainPhysics* implementation)
{
    gITerrainPhysics = implementation;
}

TextRendering::ITextRendering* GetITextRendering()
{
    return gITextRendering;
}

void SetITextRendering(TextRendering::ITextRendering* implementation)
{
    gITextRendering = implementation;
}

void SetIUISystem(IUISystem* implementation)
{
    gIUISystem = implementation;
}

IUmbra* GetIUmbra()
{
    return gIUmbra;
}

void SetIUmbra(IUmbra* implementation)
{
    gIUmbra = implementation;
}

IVehicles* GetIVehicles()
{
    return gIVehicles;
}

void SetIVehicles(IVehicles* implementation)
{
    gIVehicles = implementation;
}

IVideo* GetIVideo()
{
    return gIVideo;
}

void SetIVideo(IVideo* implementation)
{
    gIVideo = implementation;
}

IVRDevice* GetIVRDevice()
{
    return gIVRDevice;
}

void SetIVRDevice(IVRDevice* implementation)
{
    gIVRDevice = implementation;
}

