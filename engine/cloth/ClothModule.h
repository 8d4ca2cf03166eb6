#pragma once
// The cloth module (ICloth): the kit scene that holds every cloth, made on demand and released
// when it holds none; the two player-loop hooks around rendering (entry 112 starts one worker job
// that skins the cloth renderers, steps the scene and reads every cloth back; entry 113 waits for
// it and hands the results to the renderers); the smoothed time step and the random generator of
// the cloths' random acceleration.
#include <cstdint>
#include "engine/object/ModuleInterfaces.h"

struct ModuleCallbacks;
namespace physx
{
class PxScene;
}

class ClothModule : public ICloth
{
public:
    void* GetClothScene() override;
    void SetGravity(const Vector3f& gravity) override;
    void SetSkinnedVertices(void* cloth, const void* positions, const void* normals, const void* tangents, int32_t stride,
                            bool readBack) override;
    bool RefreshIfMeshChanged(void* cloth, SkinnedMeshRenderer& renderer) override;
    void SyncSimulation() override;
    void UpdateColliders(void* cloth) override;
    void Initialize() override;
    void ForgetScene() override;
    void ReleaseScene() override;

    // The hooks' work without their rendering conditions (the hooks call these).
    static void StartFrame();
    static void SyncFrame();
};

// The module object between start-up and shutdown (null otherwise).
ClothModule* GetClothModule();
// The cloth scene when it exists (no creation).
physx::PxScene* GetExistingClothScene();
float GetClothSmoothedTimeStep();
// Xorshift-128 seeded with 1 at start-up; a float draw is (word & 0x7FFFFF) / 8388607.
uint32_t DrawClothRandomWord();
float DrawClothRandomFloat();
void SeedClothRandom(uint32_t seed);
// Serialises releasing kit cloths against releasing the cloth scene.
void LockClothModule();
void UnlockClothModule();

// A seam for tests: called at the start of each frame job, on the job's thread.
typedef void (*ClothJobProbe)(void* userData);
void SetClothJobProbe(ClothJobProbe probe, void* userData);

void RegisterClothModule(ModuleCallbacks& callbacks);
