#include <gtest/gtest.h>

#include "engine/object/Messages.h"
#include "tests/engine/player/services/ServicesTestSupport.h"

namespace
{
// Checks the mirror invariant of every entry of a list.
void ExpectMirrored(const ObjectUserList& list)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        const UserListEntry& e = list.GetEntry(i);
        if (e.backIndex == -1)
        {
            const ObjectUserPointer* p = static_cast<const ObjectUserPointer*>(e.peer);
            EXPECT_EQ(p->GetList(), &list) << i;
            EXPECT_EQ(p->GetIndex(), int32_t(i)) << i;
        }
        else
        {
            const ObjectUserList* peer = static_cast<const ObjectUserList*>(e.peer);
            ASSERT_LT(size_t(e.backIndex), peer->size()) << i;
            EXPECT_EQ(peer->GetEntry(e.backIndex).peer, &list) << i;
            EXPECT_EQ(peer->GetEntry(e.backIndex).backIndex, int32_t(i)) << i;
        }
    }
}

size_t CountLinksTo(const ObjectUserList& list, const void* peer)
{
    size_t n = 0;
    for (size_t i = 0; i < list.size(); ++i)
        n += list.GetEntry(i).peer == peer;
    return n;
}
} // namespace

TEST(ObjectUserList, DoubleLinksStayIndependentWhenOneIsRemoved)
{
    SilentTestObject clip;
    UserListTestObject a, b;
    clip.users.Connect(a.users);
    clip.users.Connect(b.users);
    clip.users.Connect(a.users);
    ASSERT_EQ(clip.users.size(), 3u);
    ASSERT_EQ(a.users.size(), 2u);
    ExpectMirrored(clip.users);
    ExpectMirrored(a.users);

    // Remove the first clip->a link through its mirror in a: the clip's last entry moves.
    const int32_t mirror = a.users.GetEntry(0).backIndex;
    clip.users.RemoveEntry(mirror);
    a.users.RemoveEntry(0);
    EXPECT_EQ(clip.users.size(), 2u);
    EXPECT_EQ(CountLinksTo(clip.users, &a.users), 1u);
    ExpectMirrored(clip.users);
    ExpectMirrored(a.users);
    ExpectMirrored(b.users);

    // Removing the last entry moves nothing.
    const UserListEntry first = clip.users.GetEntry(0);
    b.users.RemoveEntry(clip.users.GetEntry(1).backIndex);
    clip.users.RemoveEntry(1);
    ASSERT_EQ(clip.users.size(), 1u);
    EXPECT_EQ(clip.users.GetEntry(0).peer, first.peer);
    EXPECT_EQ(clip.users.GetEntry(0).backIndex, first.backIndex);
}

TEST(ObjectUserList, ClearLeavesPeersWithoutLinksBackAndStillMirrored)
{
    SilentTestObject clip, other;
    UserListTestObject user;
    ObjectUserPointer holder(&user);
    user.users.Connect(clip.users);
    user.users.Connect(other.users);
    clip.users.ConnectPointer(holder);
    user.users.Connect(clip.users);
    other.users.Connect(clip.users);

    clip.users.Clear();
    EXPECT_EQ(clip.users.size(), 0u);
    EXPECT_EQ(CountLinksTo(user.users, &clip.users), 0u);
    EXPECT_EQ(CountLinksTo(other.users, &clip.users), 0u);
    EXPECT_EQ(holder.GetList(), nullptr);
    EXPECT_EQ(holder.GetIndex(), -1);
    ASSERT_EQ(user.users.size(), 1u);
    ExpectMirrored(user.users);
    ExpectMirrored(other.users);
}

TEST(ObjectUserList, PointersMoveBetweenListsAndFollowMovedEntries)
{
    SilentTestObject a, b;
    UserListTestObject u1, u2;
    ObjectUserPointer p1(&u1), p2(&u2);
    a.users.ConnectPointer(p1);
    a.users.ConnectPointer(p2);
    p1.Disconnect(); // p2's entry moves into slot 0
    EXPECT_EQ(p2.GetIndex(), 0);
    ExpectMirrored(a.users);

    b.users.ConnectPointer(p2); // leaves a first
    EXPECT_EQ(a.users.size(), 0u);
    EXPECT_EQ(p2.GetList(), &b.users);
    ExpectMirrored(b.users);
    p2.Disconnect();
    p2.Disconnect(); // unlinked: nothing happens
    EXPECT_EQ(b.users.size(), 0u);
}

TEST(ObjectUserList, ListLinkedToItselfClearsCleanly)
{
    UserListTestObject a;
    SilentTestObject b;
    a.users.Connect(b.users);
    a.users.Connect(a.users);
    ASSERT_EQ(a.users.size(), 3u);
    ExpectMirrored(a.users);
    a.users.Clear();
    EXPECT_EQ(a.users.size(), 0u);
    EXPECT_EQ(b.users.size(), 0u);
}

TEST(ObjectUserList, DestroyingAnOwnerUnlinksItFromEveryPeer)
{
    SilentTestObject clip;
    UserListTestObject keep;
    ObjectUserPointer holder(&keep);
    {
        UserListTestObject gone;
        ObjectUserPointer goneHolder(&gone);
        clip.users.Connect(gone.users);
        clip.users.Connect(keep.users);
        gone.users.ConnectPointer(holder);
        clip.users.ConnectPointer(goneHolder);
    }
    EXPECT_EQ(holder.GetList(), nullptr);
    ASSERT_EQ(clip.users.size(), 1u);
    EXPECT_EQ(clip.users.GetEntry(0).peer, &keep.users);
    ExpectMirrored(clip.users);
    ExpectMirrored(keep.users);
}

TEST(ObjectUserList, SendMessageReachesHandlingOwnersLastEntryFirst)
{
    SilentTestObject clip, silentPeer;
    UserListTestObject a, b;
    ObjectUserPointer holder(&b);
    clip.users.Connect(a.users);
    clip.users.Connect(silentPeer.users); // its class does not handle the message
    clip.users.ConnectPointer(holder);

    std::vector<UserListTestObject*> order;
    static std::vector<UserListTestObject*>* s_Order;
    s_Order = &order;
    a.onMessage = b.onMessage = [](UserListTestObject* self) { s_Order->push_back(self); };
    clip.users.SendMessage(Messages::kOnDidModifyMotion);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], &b);
    EXPECT_EQ(order[1], &a);
    EXPECT_EQ(a.received, std::vector<int>{Messages::kOnDidModifyMotion.messageID});
    // The clip's own list sends only to peers; a silent receiver is skipped without harm.
    clip.users.SendMessage(Messages::kOnApplicationQuit); // handled by nobody
    EXPECT_EQ(a.received.size(), 1u);
}

TEST(ObjectUserList, ReceiverClearingListsDuringSendIsSafe)
{
    SilentTestObject clip;
    UserListTestObject users[4];
    for (UserListTestObject& u : users)
        clip.users.Connect(u.users);
    // The last user (reached first) clears the clip's list: nobody else is visited.
    static SilentTestObject* s_Clip;
    s_Clip = &clip;
    users[3].onMessage = [](UserListTestObject*) { s_Clip->users.Clear(); };
    clip.users.SendMessage(Messages::kOnDidDeleteMotion);
    EXPECT_EQ(users[3].received.size(), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(users[i].received.empty()) << i;

    // A receiver that clears its own list removes only its entry: the others still get it.
    for (UserListTestObject& u : users)
    {
        u.onMessage = nullptr;
        u.received.clear();
        clip.users.Connect(u.users);
    }
    users[2].onMessage = [](UserListTestObject* self) { self->users.Clear(); };
    clip.users.SendMessage(Messages::kOnDidDeleteMotion);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(users[i].received.size(), 1u) << i;
    EXPECT_EQ(clip.users.size(), 3u);
    ExpectMirrored(clip.users);
}

TEST(ObjectUserList, ReserveGrowsCapacityOnly)
{
    UserListTestObject a;
    SilentTestObject b;
    a.users.Reserve(8);
    for (int i = 0; i < 9; ++i)
        a.users.Connect(b.users);
    ExpectMirrored(a.users);
    ExpectMirrored(b.users);
    a.users.Reserve(2);
    EXPECT_EQ(a.users.size(), 9u);
}

TEST(ObjectUserList, ReferenceSetReplacesItsLinkAndTheTrackerUnregistersEveryEntry)
{
    SilentTestObject avatar, other;
    UserListTestObject animator;
    ObjectUserListReference reference(&animator);
    reference.Set(avatar.users);
    reference.Set(avatar.users); // the same list again: still one entry
    EXPECT_EQ(avatar.users.size(), 1u);
    reference.Set(other.users); // replaces the earlier link
    EXPECT_TRUE(avatar.users.empty());
    EXPECT_EQ(CountLinksTo(other.users, &reference), 1u);
    reference.Clear();
    EXPECT_FALSE(reference.IsSet());
    EXPECT_TRUE(other.users.empty());

    // A tracker of three objects: one goes first and unlinks itself; clearing unregisters the
    // rest from their objects, so their slots are free for a new link.
    SilentTestObject director;
    ObjectTracker& tracker = director.users;
    UserListTestObject a, b, c;
    ObjectUserListReference ra(&a), rb(&b);
    {
        ObjectUserListReference rc(&c);
        ra.Set(tracker);
        rb.Set(tracker);
        rc.Set(tracker);
        EXPECT_EQ(tracker.size(), 3u);
    }
    EXPECT_EQ(tracker.size(), 2u);
    ExpectMirrored(tracker);
    tracker.Clear();
    EXPECT_TRUE(tracker.empty());
    EXPECT_FALSE(ra.IsSet());
    EXPECT_FALSE(rb.IsSet());
    ra.Clear(); // already unlinked: nothing happens
    rb.Set(tracker);
    EXPECT_EQ(tracker.size(), 1u);
    ExpectMirrored(tracker);
}
