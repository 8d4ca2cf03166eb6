#include <gtest/gtest.h>

#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "tests/engine/player/services/ServicesTestSupport.h"

namespace
{
void Record(void* receiver, int messageID, MessageData&)
{
    UserListTestObject* self = static_cast<UserListTestObject*>(receiver);
    self->received.push_back(messageID);
    if (self->onMessage != nullptr)
        self->onMessage(self);
}

class ServicesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        MessageHandler& handler = GetMessageHandler();
        handler.RegisterMessageCallback(&TypeStorage::Animator, Messages::kOnDidModifyMotion, Record,
                                        Messages::kOnDidModifyMotion.parameterType);
        handler.RegisterMessageCallback(&TypeStorage::Animator, Messages::kOnDidDeleteMotion, Record,
                                        Messages::kOnDidDeleteMotion.parameterType);
        handler.ResolveCallbacks();
    }
    void TearDown() override
    {
        GetMessageHandler().Cleanup();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);
} // namespace
