#include "engine/physics2d/Physics2DModule.h"

#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/ConstantForce2D.h"
#include "engine/physics2d/Effectors2D.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/bindings/Physics2DBindings.h"
#include "engine/player/ModuleCallbacks.h"

void RegisterCollider2DClasses();

void RegisterPhysics2DClasses()
{
    Physics2DSettings::RegisterClassImplementation();
    PhysicsMaterial2D::RegisterClassImplementation();
    Rigidbody2D::RegisterClassImplementation();
    ConstantForce2D::RegisterClassImplementation();
    RegisterCollider2DClasses();
    RegisterJoint2DClasses();
    RegisterEffector2DClasses();
    RegisterPhysics2DScriptingCalls();
}

namespace
{
void RegisterPhysics2DClassesCallback(void*)
{
    RegisterPhysics2DClasses();
}
RegisterRuntimeInitializeAndCleanup s_Physics2DClassRegistration(RegisterPhysics2DClassesCallback, nullptr);

void Physics2DModuleInitialize()
{
    CreatePhysicsManager2D();
}

void Physics2DModuleCleanup()
{
    DestroyPhysicsManager2D();
}
} // namespace

void RegisterPhysics2DModule(ModuleCallbacks& callbacks)
{
    callbacks.initialize.Register(&Physics2DModuleInitialize);
    callbacks.cleanup.Register(&Physics2DModuleCleanup);
}
