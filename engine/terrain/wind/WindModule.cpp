#include "engine/terrain/wind/WindModule.h"

#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/terrain/wind/SpeedTreeWind.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"
#include "engine/terrain/wind/WindZone.h"

void InitializeWindPropertyIds()
{
    for (int i = 0; i < kWindVectorCount; ++i)
    {
        speedtreewindids::kVectors[i].index = -1;
        speedtreewindids::kVectors[i].Init(kSpeedTreeWindPropertyNames[i]);
    }
    speedtreewindids::kWindEnabled.index = -1;
    speedtreewindids::kWindEnabled.Init(kSpeedTreeWindPropertyNames[15]);
}

void InitializeWindStatics()
{
    InitializeWindPropertyIds();
    RegisterRuntimeInitializeAndCleanup::Register(&InitializeSpeedTreeWindRuntime, &CleanupSpeedTreeWindRuntime, 1,
                                                  nullptr);
    SetUpWindZoneList();
    InstallParticleWindZoneServices();
}

void RegisterWindClasses()
{
    WindZone::RegisterClass();
    SpeedTreeWindAsset::RegisterClass();
}
