#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsContacts.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicscontactstests
{
namespace s = physicstestsupport;

// A component hearing the physics messages (borrowing the mesh renderer's class record, which
// this program does not implement): it records each message with its receiver and argument.
class MessageProbe : public Component
{
public:
    explicit MessageProbe(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshRenderer; }
    static const Type* GetTypeStatic() { return &TypeStorage::MeshRenderer; }
    // Collision reports are asked of the kit only for objects whose mask says they listen.
    uint32_t GetSupportedMessages() override
    {
        return PhysicsMessageMaskBit(Messages::kOnCollisionEnter) | PhysicsMessageMaskBit(Messages::kOnCollisionStay) |
               PhysicsMessageMaskBit(Messages::kOnCollisionExit) | PhysicsMessageMaskBit(Messages::kOnTriggerStay);
    }
};

struct Heard
{
    std::string receiver;
    std::string message;
    std::string argument; // the other collider's object for triggers, the other side's for collisions
    CollisionSideView view;
    size_t points = 0;
    Vector3f firstNormal;
};
std::vector<Heard> gHeard;
// Optional action run from "OnCollisionEnter" (destroying immediately, for the refusal test).
void (*gOnEnter)(MessageProbe& probe) = nullptr;
// Optional action run from "OnTriggerEnter" and "OnCollisionEnter", given the other side's collider.
void (*gOnAnyEnter)(MessageProbe& probe, Collider* other) = nullptr;

Object* ProduceProbe(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) MessageProbe(label);
}

std::string NameOf(const Component* c)
{
    return c != nullptr && c->GetGameObjectPtr() != nullptr ? std::string(c->GetGameObject().GetName()) : "null";
}

void OnMessage(void* receiver, int messageID, MessageData& data)
{
    MessageProbe* probe = static_cast<MessageProbe*>(static_cast<Object*>(receiver));
    Heard h;
    h.receiver = probe->GetGameObject().GetName();
    h.message = GetMessageHandler().GetMessageForID(messageID)->messageName;
    if (data.type == &TypeStorage::Collider)
        h.argument = NameOf(data.GetPointer<Collider>());
    else if (data.type == &TypeStorage::Collision)
    {
        const CollisionRecord& r = *data.GetPointer<CollisionRecord>();
        h.view = ViewCollisionForSide(r, r.receiverSide);
        h.argument = NameOf(h.view.collider);
        h.points = r.points.size();
        if (!r.points.empty())
            h.firstNormal = r.points[0].normal * h.view.normalSign;
        if (h.message == "OnCollisionEnter" && gOnEnter != nullptr)
            gOnEnter(*probe);
    }
    gHeard.push_back(h);
    if (gOnAnyEnter != nullptr && (h.message == "OnTriggerEnter" || h.message == "OnCollisionEnter"))
    {
        Collider* other = data.type == &TypeStorage::Collider ? data.GetPointer<Collider>() : h.view.collider;
        gOnAnyEnter(*probe, other);
    }
}

int Count(const std::string& receiver, const std::string& message)
{
    int n = 0;
    for (const Heard& h : gHeard)
        n += h.receiver == receiver && h.message == message ? 1 : 0;
    return n;
}

class PhysicsContactsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TypeStorage::MeshRenderer.factory = ProduceProbe;
        const MessageIdentifier* messages[] = {&Messages::kOnTriggerEnter,   &Messages::kOnTriggerStay,
                                               &Messages::kOnTriggerExit,    &Messages::kOnCollisionEnter,
                                               &Messages::kOnCollisionStay,  &Messages::kOnCollisionExit};
        for (const MessageIdentifier* m : messages)
            GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshRenderer, *m, OnMessage, m->parameterType);
        GetMessageHandler().ResolveCallbacks();
    }
    void SetUp() override
    {
        s::ClearLogged();
        gHeard.clear();
        gOnEnter = nullptr;
        gOnAnyEnter = nullptr;
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        gHeard.clear();
    }
    GameObject* MakeObj(const char* name, const Vector3f& at, bool probe, Transform* parent = nullptr)
    {
        GameObject* go = s::MakeObject(name, at, parent);
        if (probe)
            s::Add<MessageProbe>(*go);
        if (parent == nullptr)
            made.push_back(go);
        return go;
    }
    // A static floor whose top face lies at y = 0.
    GameObject* Floor(bool probe = true)
    {
        GameObject* floor = MakeObj("Floor", Vector3f(0.0f, -0.5f, 0.0f), probe);
        s::Add<BoxCollider>(*floor)->SetSize(Vector3f(20.0f, 1.0f, 20.0f));
        return floor;
    }
    Rigidbody* Body(const char* name, const Vector3f& at, bool probe = true)
    {
        GameObject* go = MakeObj(name, at, probe);
        s::Add<BoxCollider>(*go);
        return s::Add<Rigidbody>(*go);
    }
    std::vector<GameObject*> made;
};

TEST_F(PhysicsContactsTest, ABodyLandingOnAFloorHearsEnterThenStayThenExitOnBothSides)
{
    Floor();
    Rigidbody* body = Body("Box", Vector3f(0.0f, 0.52f, 0.0f));
    for (int i = 0; i < 10 && Count("Box", "OnCollisionEnter") == 0; ++i)
        s::Step(1);
    // The requested kit flags sit in bits 8 and up of word 0, shifted once.
    EXPECT_EQ(body->GetGameObject().QueryComponent<BoxCollider>()->GetShape()->getSimulationFilterData().word0 & ~0xFFu,
              0x21C00u);
    ASSERT_EQ(Count("Box", "OnCollisionEnter"), 1);
    EXPECT_EQ(Count("Floor", "OnCollisionEnter"), 1);
    // Each side is told about the other: the floor hears the body, the body hears no body.
    for (const Heard& h : gHeard)
    {
        if (h.message != "OnCollisionEnter")
            continue;
        if (h.receiver == "Floor")
        {
            EXPECT_EQ(h.argument, "Box");
            EXPECT_EQ(h.view.rigidbody, body);
        }
        else
        {
            EXPECT_EQ(h.argument, "Floor");
            EXPECT_EQ(h.view.rigidbody, nullptr);
            // The normal the body is told points from the floor towards it... or away; it is
            // the opposite of what the floor is told.
        }
        EXPECT_GT(h.points, 0u);
    }
    // The two sides' relative velocities are opposite: the other's velocity minus the receiver's.
    Vector3f floorSees, boxSees;
    for (const Heard& h : gHeard)
        if (h.message == "OnCollisionEnter")
            (h.receiver == "Floor" ? floorSees : boxSees) = h.view.relativeVelocity;
    EXPECT_NEAR(floorSees.y, -boxSees.y, 1e-5f);
    // The floor is told the body's velocity of the step that reported the contact.
    EXPECT_NEAR(floorSees.y, body->GetVelocity().y, 1e-5f);

    gHeard.clear();
    s::Step(3);
    EXPECT_GE(Count("Box", "OnCollisionStay"), 1);
    EXPECT_EQ(Count("Box", "OnCollisionEnter"), 0);

    gHeard.clear();
    body->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 5.0f, 0.0f));
    s::Step(1);
    EXPECT_EQ(Count("Box", "OnCollisionExit"), 1);
    EXPECT_EQ(Count("Floor", "OnCollisionExit"), 1);
}

// Many touching pairs at once (the kit's pair lists grow and are re-indexed): each body hears
// one enter, pairs that go on touching are never entered again, and removing some bodies
// leaves the others' pairs known.
TEST_F(PhysicsContactsTest, ManyBodiesEnterOnceAndKeepTheirPairsWhenOthersAreRemoved)
{
    Floor();
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 100; ++i)
        bodies.push_back(Body("Box", Vector3f(float(i % 10) * 1.5f - 7.0f, 0.52f, float(i / 10) * 1.5f - 7.0f)));
    for (int i = 0; i < 10 && Count("Box", "OnCollisionEnter") < 100; ++i)
        s::Step(1);
    EXPECT_EQ(Count("Box", "OnCollisionEnter"), 100);
    EXPECT_EQ(Count("Floor", "OnCollisionEnter"), 100);
    gHeard.clear();
    s::Step(3);
    EXPECT_EQ(Count("Box", "OnCollisionEnter"), 0);
    EXPECT_EQ(Count("Box", "OnCollisionExit"), 0);
    for (size_t i = 0; i < bodies.size(); i += 3)
    {
        GameObject* go = &bodies[i]->GetGameObject();
        made.erase(std::find(made.begin(), made.end(), go));
        s::Destroy(go);
    }
    gHeard.clear();
    s::Step(3);
    EXPECT_EQ(Count("Box", "OnCollisionEnter"), 0);
    EXPECT_EQ(Count("Floor", "OnCollisionEnter"), 0);
    EXPECT_EQ(Count("Box", "OnCollisionExit"), 0);
    // A remaining body lifted off the floor is the one pair lost.
    bodies[1]->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 5.0f, 0.0f));
    gHeard.clear();
    s::Step(1);
    EXPECT_EQ(Count("Box", "OnCollisionExit"), 1);
    EXPECT_EQ(Count("Floor", "OnCollisionExit"), 1);
}

TEST_F(PhysicsContactsTest, CollisionNormalsOfTheTwoSidesAreOpposite)
{
    Floor();
    Body("Box", Vector3f(0.0f, 0.52f, 0.0f));
    for (int i = 0; i < 10 && Count("Box", "OnCollisionEnter") == 0; ++i)
        s::Step(1);
    Vector3f floorNormal, boxNormal;
    for (const Heard& h : gHeard)
        if (h.message == "OnCollisionEnter")
            (h.receiver == "Floor" ? floorNormal : boxNormal) = h.firstNormal;
    EXPECT_NEAR(floorNormal.y, -boxNormal.y, 1e-5f);
    EXPECT_NEAR(std::abs(boxNormal.y), 1.0f, 1e-3f);
}

TEST_F(PhysicsContactsTest, ACompoundChildsCollisionsGoToTheBodysObject)
{
    Floor();
    GameObject* root = MakeObj("Root", Vector3f(0.0f, 1.52f, 0.0f), true);
    Rigidbody* body = s::Add<Rigidbody>(*root);
    (void)body;
    GameObject* child = MakeObj("Child", Vector3f(0.0f, 0.52f, 0.0f), true, &root->GetTransform());
    s::Add<BoxCollider>(*child);
    for (int i = 0; i < 20 && Count("Root", "OnCollisionEnter") == 0; ++i)
        s::Step(1);
    EXPECT_EQ(Count("Root", "OnCollisionEnter"), 1);
    EXPECT_EQ(Count("Child", "OnCollisionEnter"), 0);
}

TEST_F(PhysicsContactsTest, TriggerEnterAndStayComeInTheSameStepOnlyWhenSomeoneHandlesStay)
{
    // A static trigger volume the body falls through; the body's object handles every message.
    GameObject* volume = MakeObj("Volume", Vector3f(0.0f, 0.0f, 0.0f), true);
    s::Add<BoxCollider>(*volume)->SetIsTrigger(true);
    Rigidbody* body = Body("Ball", Vector3f(0.0f, 0.0f, 0.0f));
    (void)body;
    s::Step(1);
    ASSERT_EQ(Count("Ball", "OnTriggerEnter"), 1);
    EXPECT_EQ(Count("Volume", "OnTriggerEnter"), 1);
    EXPECT_EQ(Count("Ball", "OnTriggerStay"), 1) << "the pair entered this step also stays";
    // Order within the step: enter before stay.
    size_t enter = 0, stay = 0;
    for (size_t i = 0; i < gHeard.size(); ++i)
    {
        if (gHeard[i].receiver == "Ball" && gHeard[i].message == "OnTriggerEnter")
            enter = i;
        if (gHeard[i].receiver == "Ball" && gHeard[i].message == "OnTriggerStay")
            stay = i;
    }
    EXPECT_LT(enter, stay);
    for (const Heard& h : gHeard)
        EXPECT_EQ(h.argument, h.receiver == "Ball" ? "Volume" : "Ball") << h.receiver << " " << h.message;

    // Falling out of the volume ends the pair.
    gHeard.clear();
    for (int i = 0; i < 100 && Count("Ball", "OnTriggerExit") == 0; ++i)
        s::Step(1);
    EXPECT_EQ(Count("Ball", "OnTriggerExit"), 1);
    EXPECT_EQ(GetPhysicsManager().GetContacts().ListeningTable().Size(), 0u);
}

TEST_F(PhysicsContactsTest, WithoutAStayHandlerNoStayMessagesAreSent)
{
    GameObject* volume = MakeObj("Volume", Vector3f(0.0f, 0.0f, 0.0f), false);
    s::Add<BoxCollider>(*volume)->SetIsTrigger(true);
    Body("Quiet", Vector3f(0.0f, 0.0f, 0.0f), false);
    s::Step(3);
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(GetPhysicsManager().GetContacts().ListeningTable().Size(), 0u);
    EXPECT_EQ(GetPhysicsManager().GetContacts().OtherTable().Size(), 1u);
}

TEST_F(PhysicsContactsTest, DisablingAColliderInsideATriggerSendsNoExit)
{
    GameObject* volume = MakeObj("Volume", Vector3f(0.0f, 0.0f, 0.0f), true);
    s::Add<BoxCollider>(*volume)->SetIsTrigger(true);
    GameObject* still = MakeObj("Still", Vector3f(0.0f, 0.0f, 0.0f), true);
    BoxCollider* collider = s::Add<BoxCollider>(*still);
    Rigidbody* body = s::Add<Rigidbody>(*still);
    body->SetUseGravity(false);
    s::Step(1);
    ASSERT_EQ(Count("Still", "OnTriggerEnter"), 1);
    gHeard.clear();
    collider->SetEnabled(false);
    s::Step(3);
    EXPECT_EQ(Count("Still", "OnTriggerExit"), 0);
    EXPECT_EQ(Count("Volume", "OnTriggerExit"), 0);
    EXPECT_EQ(Count("Still", "OnTriggerStay"), 0);
}

TEST_F(PhysicsContactsTest, DestroyingImmediatelyFromACollisionMessageIsRefused)
{
    Floor(false);
    Rigidbody* body = Body("Doomed", Vector3f(0.0f, 0.52f, 0.0f));
    gOnEnter = [](MessageProbe& probe) { DestroyObjectImmediate(&probe); };
    for (int i = 0; i < 10 && Count("Doomed", "OnCollisionEnter") == 0; ++i)
        s::Step(1);
    ASSERT_EQ(Count("Doomed", "OnCollisionEnter"), 1);
    EXPECT_NE(body->GetGameObject().QueryComponentByType(&TypeStorage::MeshRenderer), nullptr);
    int refusals = 0;
    for (const s::LoggedMessage& m : s::Logged())
        refusals += m.text.find("Destroying components immediately is not permitted") == 0 ? 1 : 0;
    EXPECT_EQ(refusals, 1);
}

TEST(PhysicsContactTables, ForgettingMarksPairsAndTheEraseRemovesThemAtTheEndOfTheStep)
{
    TriggerPairTable table;
    int a = 0, b = 0, c = 0;
    const physx::PxShape* sa = reinterpret_cast<const physx::PxShape*>(&a);
    const physx::PxShape* sb = reinterpret_cast<const physx::PxShape*>(&b);
    const physx::PxShape* sc = reinterpret_cast<const physx::PxShape*>(&c);
    table.Set({sa, sb}, TriggerPairTable::Entry{});
    table.Set({sa, sc}, TriggerPairTable::Entry{});
    TriggerPairTable::Entry taken;
    EXPECT_TRUE(table.TakeAndMark({sa, sb}, &taken));
    // A marked entry counts as absent: a second take finds nothing.
    EXPECT_FALSE(table.TakeAndMark({sa, sb}, &taken));
    EXPECT_FALSE(table.TakeAndMark({sb, sa}, &taken));
    EXPECT_EQ(table.CountUnmarked(), 1u);
    EXPECT_EQ(table.Size(), 2u);
    // Re-entered before the erase: the entry is reset and survives it.
    table.Set({sa, sb}, TriggerPairTable::Entry{});
    table.EraseMarked();
    EXPECT_EQ(table.Size(), 2u);
    table.TakeAndMark({sa, sc}, nullptr);
    table.EraseMarked();
    EXPECT_EQ(table.Size(), 1u);
}
} // namespace physicscontactstests

namespace physicscontactstests
{
// What a receiver does from inside its enter message, and what the pair's messages must then be:
// enter once, stay only while the pair lasts, at most one exit and nothing after it.
struct EnterAction
{
    const char* name;
    void (*act)(MessageProbe& probe, Collider* other);
    int exits; // -1: zero or one
    int enters = 1; // a collider disabled and enabled again is a new pair to the kit: a new enter
};

// The problems of one receiver's message sequence against the model, empty when it holds.
// `family` is "OnTrigger" or "OnCollision"; a want of -1 admits zero or one.
std::string SequenceProblems(const std::string& receiver, const std::string& family, int wantEnters, int wantExits)
{
    int enters = 0, exits = 0;
    bool ended = false;
    std::string problems;
    for (const Heard& h : gHeard)
    {
        if (h.receiver != receiver || h.message.rfind(family, 0) != 0)
            continue;
        const bool isExit = h.message.find("Exit") != std::string::npos;
        if (ended)
            problems += " " + h.message + " after exit;";
        if (h.message.find("Enter") != std::string::npos)
            ++enters;
        if (isExit)
        {
            ++exits;
            ended = true;
        }
    }
    if ((wantEnters >= 0 && enters != wantEnters) || (wantEnters < 0 && enters > 1) || exits > enters)
        problems += " " + std::to_string(enters) + " enters;";
    if ((wantExits >= 0 && exits != wantExits) || exits > 1)
        problems += " " + std::to_string(exits) + " exits;";
    return problems;
}

const EnterAction kEnterActions[] = {
    {"nothing", [](MessageProbe&, Collider*) {}, 0},
    {"disable own collider", [](MessageProbe& p, Collider*) { p.GetGameObject().QueryComponent<Collider>()->SetEnabled(false); }, 0},
    {"disable other collider", [](MessageProbe&, Collider* o) { if (o) o->SetEnabled(false); }, 0},
    {"deactivate self", [](MessageProbe& p, Collider*) { p.GetGameObject().SetActive(false); }, 0},
    {"deactivate other", [](MessageProbe&, Collider* o) { if (o) o->GetGameObject().SetActive(false); }, 0},
    {"kinematic self", [](MessageProbe& p, Collider*) { if (Rigidbody* b = p.GetGameObject().QueryComponent<Rigidbody>()) b->SetIsKinematic(true); }, -1},
    {"move self far out", [](MessageProbe& p, Collider*) { p.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 50.0f, 0.0f)); }, 1},
    {"layer that ignores", [](MessageProbe& p, Collider*) {
         GetPhysicsManager().IgnoreLayerCollision(9, 0, true);
         p.GetGameObject().SetLayer(9); }, -1},
    {"own trigger flag switched", [](MessageProbe& p, Collider*) {
         Collider* c = p.GetGameObject().QueryComponent<Collider>();
         c->SetIsTrigger(!c->GetIsTrigger()); }, -1},
    {"disable and enable own collider", [](MessageProbe& p, Collider*) {
         Collider* c = p.GetGameObject().QueryComponent<Collider>();
         c->SetEnabled(false);
         c->SetEnabled(true); }, 0, 2},
};

TEST_F(PhysicsContactsTest, ActionsFromInsideEnterKeepEachPairsMessagesInOrder)
{
    int failedRows = 0;
    for (int kind = 0; kind < 2; ++kind)
        for (const EnterAction& a : kEnterActions)
        {
            const std::string row = std::string(kind == 0 ? "trigger: " : "collision: ") + a.name;
            GameObject* still;
            if (kind == 0)
            {
                GameObject* volume = MakeObj("Volume", Vector3f(0.0f, 0.0f, 0.0f), true);
                s::Add<BoxCollider>(*volume)->SetIsTrigger(true);
                still = MakeObj("Ball", Vector3f(0.0f, 0.0f, 0.0f), true);
                s::Add<BoxCollider>(*still);
                s::Add<Rigidbody>(*still)->SetUseGravity(false);
            }
            else
            {
                Floor(true);
                still = Body("Ball", Vector3f(0.0f, 0.52f, 0.0f))->GetGameObjectPtr();
            }
            gOnAnyEnter = nullptr;
            // The action runs once, from the first enter the body's object hears.
            static const EnterAction* current = nullptr;
            current = &a;
            gOnAnyEnter = [](MessageProbe& p, Collider* o) {
                if (current != nullptr && p.GetGameObject().GetName() == std::string("Ball"))
                {
                    const EnterAction* run = current;
                    current = nullptr;
                    run->act(p, o);
                }
            };
            s::Step(20);
            gOnAnyEnter = nullptr;
            const char* family = kind == 0 ? "OnTrigger" : "OnCollision";
            const char* otherFamily = kind == 0 ? "OnCollision" : "OnTrigger";
            std::string problems = SequenceProblems("Ball", family, a.enters, a.exits);
            problems += SequenceProblems("Ball", otherFamily, -1, -1);
            if (!problems.empty())
            {
                ADD_FAILURE() << row << ":" << problems;
                ++failedRows;
            }
            GetPhysicsManager().IgnoreLayerCollision(9, 0, false);
            for (GameObject* go : made)
                s::Destroy(go);
            made.clear();
            s::Step(1);
            gHeard.clear();
        }
    EXPECT_EQ(failedRows, 0);
}
} // namespace physicscontactstests

namespace physicscontactstests
{
// The pair model over a run: for each (receiver, other) an enter begins the pair, stays come
// only inside it, an exit ends it; the counts of pairs begun and ended.
struct PairTally
{
    int enters = 0, exits = 0, stays = 0;
    bool inside = false;
    std::string problems;
};

TEST_F(PhysicsContactsTest, ABodyCrossingNestedTriggersEntersAndLeavesEachOnce)
{
    // Rows: the crossing body's speed (units per second) and whether the triggers carry
    // kinematic bodies of their own.
    struct Row
    {
        float speed;
        bool triggerBodies;
    } rows[] = {{5.0f, false}, {5.0f, true}, {40.0f, false}, {40.0f, true}};
    for (const Row& r : rows)
    {
        const char* names[] = {"Outer", "Inner"};
        const float sizes[] = {6.0f, 2.0f};
        for (int t = 0; t < 2; ++t)
        {
            GameObject* volume = MakeObj(names[t], Vector3f(0.0f, 0.0f, 0.0f), true);
            s::Add<BoxCollider>(*volume)->SetSize(Vector3f(sizes[t], sizes[t], sizes[t]));
            volume->QueryComponent<BoxCollider>()->SetIsTrigger(true);
            if (r.triggerBodies)
                s::Add<Rigidbody>(*volume)->SetIsKinematic(true);
        }
        Rigidbody* ball = Body("Ball", Vector3f(-6.0f, 0.0f, 0.0f));
        ball->SetUseGravity(false);
        ball->SetVelocity(Vector3f(r.speed, 0.0f, 0.0f));
        s::Step(int(12.0f / r.speed / 0.02f) + 5);
        std::map<std::string, PairTally> pairs;
        for (const Heard& h : gHeard)
        {
            PairTally& p = pairs[h.receiver + "<-" + h.argument];
            const bool enter = h.message == "OnTriggerEnter";
            if (enter == p.inside)
                p.problems += " " + h.message + (p.inside ? " inside;" : " outside;");
            p.enters += enter ? 1 : 0;
            p.stays += h.message == "OnTriggerStay" ? 1 : 0;
            p.inside = enter || p.inside;
            if (h.message == "OnTriggerExit")
            {
                ++p.exits;
                p.inside = false;
            }
        }
        const std::string row = "speed " + std::to_string(r.speed) + (r.triggerBodies ? " with bodies" : "");
        for (const char* pair : {"Ball<-Outer", "Ball<-Inner", "Outer<-Ball", "Inner<-Ball"})
        {
            const PairTally& p = pairs[pair];
            EXPECT_EQ(p.enters, 1) << row << " " << pair;
            EXPECT_EQ(p.exits, 1) << row << " " << pair;
            EXPECT_EQ(p.problems, "") << row << " " << pair;
        }
        // Stays per fixed step while inside: the outer box is crossed in about 7.4 / speed seconds.
        const int outerSteps = int((6.0f + 1.0f) / r.speed / 0.02f);
        EXPECT_NEAR(pairs["Ball<-Outer"].stays, outerSteps, 3) << row;
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        gHeard.clear();
    }
}
} // namespace physicscontactstests

namespace physicscontactstests
{
// The 3D module's rule for a pair one of whose colliders is switched off while touching (trigger
// overlap or resting contact): the pair ends without an exit to either side, now or later; the
// side still alive hears no more stays of it; nothing reaches a destroyed side; a collider
// switched off and on again before the step is a new pair (one enter, no exit). The 2D module
// differs by its "callbacks on disable" setting; this one has none (kept: see the contacts walk).
TEST_F(PhysicsContactsTest, AColliderSwitchedOffWhileTouchingEndsItsPairWithoutAnExit)
{
    enum Action
    {
        kDisableCollider,
        kDeactivateObject,
        kDestroyCollider,
        kDestroyObject,
        kDisableAndEnable,
        kDeactivateAndActivate,
        kDisableBoth,
    };
    const char* actionNames[] = {"disable the collider", "deactivate the object", "destroy the collider",
                                 "destroy the object", "disable and enable again", "deactivate and activate again",
                                 "disable both colliders"};
    for (bool trigger : {true, false})
        for (int action = kDisableCollider; action <= kDisableBoth; ++action)
            for (bool bodySide : {true, false})
            {
                if (action == kDisableBoth && !bodySide)
                    continue;
                SCOPED_TRACE(testing::Message() << (trigger ? "trigger, " : "collision, ") << actionNames[action]
                                                << (bodySide ? ", the body's side" : ", the other side"));
                // The body: "Still" floating inside a static trigger "Volume", or "Box" resting on
                // the static "Floor".
                GameObject* other = nullptr;
                Rigidbody* body = nullptr;
                if (trigger)
                {
                    other = MakeObj("Volume", Vector3f(0.0f, 0.0f, 0.0f), true);
                    s::Add<BoxCollider>(*other)->SetIsTrigger(true);
                    body = Body("Still", Vector3f(0.0f, 0.0f, 0.0f));
                    body->SetUseGravity(false);
                }
                else
                {
                    other = Floor();
                    body = Body("Box", Vector3f(0.0f, 0.5f, 0.0f));
                }
                const std::string bodyName = body->GetGameObject().GetName();
                const std::string otherName = other->GetName();
                const std::string enter = trigger ? "OnTriggerEnter" : "OnCollisionEnter";
                const std::string stay = trigger ? "OnTriggerStay" : "OnCollisionStay";
                const std::string exit = trigger ? "OnTriggerExit" : "OnCollisionExit";
                for (int i = 0; i < 10 && Count(bodyName, enter) == 0; ++i)
                    s::Step(1);
                s::Step(2);
                ASSERT_EQ(1, Count(bodyName, enter));
                ASSERT_EQ(1, Count(otherName, enter));
                ASSERT_GE(Count(otherName, stay), 1);
                gHeard.clear();
                GameObject* acted = bodySide ? &body->GetGameObject() : other;
                BoxCollider* collider = acted->QueryComponent<BoxCollider>();
                const bool destroyed = action == kDestroyObject;
                switch (action)
                {
                case kDisableCollider: collider->SetEnabled(false); break;
                case kDeactivateObject: acted->SetActive(false); break;
                case kDestroyCollider: DestroyObjectImmediate(collider); break;
                case kDestroyObject:
                    made.erase(std::find(made.begin(), made.end(), acted));
                    s::Destroy(acted);
                    break;
                case kDisableAndEnable:
                    collider->SetEnabled(false);
                    collider->SetEnabled(true);
                    break;
                case kDeactivateAndActivate:
                    acted->SetActive(false);
                    acted->SetActive(true);
                    break;
                case kDisableBoth:
                    collider->SetEnabled(false);
                    other->QueryComponent<BoxCollider>()->SetEnabled(false);
                    break;
                }
                s::Step(3);
                const bool again = action == kDisableAndEnable || action == kDeactivateAndActivate;
                for (const std::string& side : {bodyName, otherName})
                {
                    EXPECT_EQ(0, Count(side, exit)) << side;
                    EXPECT_EQ(again ? 1 : 0, Count(side, enter)) << side;
                    if (!again)
                    {
                        EXPECT_EQ(0, Count(side, stay)) << side;
                    }
                }
                if (destroyed)
                {
                    for (const Heard& h : gHeard)
                        EXPECT_NE(bodySide ? bodyName : otherName, h.receiver) << h.message;
                }
                for (GameObject* go : made)
                    s::Destroy(go);
                made.clear();
                s::Step(1);
                gHeard.clear();
            }
}
} // namespace physicscontactstests
