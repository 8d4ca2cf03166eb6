#include <gtest/gtest.h>
#include <cstring>
#include "engine/object/DynamicBitSet.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "tests/engine/object/ObjectTestSupport.h"

TEST(Messages, AllDeclaredMessagesAreNumberedTrackedFirstThenByName)
{
    const MessageList& list = GetMessageList();
    ASSERT_EQ(list.size(), 67u);
    EXPECT_EQ(GetTrackedMessageCount(), 12);
    const char* tracked[] = {"OnAnimatorIK",       "OnAnimatorMove",    "OnCollisionEnter",   "OnCollisionEnter2D",
                             "OnCollisionExit",    "OnCollisionExit2D", "OnCollisionStay",    "OnCollisionStay2D",
                             "OnDidVelocityChange", "OnTransformChanged", "OnTriggerStay",     "OnWillRenderObject"};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_STREQ(list[size_t(i)]->messageName, tracked[i]);
        EXPECT_EQ(list[size_t(i)]->messageID, i);
    }
    EXPECT_EQ(Messages::kOnAnimatorIK.messageID, 0);
    EXPECT_EQ(Messages::kForceRecreateCollider.messageID, 12);
    EXPECT_EQ(Messages::kOnTriggerStay2D.messageID, 66);
    for (size_t i = 13; i < list.size(); ++i)
        EXPECT_LT(std::strcmp(list[i - 1]->messageName, list[i]->messageName), 0);
    EXPECT_EQ(GetMessageHandler().GetMessageForID(12), &Messages::kForceRecreateCollider);
    EXPECT_EQ(Messages::kOnDidAddComponent.parameterType, &TypeStorage::Component);
    EXPECT_STREQ(Messages::kOnTerrainChanged.scriptParameterTypeName, "TerrainChangedFlags");
}

TEST(Messages, ConflictingDeclarationsAreReportedAndBothKept)
{
    MessageList list;
    MessageIdentifier a("OnThing", 1, &TypeStorage::Int, nullptr, &list);
    MessageIdentifier same("OnThing", 1, &TypeStorage::Int, nullptr, &list);
    std::string quiet = CaptureLogOf([&] { InitializeMessageIdentifiers(list); });
    EXPECT_EQ(quiet.find("conflicting"), std::string::npos) << quiet;
    EXPECT_GE(a.messageID, 0);
    EXPECT_GE(same.messageID, 0);
    EXPECT_NE(a.messageID, same.messageID);

    MessageIdentifier otherParam("OnThing", 1, &TypeStorage::Float, "Flags", &list);
    MessageIdentifier otherOptions("OnThing", 5, &TypeStorage::Int, nullptr, &list);
    std::string log = CaptureLogOf([&] { InitializeMessageIdentifiers(list); });
    const std::string definitions = "There are conflicting definitions of the message: OnThing. The parameter of one "
                                    "message has to be the same across all definitions of that message.";
    size_t first = log.find(definitions);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(definitions, first + 1), std::string::npos); // parameter type and script type name
    EXPECT_NE(log.find("There are conflicting options of the message: OnThing"), std::string::npos);
    EXPECT_EQ(list.size(), 4u);
}

TEST(DynamicBitSet, GrowWithFillSetsOnlyTheNewBits)
{
    DynamicBitSet bits(kMemPermanent);
    bits.Resize(40, false);
    bits.Set(3);
    bits.Set(33);
    bits.Set(39);
    bits.Resize(70, true);
    EXPECT_EQ(bits.GetWordCount(), 3u);
    for (uint64_t i = 0; i < 40; ++i)
        EXPECT_EQ(bits.Test(i), i == 3 || i == 33 || i == 39) << i;
    for (uint64_t i = 40; i < 70; ++i)
        EXPECT_TRUE(bits.Test(i)) << i;
    EXPECT_EQ(bits.GetWords()[2], (1u << 6) - 1u); // bits 70..95 clear

    bits.Resize(35);
    EXPECT_EQ(bits.GetWordCount(), 2u);
    EXPECT_EQ(bits.GetWords()[1], 0x2u); // bits 32..34 kept, the rest cleared
    bits.Resize(64, false);
    EXPECT_FALSE(bits.Test(39));
    bits.Resize(0);
    EXPECT_EQ(bits.GetWords(), nullptr);
    EXPECT_EQ(bits.GetBitCount(), 0u);
}

namespace
{
int gLastCallback = 0;
void* gLastReceiver = nullptr;
void TransformChangedOnTransform(void* r, int, MessageData&)
{
    gLastCallback = 1;
    gLastReceiver = r;
}
void TransformChangedOnRect(void*, int, MessageData&)
{
    gLastCallback = 2;
}
void GenericForward(void*, int, MessageData&)
{
    gLastCallback = 3;
}
bool WillHandleOnlyPause(void*, int id, MessageData& data)
{
    return id == Messages::kOnApplicationPause.messageID && data.type == nullptr && data.intValue == 0;
}
void WrongParameter(void*, int, MessageData&) {}

// A handler of its own over the process registry and message list.
class MessageHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override { handler.Initialize(GetTypeRegistry()); }
    MessageHandler handler;
};
} // namespace

TEST_F(MessageHandlerTest, BaseCallbacksPassToDerivedClassesUnlessOverridden)
{
    handler.RegisterMessageCallback(&TypeStorage::Transform, Messages::kOnTransformChanged,
                                    TransformChangedOnTransform, &TypeStorage::Int);
    handler.RegisterMessageCallback(&TypeStorage::RectTransform, Messages::kOnTransformChanged,
                                    TransformChangedOnRect, &TypeStorage::Int);
    handler.ResolveCallbacks();
    EXPECT_EQ(handler.GetClassCount(), int(TypeStorage::Object.descendantCount));
    EXPECT_EQ(handler.GetMessageCount(), 67);
    EXPECT_EQ(handler.GetSupportedMessages().GetBitCount(), uint64_t(67) * TypeStorage::Object.descendantCount);

    int id = Messages::kOnTransformChanged.messageID;
    EXPECT_TRUE(handler.IsSupported(id, TypeStorage::Transform.runtimeTypeIndex));
    EXPECT_TRUE(handler.IsSupported(id, TypeStorage::RectTransform.runtimeTypeIndex));
    EXPECT_FALSE(handler.IsSupported(id, TypeStorage::Component.runtimeTypeIndex));
    EXPECT_FALSE(handler.IsSupported(id, TypeStorage::Camera.runtimeTypeIndex));
    EXPECT_FALSE(handler.IsSupported(Messages::kOnLayersChanged.messageID, TypeStorage::Transform.runtimeTypeIndex));
    EXPECT_FALSE(handler.IsSupported(id, TypeStorage::Int.runtimeTypeIndex)); // outside the table

    TestTransform t(kMemBaseObject);
    TestRectTransform r(kMemBaseObject);
    MessageData data;
    handler.HandleMessage(&t, TypeStorage::Transform.runtimeTypeIndex, Messages::kOnTransformChanged, data);
    EXPECT_EQ(gLastCallback, 1);
    EXPECT_EQ(gLastReceiver, &t);
    handler.HandleMessage(&r, TypeStorage::RectTransform.runtimeTypeIndex, Messages::kOnTransformChanged, data);
    EXPECT_EQ(gLastCallback, 2);
}

TEST_F(MessageHandlerTest, MismatchedParameterTypeIsReportedOncePerClassAndNotHandled)
{
    handler.RegisterMessageCallback(&TypeStorage::Camera, Messages::kOnJointBreak, WrongParameter,
                                    &TypeStorage::Int);
    std::string log = CaptureLogOf([&] { handler.ResolveCallbacks(); });
    char expected[256];
    std::snprintf(expected, sizeof(expected),
                  "The message: OnJointBreak in the class with type index: %u uses a parameter type that is "
                  "different from the message's parameter type: int != float.",
                  TypeStorage::Camera.runtimeTypeIndex);
    size_t at = log.find(expected);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(expected, at + 1), std::string::npos);
    EXPECT_FALSE(handler.IsSupported(Messages::kOnJointBreak.messageID, TypeStorage::Camera.runtimeTypeIndex));
}

TEST_F(MessageHandlerTest, GenericHandlerHandlesExactlyTheScriptMessages)
{
    handler.RegisterAllMessagesHandler(&TypeStorage::ManagedBehaviour, GenericForward, WillHandleOnlyPause);
    handler.ResolveCallbacks();
    uint32_t cls = TypeStorage::ManagedBehaviour.runtimeTypeIndex;
    for (const MessageIdentifier* m : GetMessageList())
        EXPECT_EQ(handler.IsSupported(m->messageID, cls), (m->options & MessageOptionSendToScripts) != 0)
            << m->messageName;

    const ClassMessageCallbacks* callbacks = handler.GetClassCallbacks(cls);
    ASSERT_NE(callbacks, nullptr);
    EXPECT_TRUE(MessageHandler::WillHandleMessage(*callbacks, nullptr, Messages::kOnApplicationPause));
    EXPECT_FALSE(MessageHandler::WillHandleMessage(*callbacks, nullptr, Messages::kOnApplicationFocus));
    EXPECT_FALSE(MessageHandler::WillHandleMessage(*callbacks, nullptr, Messages::kOnLayersChanged));

    MessageData data;
    gLastCallback = 0;
    handler.HandleMessage(nullptr, cls, Messages::kOnApplicationQuit, data);
    EXPECT_EQ(gLastCallback, 3);

    handler.Cleanup();
    EXPECT_FALSE(handler.IsSupported(Messages::kOnApplicationQuit.messageID, cls));
}
