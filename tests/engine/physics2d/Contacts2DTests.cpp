#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Contacts2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace contacts2dtests
{
namespace s = physics2dtestsupport;

// A component hearing the 2D contact messages (borrowing the mesh renderer's class record, which
// this program does not implement).
class MessageProbe2D : public Component
{
public:
    explicit MessageProbe2D(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshRenderer; }
    static const Type* GetTypeStatic() { return &TypeStorage::MeshRenderer; }
    // Contact points are recorded only for objects whose mask says they hear collisions.
    uint32_t GetSupportedMessages() override
    {
        uint32_t mask = 0;
        const MessageIdentifier* tracked[] = {&Messages::kOnCollisionEnter2D, &Messages::kOnCollisionStay2D,
                                              &Messages::kOnCollisionExit2D};
        for (const MessageIdentifier* m : tracked)
            if (m->messageID >= 0 && m->messageID < 32)
                mask |= 1u << m->messageID;
        return mask;
    }
};

struct Heard
{
    std::string receiver;
    std::string message;
    std::string argument; // the other collider's object
    Collision2DRecord record;
};
std::vector<Heard> gHeard;
// Optional action run from "OnCollisionEnter2D".
void (*gOnEnter)() = nullptr;
class MessageProbe2D;
// Optional action run from "OnTriggerEnter2D" and "OnCollisionEnter2D" (or the stays when
// gActOnStay is set), given the other collider.
void (*gOnAnyEnter)(MessageProbe2D& probe, Collider2D* other) = nullptr;
bool gActOnStay = false;

Object* ProduceProbe2D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) MessageProbe2D(label);
}

std::string NameOfCollider(const Collider2D* c)
{
    return c != nullptr && c->GetGameObjectPtr() != nullptr ? std::string(c->GetGameObject().GetName()) : "null";
}

void OnMessage2D(void* receiver, int messageID, MessageData& data)
{
    MessageProbe2D* probe = static_cast<MessageProbe2D*>(static_cast<Object*>(receiver));
    Heard h;
    h.receiver = probe->GetGameObject().GetName();
    h.message = GetMessageHandler().GetMessageForID(messageID)->messageName;
    if (data.type == &TypeStorage::Collider2D)
        h.argument = NameOfCollider(data.GetPointer<Collider2D>());
    Collider2D* other = data.type == &TypeStorage::Collider2D ? data.GetPointer<Collider2D>() : nullptr;
    if (data.type != &TypeStorage::Collider2D)
    {
        const ContactPair2D& event = *data.GetPointer<ContactPair2D>();
        other = event.receivingCollider == event.firstCollider ? event.secondCollider : event.firstCollider;
        BuildCollision2D(event, h.record);
        h.argument = NameOfCollider(event.receivingCollider == event.firstCollider ? event.secondCollider
                                                                                   : event.firstCollider);
        if (h.message == "OnCollisionEnter2D" && gOnEnter != nullptr)
            gOnEnter();
    }
    gHeard.push_back(h);
    const bool acted = gActOnStay ? (h.message == "OnTriggerStay2D" || h.message == "OnCollisionStay2D")
                                  : (h.message == "OnTriggerEnter2D" || h.message == "OnCollisionEnter2D");
    if (gOnAnyEnter != nullptr && acted)
        gOnAnyEnter(*probe, other);
}

int Count(const std::string& receiver, const std::string& message)
{
    int n = 0;
    for (const Heard& h : gHeard)
        n += h.receiver == receiver && h.message == message ? 1 : 0;
    return n;
}

const Heard* Find(const std::string& receiver, const std::string& message)
{
    for (const Heard& h : gHeard)
        if (h.receiver == receiver && h.message == message)
            return &h;
    return nullptr;
}

class Contacts2D : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TypeStorage::MeshRenderer.factory = ProduceProbe2D;
        const MessageIdentifier* messages[] = {&Messages::kOnTriggerEnter2D,   &Messages::kOnTriggerStay2D,
                                               &Messages::kOnTriggerExit2D,    &Messages::kOnCollisionEnter2D,
                                               &Messages::kOnCollisionStay2D,  &Messages::kOnCollisionExit2D};
        for (const MessageIdentifier* m : messages)
            GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshRenderer, *m, OnMessage2D, m->parameterType);
        GetMessageHandler().ResolveCallbacks();
    }
    void SetUp() override
    {
        s::ClearLogged();
        gHeard.clear();
        gOnEnter = nullptr;
        gOnAnyEnter = nullptr;
        gActOnStay = false;
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        gHeard.clear();
        s::Settings().Reset();
        s::Settings().PostLoad(0);
    }
    GameObject* MakeObj(const char* name, const Vector3f& at, Transform* parent = nullptr)
    {
        GameObject* go = s::MakeObject(name, at, parent);
        s::Add<MessageProbe2D>(*go);
        if (parent == nullptr)
            made.push_back(go);
        return go;
    }
    BoxCollider2D* Floor()
    {
        BoxCollider2D* box = s::Add<BoxCollider2D>(*MakeObj("Floor", Vector3f(0.0f, -0.5f, 0.0f)));
        box->SetSize(Vector2f(20.0f, 1.0f));
        return box;
    }
    Rigidbody2D* Falling(const char* name, const Vector3f& at)
    {
        GameObject* go = MakeObj(name, at);
        s::Add<BoxCollider2D>(*go);
        return s::Add<Rigidbody2D>(*go);
    }
    std::vector<GameObject*> made;
};

TEST_F(Contacts2D, ABodyLandingEntersThenStaysUntilItSleepsWithNormalsTowardEachReceiver)
{
    Floor();
    Rigidbody2D* body = Falling("Box", Vector3f(0.0f, 1.0f, 0.0f));
    int steps = 0;
    while (Count("Box", "OnCollisionEnter2D") == 0 && steps < 100)
    {
        s::Step(1);
        ++steps;
    }
    ASSERT_EQ(Count("Box", "OnCollisionEnter2D"), 1);
    ASSERT_EQ(Count("Floor", "OnCollisionEnter2D"), 1);
    const Heard* box = Find("Box", "OnCollisionEnter2D");
    const Heard* floor = Find("Floor", "OnCollisionEnter2D");
    EXPECT_EQ(box->argument, "Floor");
    EXPECT_EQ(floor->argument, "Box");
    ASSERT_FALSE(box->record.contacts.empty());
    ASSERT_FALSE(floor->record.contacts.empty());
    // Each receiver's normal points toward it; relative velocities are opposite.
    EXPECT_GT(box->record.contacts[0].normal.y, 0.9f);
    EXPECT_LT(floor->record.contacts[0].normal.y, -0.9f);
    EXPECT_FLOAT_EQ(box->record.relativeVelocity.y, -floor->record.relativeVelocity.y);
    EXPECT_GT(box->record.relativeVelocity.y, 0.0f); // the floor rises toward the falling box
    EXPECT_EQ(box->record.rigidbodyID, body->GetInstanceID());
    EXPECT_EQ(box->record.otherRigidbodyID, 0);
    EXPECT_EQ(box->record.enabled, 1);
    gHeard.clear();
    s::Step(3);
    EXPECT_EQ(Count("Box", "OnCollisionStay2D"), 3);
    EXPECT_EQ(Count("Box", "OnCollisionEnter2D"), 0);
    // Asleep: no stays.
    body->SetSleeping(true);
    gHeard.clear();
    s::Step(3);
    EXPECT_EQ(Count("Box", "OnCollisionStay2D"), 0);
    body->SetSleeping(false);
    s::Step(1);
    EXPECT_EQ(Count("Box", "OnCollisionStay2D"), 1);
    // Lifted away: an exit with no contacts.
    gHeard.clear();
    body->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 5.0f, 0.0f));
    s::Step(1);
    ASSERT_EQ(Count("Box", "OnCollisionExit2D"), 1);
    const Heard* exit = Find("Box", "OnCollisionExit2D");
    EXPECT_TRUE(exit->record.contacts.empty());
    EXPECT_EQ(exit->record.relativeVelocity.x, 0.0f);
    EXPECT_EQ(exit->record.relativeVelocity.y, 0.0f);
}

TEST_F(Contacts2D, ResizingAColliderKeepsTheStayAndATriggerHearsTheOtherCollider)
{
    Floor();
    Rigidbody2D* body = Falling("Box", Vector3f(0.0f, 0.6f, 0.0f));
    s::Step(20);
    gHeard.clear();
    BoxCollider2D* box = body->GetGameObject().QueryComponent<BoxCollider2D>();
    box->SetSize(Vector2f(1.2f, 1.0f));
    s::Step(1);
    EXPECT_EQ(Count("Box", "OnCollisionEnter2D"), 0);
    EXPECT_EQ(Count("Box", "OnCollisionExit2D"), 0);
    EXPECT_EQ(Count("Box", "OnCollisionStay2D"), 1);

    GameObject* zone = MakeObj("Zone", Vector3f(5.0f, 0.5f, 0.0f));
    CircleCollider2D* trigger = s::Add<CircleCollider2D>(*zone);
    trigger->SetIsTrigger(true);
    Rigidbody2D* ball = Falling("Ball", Vector3f(5.0f, 2.0f, 0.0f));
    gHeard.clear();
    s::Step(30);
    ASSERT_EQ(Count("Zone", "OnTriggerEnter2D"), 1);
    EXPECT_EQ(Find("Zone", "OnTriggerEnter2D")->argument, "Ball");
    EXPECT_EQ(Find("Ball", "OnTriggerEnter2D")->argument, "Zone");
    // No contact points for trigger pairs.
    const ContactPair2D* pair = GetPhysicsManager2DPtr()->FindContactPair(*trigger, *ball->GetGameObject().QueryComponent<BoxCollider2D>());
    ASSERT_NE(pair, nullptr);
    EXPECT_TRUE(pair->entries.empty());
    // Disabling the trigger reports the exit at once.
    gHeard.clear();
    trigger->SetEnabled(false);
    EXPECT_EQ(Count("Zone", "OnTriggerExit2D"), 1);
}

TEST_F(Contacts2D, TouchAndPartWithinOneStepGivesEnterThenExit)
{
    Floor();
    Rigidbody2D* fast = Falling("Fast", Vector3f(0.0f, 0.45f, 0.0f));
    fast->GetBody()->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    // Overlapping for one step, then teleported away before the next.
    GetPhysicsManager2DPtr()->GetWorld()->Step(0.0f, 1, 1);
    fast->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 10.0f, 0.0f));
    s::Step(1);
    ASSERT_GE(gHeard.size(), 2u);
    int enter = -1, exit = -1;
    for (size_t i = 0; i < gHeard.size(); ++i)
    {
        if (gHeard[i].receiver == "Fast" && gHeard[i].message == "OnCollisionEnter2D")
            enter = int(i);
        if (gHeard[i].receiver == "Fast" && gHeard[i].message == "OnCollisionExit2D")
            exit = int(i);
    }
    ASSERT_GE(enter, 0);
    ASSERT_GT(exit, enter);
    EXPECT_TRUE(gHeard[size_t(exit)].record.contacts.empty());
}

TEST_F(Contacts2D, LayersKinematicBodiesAndIgnoredPairsFilterContacts)
{
    Floor();
    Rigidbody2D* layered = Falling("Layered", Vector3f(0.0f, 1.0f, 0.0f));
    layered->GetGameObject().SetLayer(5);
    // Each collider's row is read for its own fixture order: clear the pair both ways.
    s::Settings().SetIgnoreLayerCollision(5, 0, true);
    s::Settings().SetIgnoreLayerCollision(0, 5, true);
    s::Step(30);
    EXPECT_LT(layered->GetGameObject().GetTransform().GetPosition().y, -0.5f);
    EXPECT_EQ(Count("Layered", "OnCollisionEnter2D"), 0);

    Rigidbody2D* kinematic = Falling("Kinematic", Vector3f(3.0f, 0.0f, 0.0f));
    kinematic->SetBodyType(kRigidbodyKinematic);
    s::Step(2);
    // A kinematic body passes through static colliders without contact (the library itself
    // never pairs two bodies of which none is dynamic, so full kinematic contacts cannot reach
    // static colliders either).
    EXPECT_EQ(Count("Kinematic", "OnCollisionEnter2D"), 0);

    Rigidbody2D* ignored = Falling("Ignored", Vector3f(-3.0f, 1.0f, 0.0f));
    BoxCollider2D* floor = made[0]->QueryComponent<BoxCollider2D>();
    GetPhysicsManager2DPtr()->IgnoreCollision(*floor, *ignored->GetGameObject().QueryComponent<BoxCollider2D>(), true);
    EXPECT_TRUE(GetPhysicsManager2DPtr()->IsCollisionIgnored(floor, ignored->GetGameObject().QueryComponent<BoxCollider2D>()));
    s::Step(30);
    EXPECT_EQ(Count("Ignored", "OnCollisionEnter2D"), 0);
    EXPECT_FALSE(GetPhysicsManager2DPtr()->IsCollisionIgnored(floor, floor));
    EXPECT_FALSE(GetPhysicsManager2DPtr()->IsCollisionIgnored(floor, nullptr));
}

TEST_F(Contacts2D, AChildColliderSpeaksFirstThenItsBodysObject)
{
    Floor();
    GameObject* parent = MakeObj("Parent", Vector3f(0.0f, 1.0f, 0.0f));
    s::Add<Rigidbody2D>(*parent);
    GameObject* child = MakeObj("Child", Vector3f(0.0f, 1.0f, 0.0f), &parent->GetTransform());
    s::Add<BoxCollider2D>(*child);
    for (int i = 0; i < 100 && Count("Child", "OnCollisionEnter2D") == 0; ++i)
        s::Step(1);
    std::vector<std::string> order;
    for (const Heard& h : gHeard)
        if (h.message == "OnCollisionEnter2D")
            order.push_back(h.receiver);
    // Pair order follows instance ids (the lower first); each collider speaks before its body's
    // object.
    ASSERT_EQ(order.size(), 3u);
    const bool childFirst = child->QueryComponent<BoxCollider2D>()->GetInstanceID() < made[0]->QueryComponent<BoxCollider2D>()->GetInstanceID();
    const std::vector<std::string> expected = childFirst ? std::vector<std::string>{"Child", "Parent", "Floor"}
                                                         : std::vector<std::string>{"Floor", "Child", "Parent"};
    EXPECT_EQ(order, expected);
}

TEST_F(Contacts2D, PointsAreKeptOnlyForListenersAndDestroyingWithoutCallbacksForgetsPairs)
{
    // Neither object hears messages: the pair is kept, its contact points are not.
    GameObject* floorObject = s::MakeObject("QuietFloor", Vector3f(0.0f, -0.5f, 0.0f));
    made.push_back(floorObject);
    BoxCollider2D* floor = s::Add<BoxCollider2D>(*floorObject);
    floor->SetSize(Vector2f(20.0f, 1.0f));
    GameObject* quiet = s::MakeObject("Quiet", Vector3f(0.0f, 0.6f, 0.0f));
    made.push_back(quiet);
    BoxCollider2D* box = s::Add<BoxCollider2D>(*quiet);
    s::Add<Rigidbody2D>(*quiet);
    s::Step(10);
    const ContactPair2D* pair = GetPhysicsManager2DPtr()->FindContactPair(*floor, *box);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->state, kContactPairStaying);
    EXPECT_TRUE(pair->entries.empty());
    // A listener joining the object gets points from the next step on.
    s::Add<MessageProbe2D>(*quiet);
    s::Step(1);
    pair = GetPhysicsManager2DPtr()->FindContactPair(*floor, *box);
    ASSERT_NE(pair, nullptr);
    EXPECT_FALSE(pair->entries.empty());
    EXPECT_EQ(Count("Quiet", "OnCollisionStay2D"), 1);

    // With exits on disable switched off, destroying the collider drops the pair without a
    // message.
    s::Settings().m_CallbacksOnDisable = false;
    gHeard.clear();
    const size_t pairsBefore = GetPhysicsManager2DPtr()->GetContactPairCount();
    DestroyObjectImmediate(box, true);
    EXPECT_EQ(GetPhysicsManager2DPtr()->GetContactPairCount(), pairsBefore - 1);
    s::Step(1);
    EXPECT_EQ(Count("Quiet", "OnCollisionExit2D"), 0);
    s::Settings().m_CallbacksOnDisable = true;
}

void SimulateFromHandler()
{
    GetPhysicsManager2DPtr()->Simulate(0.02f);
}

TEST_F(Contacts2D, SimulatingFromACollisionHandlerIsRefused)
{
    Floor();
    Falling("Box", Vector3f(0.0f, 1.0f, 0.0f));
    gOnEnter = SimulateFromHandler;
    for (int i = 0; i < 100 && Count("Box", "OnCollisionEnter2D") == 0; ++i)
        s::Step(1);
    EXPECT_GE(s::CountLogged("Physics2D.Simulate(...) was called from a physics callback.  This is not supported as "
                             "it can cause many side effects therefore the simulation was not run."),
              1);
}
} // namespace contacts2dtests

namespace contacts2dtests
{
// The problems of one receiver's messages of one family ("OnTrigger", "OnCollision") against the
// pair model: an enter begins the pair, stays come only inside it, an exit ends it once; a want of
// -1 admits zero or one.
std::string SequenceProblems2D(const std::string& receiver, const std::string& family, int wantEnters, int wantExits)
{
    int enters = 0, exits = 0;
    bool inside = false;
    std::string problems;
    for (const Heard& h : gHeard)
    {
        if (h.receiver != receiver || h.message.rfind(family, 0) != 0)
            continue;
        const bool enter = h.message.find("Enter") != std::string::npos;
        if (enter == inside)
            problems += " " + h.message + (inside ? " inside the pair;" : " outside a pair;");
        enters += enter ? 1 : 0;
        inside = enter || inside;
        if (h.message.find("Exit") != std::string::npos)
        {
            ++exits;
            inside = false;
        }
    }
    if ((wantEnters >= 0 && enters != wantEnters) || (wantEnters < 0 && enters > 1))
        problems += " " + std::to_string(enters) + " enters;";
    if ((wantExits >= 0 && exits != wantExits) || (wantExits < 0 && exits > 1))
        problems += " " + std::to_string(exits) + " exits;";
    return problems;
}

struct EnterAction2D
{
    const char* name;
    void (*act)(MessageProbe2D& probe, Collider2D* other);
    int exits; // for both receivers; -1: zero or one
    int enters = 1;
    const char* logged = nullptr; // an error the action must log
};

Collider2D* OwnCollider(MessageProbe2D& p)
{
    return p.GetGameObject().QueryComponent<Collider2D>();
}

// With exits on disable (the default) a pair ended by a disable, a deactivation or a destroy says
// exit once to both sides.
const EnterAction2D kEnterActions2D[] = {
    {"nothing", [](MessageProbe2D&, Collider2D*) {}, 0},
    {"disable own collider", [](MessageProbe2D& p, Collider2D*) { OwnCollider(p)->SetEnabled(false); }, 1},
    {"disable other collider", [](MessageProbe2D&, Collider2D* o) { if (o) o->SetEnabled(false); }, 1},
    {"deactivate self", [](MessageProbe2D& p, Collider2D*) { p.GetGameObject().SetActive(false); }, 1},
    {"deactivate other", [](MessageProbe2D&, Collider2D* o) { if (o) o->GetGameObject().SetActive(false); }, 1},
    {"kinematic self", [](MessageProbe2D& p, Collider2D*) {
         if (Rigidbody2D* b = p.GetGameObject().QueryComponent<Rigidbody2D>()) b->SetBodyType(1); }, -1},
    {"move self far out", [](MessageProbe2D& p, Collider2D*) {
         p.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 50.0f, 0.0f)); }, 1},
    {"layer that ignores", [](MessageProbe2D& p, Collider2D*) {
         s::Settings().SetIgnoreLayerCollision(9, 0, true);
         p.GetGameObject().SetLayer(9); }, 1},
    {"own trigger flag switched", [](MessageProbe2D& p, Collider2D*) {
         OwnCollider(p)->SetIsTrigger(!OwnCollider(p)->GetIsTrigger()); }, -1},
    {"disable and enable own collider", [](MessageProbe2D& p, Collider2D*) {
         OwnCollider(p)->SetEnabled(false);
         OwnCollider(p)->SetEnabled(true); }, 1, 2},
    // Destroying at once is refused inside a contact message (a queued exit would name freed
    // colliders): the pair goes on.
    {"destroy own collider at once", [](MessageProbe2D& p, Collider2D*) { DestroyObjectImmediate(OwnCollider(p)); },
     0, 1, "Destroying components immediately is not permitted during physics trigger/contact"
     ", animation event callbacks or OnValidate. You must use Destroy instead."},
    {"destroy other object at once", [](MessageProbe2D&, Collider2D* o) { if (o) DestroyObjectImmediate(o->GetGameObjectPtr()); },
     0, 1, "Destroying GameObjects immediately is not permitted during physics trigger/contact"
     ", animation event callbacks or OnValidate. You must use Destroy instead."},
};

TEST_F(Contacts2D, ActionsFromInsideEnterKeepEachPairsMessagesInOrder)
{
    // The same actions from inside the first enter and from inside the first stay, with the
    // volume (the trigger or the floor) a box, an edge chain the ball meets on two segments, or
    // a composite of two boxes on a static body.
    const char* shapes[] = {"box", "edge chain", "composite"};
    int failedRows = 0;
    for (int from = 0; from < 2; ++from)
    for (const char* shape : shapes)
    for (int kind = 0; kind < 2; ++kind)
        for (const EnterAction2D& a : kEnterActions2D)
        {
            gActOnStay = from == 1;
            s::ClearLogged();
            const std::string row = std::string(from == 0 ? "from enter, " : "from stay, ") + shape + " " +
                                    (kind == 0 ? "trigger: " : "collision: ") + a.name;
            const float top = kind == 0 ? 0.0f : 0.52f;
            GameObject* volume = MakeObj("Volume", Vector3f(0.0f, kind == 0 ? 0.0f : -0.5f, 0.0f));
            Collider2D* zone = nullptr;
            if (shape == shapes[0])
            {
                BoxCollider2D* box = s::Add<BoxCollider2D>(*volume);
                box->SetSize(Vector2f(kind == 0 ? 1.0f : 20.0f, 1.0f));
                zone = box;
            }
            else if (shape == shapes[1])
            {
                // The chain's middle vertex lies under (or inside) the ball.
                const float y = kind == 0 ? 0.0f : 0.5f;
                const Vector2f points[] = {Vector2f(-5.0f, y), Vector2f(0.0f, y), Vector2f(5.0f, y)};
                EdgeCollider2D* edge = s::Add<EdgeCollider2D>(*volume);
                edge->SetPoints(points, 3);
                zone = edge;
            }
            else
            {
                s::Add<Rigidbody2D>(*volume)->SetBodyType(kRigidbodyStatic);
                CompositeCollider2D* composite = s::Add<CompositeCollider2D>(*volume);
                composite->SetGeometryType(1);
                for (float x : {-0.5f, 0.5f})
                {
                    BoxCollider2D* box = s::Add<BoxCollider2D>(*volume);
                    box->SetSize(Vector2f(kind == 0 ? 1.0f : 10.0f, 1.0f));
                    box->SetOffset(Vector2f(kind == 0 ? x : x * 10.0f, 0.0f));
                    box->SetUsedByComposite(true);
                }
                zone = composite;
            }
            zone->SetIsTrigger(kind == 0);
            Rigidbody2D* ball = Falling("Ball", Vector3f(0.0f, top, 0.0f));
            if (kind == 0)
                ball->SetGravityScale(0.0f);
            // The action runs once, from the first enter (or stay) the ball's object hears.
            static const EnterAction2D* current = nullptr;
            current = &a;
            gOnAnyEnter = [](MessageProbe2D& p, Collider2D* o) {
                if (current != nullptr && p.GetGameObject().GetName() == std::string("Ball"))
                {
                    const EnterAction2D* run = current;
                    current = nullptr;
                    run->act(p, o);
                }
            };
            s::Step(20);
            gOnAnyEnter = nullptr;
            const char* family = kind == 0 ? "OnTrigger" : "OnCollision";
            const char* otherFamily = kind == 0 ? "OnCollision" : "OnTrigger";
            std::string problems = current != nullptr ? " the action never ran;" : "";
            if (a.logged != nullptr && s::CountLogged(a.logged) != 1)
                problems += " " + std::to_string(s::CountLogged(a.logged)) + " refusals logged;";
            for (const char* receiver : {"Ball", "Volume"})
            {
                const std::string p = SequenceProblems2D(receiver, family, a.enters, a.exits) +
                                      SequenceProblems2D(receiver, otherFamily, -1, -1);
                if (!p.empty())
                    problems += std::string(" [") + receiver + "]" + p;
            }
            if (!problems.empty())
            {
                ADD_FAILURE() << row << ":" << problems;
                ++failedRows;
            }
            s::Settings().SetIgnoreLayerCollision(9, 0, false);
            for (GameObject* go : made)
                s::Destroy(go);
            made.clear();
            s::Step(1);
            gHeard.clear();
        }
    EXPECT_EQ(failedRows, 0);
}
} // namespace contacts2dtests

namespace contacts2dtests
{
TEST_F(Contacts2D, SwitchingTheTriggerFlagWhileTouchingEndsTheOldKindAndEntersTheNew)
{
    // Rows: which collider switches, between steps of a resting contact. The old kind's pair
    // says exit once, the new kind's enters once.
    struct Row
    {
        const char* name;
        bool switchBall; // else the floor
        bool startTrigger;
    } rows[] = {{"ball made a trigger", true, false},
                {"floor made a trigger", false, false},
                {"ball made solid", true, true},
                {"floor made solid", false, true}};
    int failedRows = 0;
    for (const Row& r : rows)
    {
        BoxCollider2D* floor = Floor();
        Rigidbody2D* ball = Falling("Ball", Vector3f(0.0f, 0.49f, 0.0f));
        ball->SetGravityScale(0.0f);
        Collider2D* ballCollider = ball->GetGameObject().QueryComponent<Collider2D>();
        Collider2D* switched = r.switchBall ? ballCollider : static_cast<Collider2D*>(floor);
        switched->SetIsTrigger(r.startTrigger);
        s::Step(3);
        const std::string before = r.startTrigger ? "OnTrigger" : "OnCollision";
        const std::string after = r.startTrigger ? "OnCollision" : "OnTrigger";
        std::string problems = SequenceProblems2D("Ball", before, 1, 0);
        gHeard.clear();
        switched->SetIsTrigger(!r.startTrigger);
        ball->GetBody()->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        s::Step(2);
        for (const char* receiver : {"Ball", "Floor"})
        {
            // The old kind's exit comes alone; the new kind's pair enters.
            int oldExits = 0, newEnters = 0;
            for (const Heard& h : gHeard)
                if (h.receiver == receiver)
                {
                    oldExits += h.message.rfind(before, 0) == 0 && h.message.find("Exit") != std::string::npos ? 1 : 0;
                    newEnters += h.message.rfind(after, 0) == 0 && h.message.find("Enter") != std::string::npos ? 1 : 0;
                    if (h.message.rfind(before, 0) == 0 && h.message.find("Exit") == std::string::npos)
                        problems += std::string(" ") + receiver + " heard " + h.message + " after the switch;";
                }
            if (oldExits != 1 || newEnters != 1)
                problems += std::string(" ") + receiver + ": " + std::to_string(oldExits) + " old exits, " +
                            std::to_string(newEnters) + " new enters;";
        }
        if (!problems.empty())
        {
            ADD_FAILURE() << r.name << ":" << problems;
            ++failedRows;
        }
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        gHeard.clear();
    }
    EXPECT_EQ(failedRows, 0);
}
} // namespace contacts2dtests

namespace contacts2dtests
{
TEST_F(Contacts2D, ABodyWithTwoCollidersInATriggerLosesOnlyThePairOfTheColliderDisabledInside)
{
    // Rows: the colliders on the ball's object or on a child of it, and whether the trigger's
    // object or the ball's hears the enter that disables the collider it names (or its own).
    struct Row
    {
        const char* name;
        bool child;
        bool fromVolume;
    } rows[] = {{"same object, from the trigger", false, true},
                {"same object, from the ball", false, false},
                {"child collider, from the trigger", true, true},
                {"child collider, from the ball", true, false}};
    int failedRows = 0;
    for (const Row& r : rows)
    {
        BoxCollider2D* zone = s::Add<BoxCollider2D>(*MakeObj("Volume", Vector3f(0.0f, 0.0f, 0.0f)));
        zone->SetSize(Vector2f(4.0f, 4.0f));
        zone->SetIsTrigger(true);
        GameObject* ball = MakeObj("Ball", Vector3f(0.0f, 0.0f, 0.0f));
        s::Add<Rigidbody2D>(*ball)->SetGravityScale(0.0f);
        BoxCollider2D* first = s::Add<BoxCollider2D>(*ball);
        first->SetOffset(Vector2f(-0.6f, 0.0f));
        GameObject* holder = r.child ? MakeObj("Part", Vector3f(0.6f, 0.0f, 0.0f), &ball->GetTransform()) : ball;
        BoxCollider2D* second = s::Add<BoxCollider2D>(*holder);
        if (!r.child)
            second->SetOffset(Vector2f(0.6f, 0.0f));
        static Collider2D* disabled = nullptr;
        static bool fromVolume = false;
        disabled = nullptr;
        fromVolume = r.fromVolume;
        gOnAnyEnter = [](MessageProbe2D& p, Collider2D* other) {
            if (disabled != nullptr)
                return;
            const bool volume = p.GetGameObject().GetName() == std::string("Volume");
            if (volume != fromVolume)
                return;
            // The ball's side hears the trigger as `other`: it disables its own first collider.
            disabled = volume ? other : p.GetGameObject().QueryComponent<Collider2D>();
            if (disabled != nullptr)
                disabled->SetEnabled(false);
        };
        s::Step(6);
        gOnAnyEnter = nullptr;
        // The trigger and the body's object (it hears a child collider's pairs too): two enters
        // (one per collider pair), one exit, and the pair kept says stay after the exit.
        std::string problems;
        for (const char* receiver : {"Volume", "Ball"})
        {
            const int enters = Count(receiver, "OnTriggerEnter2D");
            const int exits = Count(receiver, "OnTriggerExit2D");
            bool stayAfterExit = false, exited = false;
            for (const Heard& h : gHeard)
                if (h.receiver == receiver)
                {
                    exited = exited || h.message == "OnTriggerExit2D";
                    stayAfterExit = stayAfterExit || (exited && h.message == "OnTriggerStay2D");
                }
            if (enters != 2 || exits != 1 || !stayAfterExit)
                problems += std::string(" ") + receiver + ": " + std::to_string(enters) + " enters, " +
                            std::to_string(exits) + " exits, " + (stayAfterExit ? "" : "no ") + "stay after the exit;";
        }
        if (disabled == nullptr)
            problems += " the action never ran;";
        if (!problems.empty())
        {
            ADD_FAILURE() << r.name << ":" << problems;
            ++failedRows;
        }
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        gHeard.clear();
    }
    EXPECT_EQ(failedRows, 0);
}
} // namespace contacts2dtests
