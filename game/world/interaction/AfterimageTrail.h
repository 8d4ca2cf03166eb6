#pragma once
// AfterimageTrail: during a fast action the character's skinned pose is baked into ghost copies
// at an interval, placed where the character is and faded out through one float property of
// their own material copy; ghosts are pooled per action id (up to maxId) and a slot is baked
// only on its first use for that id. Real time throughout, so runs ignore the time scale.
#include <cstdint>
#include <map>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Image;
} // namespace managed

namespace QuarnEngine
{
class Component;
class Object;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
struct GhostItem
{
    managed::Ref<QuarnEngine::Object> gameObject;
    managed::Ref<managed::Object> material;
    float spawnTime = 0;
};

class AfterimageTrail : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AfterimageTrail)
public:
    managed::Ref<QuarnEngine::Component> source;
    managed::Ref<QuarnEngine::Transform> sourceTransform;
    std::map<int32_t, std::vector<GhostItem>> pools;
    std::vector<GhostItem>* active = nullptr;
    managed::Ref<QuarnEngine::Transform> selfTransform;
    managed::Ref<QuarnEngine::Transform> ghostParent;
    int32_t maxId = 2;
    int32_t spareValue = -1;
    int32_t spawned = 0;
    int32_t ghostCount = 5;
    int32_t spareCount = 5;
    int32_t activeId = -1;
    float interval = 0.2f;
    float lastSpawnTime = 0;
    float endTime = 0;
    int32_t fadePropertyId = -1;
    float fadeSpeed = 2.5f;
    managed::Ref<managed::Object> ghostMaterial;

    static const char* const kFadeProperty;
    static const char* const kGhostPrefix;
    static const char* const kIdTooHighFormat;

    managed::Object* GetGhostMaterial() const { return ghostMaterial.Get(); }
    void SetGhostMaterial(managed::Object* material);
    QuarnEngine::Transform* GetGhostParent() const { return ghostParent.Get(); }
    void SetGhostParent(QuarnEngine::Transform* parent) { ghostParent = managed::Ref<QuarnEngine::Transform>(parent); }
    void SetSource(QuarnEngine::Component* renderer);
    void PlayAfterimage(int32_t id, int32_t count, int32_t spare, float seconds);
    void StopAfter(float seconds);
    void HideActive();
    void ClearPools();
    static managed::Ref<AfterimageTrail> GetOrAdd(QuarnEngine::Object* gameObject);

    void Awake();
    void Update();
    void OnDestroy() { ClearPools(); }

private:
    GhostItem MakeGhost(float now);
};

void RegisterAfterimageTrailClasses(managed::Image& image);
} // namespace VelmoraGame
