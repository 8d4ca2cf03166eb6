#pragma once
// ClickSound plays an audio item (by asset id, through the audio service: loaded, then played at
// the origin) when its UI object is clicked; an empty asset id plays nothing. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/ui/events/EventDispatch.h"
#include "framework/assets/AssetID.h"

namespace VelmoraRuntime
{
class ClickSound : public QuarnEngine::ManagedBehaviour, public UIEvents::IPointerClickReceiver
{
    MANAGED_OBJECT(ClickSound)
public:
    AssetID audioAsset;

    void OnPointerClick(UIEvents::PointerEventInfo* payload) override;
};

// Registers the class (a script behaviour, menu "Velmora/UI/Control/Click Sound") in
// "VelmoraRuntime.dll" (once).
managed::Class* RegisterClickSoundClass();
} // namespace VelmoraRuntime
