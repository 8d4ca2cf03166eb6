#pragma once
// A behaviour that shows one pooled instance of a prefab, named by AssetID, as a child of its
// own game object: loaded through PoolManager's asset pools when enabled (or when Asset
// changes), handed back to the pools at the next scheduler drain when no longer shown (at once
// when the component is destroyed), destroyed immediately in edit mode. Main thread only.
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/assets/AssetID.h"

namespace VelmoraRuntime
{
class NestedPrefab : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(NestedPrefab)
public:
    static const char* const kMenuPath;

    // Serialized.
    AssetID m_Asset;
    bool ApplyLayer = true;
    bool m_Unused = true;
    // Runtime.
    bool Wanted = false;
    bool Dirty = false;
    managed::Ref<QuarnEngine::Object> Instance;
    std::function<void(QuarnEngine::Object*)> Callback;

    const AssetID& get_Asset() const { return m_Asset; }
    void set_Asset(const AssetID& id);
    void SetCallback(std::function<void(QuarnEngine::Object*)> callback);

    void OnEnable();
    void OnDisable();
    void Update();
    void OnDestroy();

private:
    void ReleaseInstance();
    void Reload();
    friend struct NestedPrefabLoader;
};

managed::Class* RegisterNestedPrefabClass();
} // namespace VelmoraRuntime
