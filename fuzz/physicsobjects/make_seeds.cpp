// Writes the seed corpus of the physics-objects fuzz target from the engine's own writers: each
// class in its binary form (also under the type-tree selector) and cut short.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/terrain/TerrainCollider.h"
#include "engine/vehicles/WheelCollider.h"
#include "fuzz/physicsobjects/PhysicsObjectsFuzzSetup.h"

namespace
{
bool WritePhysicsSeed(const std::string& folder, const std::string& name, uint8_t selector,
                      const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

// Values away from the defaults, so a seed exercises the stored fields.
void ConfigurePhysicsSeed(Object& object, int index)
{
    switch (index)
    {
    case 0:
        static_cast<PhysicsManager&>(object).SetGravity(Vector3f(0.0f, -20.0f, 1.0f));
        static_cast<PhysicsManager&>(object).IgnoreLayerCollision(3, 4, true);
        break;
    case 1:
        static_cast<BoxCollider&>(object).SetSize(Vector3f(2.0f, -1.0f, 0.5f));
        break;
    case 2:
        static_cast<SphereCollider&>(object).SetRadius(0.75f);
        break;
    case 3:
        static_cast<CapsuleCollider&>(object).SetDirection(2);
        static_cast<CapsuleCollider&>(object).SetHeight(0.2f);
        break;
    case 4:
        static_cast<Rigidbody&>(object).SetConstraints(2 | 64);
        static_cast<Rigidbody&>(object).SetInterpolation(1);
        static_cast<Rigidbody&>(object).SetMass(4.0f);
        break;
    case 5:
        static_cast<PhysicMaterial&>(object).SetBounciness(0.5f);
        static_cast<PhysicMaterial&>(object).SetFrictionCombine(3);
        break;
    case 6:
        static_cast<WheelCollider&>(object).SetRadius(0.3f);
        static_cast<WheelCollider&>(object).SetSuspensionSpring(JointSpring{9000.0f, 700.0f, 0.25f});
        static_cast<WheelCollider&>(object).SetCenter(Vector3f(0.4f, -0.1f, 0.8f));
        break;
    default:
        // A terrain collider as stored: its data is assigned by the target after the read.
        static_cast<TerrainCollider&>(object).SetIsTrigger(false);
        break;
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    physicsobjectsfuzz::InitializeOnce();
    const char* names[physicsobjectsfuzz::kClassCount] = {"physicsmanager", "boxcollider", "spherecollider",
                                                          "capsulecollider", "rigidbody", "physicmaterial",
                                                          "wheelcollider", "terraincollider"};
    int written = 0;
    for (int index = 0; index < physicsobjectsfuzz::kClassCount; ++index)
    {
        Object* object = Object::Produce(physicsobjectsfuzz::ClassOfSelector(uint8_t(index)), 0, kMemBaseObject,
                                         kCreateObjectDefault);
        object->Reset();
        ConfigurePhysicsSeed(*object, index);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*object, bytes);
        const std::string base = names[index];
        written += WritePhysicsSeed(argv[1], base + "-binary", uint8_t(index), bytes, bytes.size());
        written += WritePhysicsSeed(argv[1], base + "-typetree", uint8_t(index | 8), bytes, bytes.size());
        written += WritePhysicsSeed(argv[1], base + "-truncated", uint8_t(index), bytes, bytes.size() / 2);
        object->CleanupBeforeDestroy();
        DeleteObject(object);
    }
    std::printf("%d seeds written\n", written);
    return written == 3 * physicsobjectsfuzz::kClassCount ? 0 : 1;
}
