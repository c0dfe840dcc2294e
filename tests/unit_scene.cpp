// The scene graph without a display: node creation and bits, cloning,
// setters, the pre-order searches, the scene's material list and its
// lookups, the world queries, transforms and the fatal create paths.
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "scenekeep.h"
#include "testsupport.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-texture.h"
#include "vorn/vorn-vectorfunctions.h"

// Makes a node with the given child capacity and names it through Node_SetTransform, with zero
// position and rotation.
static Node* node(const char* name, uint8_t capacity = 2)
{
    Node* n = keep(Node_Create(capacity));
    Node_SetTransform(n, name, Vector3New(0, 0, 0), Vector3New(0, 0, 0));
    return n;
}

// Appends the child straight into the parent's child array, with no scene involved.
static void add(Node* parent, Node* child)
{
    DynamicArray_AddPtrNode(parent->children, child);
}

// Checks each component to within 1e-5, so small float error in rotations passes.
static void expectVector(Vector3 v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// root
//   a
//     a1
//     a2
//   b
//     b1 (named "a2" too)
struct Tree
{
    // Each member points at the node of the same name in the drawing above. b1 is there to check
    // that searches take the first match in pre-order.
    Node *root, *a, *a1, *a2, *b, *b1;
};

// Builds the tree shown above. Pre-order runs root, a, a1, a2, b, b1, and the index and name
// searches below depend on that order.
static Tree makeTree()
{
    Tree t;
    t.root = node("root");
    t.a = node("a");
    t.a1 = node("a1");
    t.a2 = node("a2");
    t.b = node("b");
    t.b1 = node("a2");
    add(t.root, t.a);
    add(t.a, t.a1);
    add(t.a, t.a2);
    add(t.root, t.b);
    add(t.b, t.b1);
    return t;
}

TEST(Node, CreateGivesAnEmptyNodeWithAllBitsSet)
{
    Node* n = keep(Node_Create(3));
    // 31 is five flag bits (1, 2, 4, 8, 16), all set on a new node.
    EXPECT_EQ(n->flags, 31u);
    EXPECT_EQ(n->mesh, nullptr);
    EXPECT_EQ(n->material, nullptr);
    EXPECT_EQ(n->light, nullptr);
    EXPECT_EQ(Zstr_Length(&n->name), 0u);
    // The array takes the capacity given to Node_Create, and a node starts with no children.
    EXPECT_EQ(n->children->capacity, 3u);
    EXPECT_EQ(DynamicArray_CountNode(n->children), 0u);
    ASSERT_NE(n->transform, nullptr);
    expectVector(n->transform->position, 0, 0, 0);
    expectVector(n->transform->rotation, 0, 0, 0);
    // A new transform has zero position and rotation and a scale of one.
    expectVector(n->transform->scale, 1, 1, 1);
}

TEST(Node, EmptyChildListsAreFatalWithTheirModulePaths)
{
    struct Case
    {
        // Each create runs through RunInChild, so the abort shows up as the result's signal and
        // does not end the test run.
        void (*create)();
        const char* path;
        const char* message;
    } cases[] = {
        {[] { Node_Create(0); },
         "source/cross/vorn-node.cpp:", "Cannot create empty DynamicArray for Node\n"},
        {[] { DynamicArray_CreateMesh(0); },
         "source/cross/vorn-scene.cpp:", "Cannot create empty DynamicArray for Mesh\n"},
        {[] { DynamicArray_CreatePtrMaterial(0); },
         "source/cross/vorn-scene.cpp:", "Cannot create empty DynamicArray for Material\n"},
    };
    for (const Case& c : cases)
    {
        // The failing assert must abort and print the module path and its message.
        ChildResult r = RunInChild(c.create, "\n");
        EXPECT_EQ(r.signal, SIGABRT);
        EXPECT_NE(r.out.find(std::string("Assert failed! ") + c.path), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(Node, DrawingSwitchesTouchOnlyTheMeshAndMaterialBits)
{
    Node* n = keep(Node_Create(1));
    Node_SetDisabled(n, 1 | 16);
    // 31 & ~17 is 14: bits 2, 4 and 8 stay set.
    EXPECT_EQ(n->flags, 31u & ~17u);
    Node_DisableDrawing(n);
    // From 14 down to 8: disabling drawing clears bits 2 and 4 and leaves bit 8 alone.
    EXPECT_EQ(n->flags, 8u);
    Node_EnableDrawing(n);
    // Enabling sets bits 2 and 4 again (8 | 2 | 4 = 14); bits 1 and 16 stay as they were.
    EXPECT_EQ(n->flags, 14u);
    Node_SetEnabled(n, 1);
    EXPECT_EQ(n->flags, 15u);
}

TEST(Node, ShallowCloneSharesTheTransformAndStartsWithAllBits)
{
    Tree t = makeTree();
    Mesh* mesh = keep(Mesh_CreateEmpty());
    t.a->mesh = mesh;
    t.a->material = keep(Material_CreateColor(0xFF0000FFu, 1));
    t.a->light = keep(Light_Create());
    // Bits are cleared on the source to show that the clone does not copy them.
    Node_SetDisabled(t.a, 2 | 16);
    // Clone flags 0 give a shallow clone: no children, and the same transform record as the
    // source.
    Node* copy = keep(Node_Clone(t.a, 0));
    EXPECT_EQ(copy->transform, t.a->transform);
    EXPECT_EQ(DynamicArray_CountNode(copy->children), 0u);
    // The clone starts with all five bits, even though the source had bits 2 and 16 cleared.
    EXPECT_EQ(copy->flags, 31u);
    EXPECT_EQ(copy->mesh, mesh);
    EXPECT_EQ(copy->material, t.a->material);
    EXPECT_EQ(copy->light, t.a->light);
    EXPECT_STREQ(Zstr_Chars(&copy->name), "a");
    Transform_Translate(t.a->transform, Vector3New(1, 0, 0));
    expectVector(copy->transform->position, 1, 0, 0); // moving one moves the other
}

TEST(Node, DeepCloneCopiesTheSubtreeWithOwnTransformsAndNames)
{
    Tree t = makeTree();
    Node_SetTransform(t.a1, "a rather long name that lives on the heap", Vector3New(1, 2, 3),
                      Vector3New(0, 0, 0));
    DynamicArray_AddPtrNode(t.a->children, nullptr); // an empty slot is passed over
    // Flags 17 copy the whole subtree, and each copy gets a transform of its own.
    Node* copy = keep(Node_Clone(t.root, 17));
    std::vector<Node*> originals = {t.root, t.a, t.a1, t.a2, t.b, t.b1};
    for (int16_t i = 0; i < 6; i++)
    {
        Node* c = Node_FindChildByIndex(copy, i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_NE(c, originals[i]);
        EXPECT_NE(c->transform, originals[i]->transform);
        EXPECT_STREQ(Zstr_Chars(&c->name), Zstr_Chars(&originals[i]->name));
        // Equal text at different addresses: the clone's names are new copies.
        EXPECT_NE(Zstr_Chars(&c->name), Zstr_Chars(&originals[i]->name)); // own characters
    }
    EXPECT_EQ(Node_FindChildByIndex(copy, 6), nullptr);
    // a's copy has two children, because the null slot added above was not copied.
    EXPECT_EQ(DynamicArray_CountNode(Node_FindChildByIndex(copy, 1)->children), 2u);
    expectVector(Node_FindChildByIndex(copy, 2)->transform->position, 1, 2, 3);
    Transform_Translate(t.a1->transform, Vector3New(1, 0, 0));
    // Moving the original after the clone leaves the copy's transform at 1, 2, 3.
    expectVector(Node_FindChildByIndex(copy, 2)->transform->position, 1, 2, 3);

    Node* sharing = keep(Node_Clone(t.root, 16)); // children, but shared transforms
    EXPECT_EQ(Node_FindChildByIndex(sharing, 2)->transform, t.a1->transform);
}

TEST(Node, CloneOfAFullByteOfChildrenKeepsThemAll)
{
    // The capacity parameter is one byte, so 255 is the most the parent can be created with. The
    // 256 adds below grow the array past it.
    Node* parent = node("parent", 255);
    for (int i = 0; i < 256; i++)
        add(parent, node("child", 1));
    Node* copy = keep(Node_Clone(parent, 17));
    EXPECT_EQ(DynamicArray_CountNode(copy->children), 256u);
    // The clone must hold all 256 children, so its capacity comes from the child count and not
    // from the source's byte-sized capacity.
    EXPECT_EQ(copy->children->capacity, 256u);
}

TEST(Node, SettersRewriteTheTransformInPlaceAndReplaceTheName)
{
    Node* n = keep(Node_Create(1));
    Transform* original = n->transform;
    // This scale must be reset by Node_SetTransform, which is checked below.
    Transform_SetScalef(n->transform, 3);
    Node_SetTransform(n, "a name long enough to need the heap", Vector3New(1, 2, 3), Vector3New(10, 20, 30));
    // The record is rewritten in place, with position and rotation from the arguments and scale
    // back to one.
    EXPECT_EQ(n->transform, original);
    expectVector(n->transform->position, 1, 2, 3);
    expectVector(n->transform->rotation, 10, 20, 30);
    expectVector(n->transform->scale, 1, 1, 1);
    EXPECT_STREQ(Zstr_Chars(&n->name), "a name long enough to need the heap");
    // The node's own name as the new one: it must be copied before it is released.
    Node_SetTransform(n, Zstr_Chars(&n->name), Vector3New(4, 5, 6), Vector3New(0, 0, 0));
    EXPECT_STREQ(Zstr_Chars(&n->name), "a name long enough to need the heap");

    Mesh* mesh = keep(Mesh_CreateEmpty());
    Material* material = keep(Material_CreateColor(0x00FF00FFu, 1));
    Light* light = keep(Light_Create());
    n->light = light;
    // Bit 8 is cleared, so flags are 23. SetContent must keep that value.
    Node_SetDisabled(n, 8);
    for (int frame = 0; frame < 3; frame++)
        Node_SetContent(n, "short", mesh, material);
    EXPECT_EQ(n->transform, original);
    // SetContent resets position and rotation to zero and scale to one. It keeps the light and the
    // flags (23 = 31 without bit 8).
    expectVector(n->transform->position, 0, 0, 0);
    expectVector(n->transform->rotation, 0, 0, 0);
    expectVector(n->transform->scale, 1, 1, 1);
    EXPECT_STREQ(Zstr_Chars(&n->name), "short");
    EXPECT_EQ(n->mesh, mesh);
    EXPECT_EQ(n->material, material);
    EXPECT_EQ(n->light, light);
    EXPECT_EQ(n->flags, 23u);
}

// A setter on one of two nodes that share a transform leaves the other where
// it was, whichever of them is set first, for shallow and deep clones; a
// clone with its own transform was never tied to its source.
TEST(Node, SettersOnClonesLeaveTheOtherNodeWhereItWas)
{
    enum Setter
    {
        SetTransform,
        SetContent
    };
    struct Case
    {
        uint32_t cloneFlags;
        Setter setter;
        bool sourceFirst;
    };
    std::vector<Case> cases;
    // Four clone kinds, two setters and two orders make 16 cases.
    for (uint32_t flags : {0u, 1u, 16u, 17u})
        for (Setter setter : {SetTransform, SetContent})
            for (bool sourceFirst : {true, false})
                cases.push_back({flags, setter, sourceFirst});
    auto set = [](Node* n, Setter setter, Vector3 p)
    {
        // SetContent takes no position and puts the node back at the origin, so the expected
        // position depends on the setter.
        if (setter == SetTransform)
            Node_SetTransform(n, "moved", p, Vector3New(0, 0, 0));
        else
            Node_SetContent(n, "moved", nullptr, nullptr);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "flags " << c.cloneFlags << (c.setter == SetTransform ? " transform" : " content")
                     << (c.sourceFirst ? " source first" : " clone first"));
        Node* source = node("source");
        Node* leaf = node("leaf");
        add(source, leaf);
        source->transform->position = Vector3New(7, 8, 9);
        leaf->transform->position = Vector3New(1, 1, 1);
        Node* copy = keep(Node_Clone(source, c.cloneFlags));
        // Each pair is a node and its copy: the source with the clone, and the leaf with its copy
        // at pre-order index 1 of the clone.
        Node* pairs[2][2] = {{source, copy}, {leaf, Node_FindChildByIndex(copy, 1)}};
        for (auto& pair : pairs)
        {
            if (pair[1] == nullptr)
                continue; // a shallow clone has no children
            Node* first = c.sourceFirst ? pair[0] : pair[1];
            Node* second = c.sourceFirst ? pair[1] : pair[0];
            // The position the other node must keep while the first one is set.
            Vector3 before = second->transform->position;
            set(first, c.setter, Vector3New(2, 3, 4));
            Vector3 expected = c.setter == SetTransform ? Vector3New(2, 3, 4) : Vector3New(0, 0, 0);
            expectVector(first->transform->position, expected.x, expected.y, expected.z);
            expectVector(second->transform->position, before.x, before.y, before.z);
            set(second, c.setter, Vector3New(5, 6, 7));
            expectVector(first->transform->position, expected.x, expected.y, expected.z);
            Vector3 last = c.setter == SetTransform ? Vector3New(5, 6, 7) : Vector3New(0, 0, 0);
            expectVector(second->transform->position, last.x, last.y, last.z);
            // After both setters, neither node is left on the other's record.
            EXPECT_NE(first->transform, second->transform);
        }
    }
}

// Three nodes on one transform: the one that is set leaves, the other two
// still share theirs, and a setter repeated every frame allocates nothing.
TEST(Node, SetterOnASharedNodeLeavesTheOthersSharingAndStopsAllocating)
{
    Node* source = node("source");
    source->transform->position = Vector3New(7, 8, 9);
    // b is cloned from a, so source, a and b all sit on the source's record.
    Node* a = keep(Node_Clone(source, 0));
    Node* b = keep(Node_Clone(a, 0));
    Transform* shared = source->transform;
    Node_SetTransform(a, "a", Vector3New(1, 0, 0), Vector3New(0, 0, 0));
    EXPECT_EQ(source->transform, shared);
    EXPECT_EQ(b->transform, shared);
    EXPECT_NE(a->transform, shared);
    // The translation goes through source's record, and only b still sees it. That shows a's
    // setter left the other two sharing.
    Transform_Translate(source->transform, Vector3New(1, 0, 0)); // still tied to b
    expectVector(b->transform->position, 8, 8, 9);
    expectVector(a->transform->position, 1, 0, 0);

    const char* name = "a name long enough to need the heap";
    // b leaves the share here, before the measure, so the loop only rewrites b's own record.
    Node_SetContent(b, name, nullptr, nullptr); // b's own transform and name
    // Heap use before the loop. Growth is checked after 5000 frames of two setters each.
    size_t before = HeapBytesInUse();
    for (int frame = 0; frame < 5000; frame++)
    {
        Node_SetTransform(b, name, Vector3New(float(frame), 0, 0), Vector3New(0, 0, 0));
        Node_SetContent(b, name, nullptr, nullptr);
    }
    // The allocator's thread cache may keep a freed block or two counted as
    // in use; a record lost per call would be 10,000 of them.
    long grown = long(HeapBytesInUse()) - long(before);
    EXPECT_LT(grown, 1024);
    EXPECT_NE(b->transform, shared);
    expectVector(source->transform->position, 8, 8, 9);
    EXPECT_EQ(source->transform, shared);
}

// The nodes still on one transform record form one ring: each link is
// mirrored by its neighbour, and a walk from any member meets every member
// once before it comes back.
static void expectRing(const std::vector<Node*>& members, Transform* shared)
{
    for (Node* m : members)
        EXPECT_EQ(m->transform, shared);
    // A node that shares with no one has null links, not links to itself.
    if (members.size() == 1)
    {
        EXPECT_EQ(members[0]->nextSharer, nullptr);
        EXPECT_EQ(members[0]->prevSharer, nullptr);
        return;
    }
    std::set<Node*> expected(members.begin(), members.end()), met;
    Node* at = members[0];
    // The walk takes exactly as many steps as there are members. At each step the neighbour's back
    // link must point at the current node.
    for (size_t step = 0; step < members.size(); step++)
    {
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->nextSharer->prevSharer, at);
        met.insert(at);
        at = at->nextSharer;
    }
    // After one step per member the walk is back at the start, and it has met each member exactly
    // once.
    EXPECT_EQ(at, members[0]);
    EXPECT_EQ(met, expected);
}

// Clones of the source and clones of clones leave one by one in a scrambled
// order. Leaving rewrites the links of the leaver and its two neighbours and
// of no other node, and the rest stay one ring on the record, in place.
TEST(Node, SharersLeaveTheRingInAnyOrderTouchingOnlyTheirNeighbours)
{
    Node* source = node("source");
    source->transform->position = Vector3New(7, 8, 9);
    Transform* shared = source->transform;
    std::vector<Node*> members = {source};
    uint32_t random = 12345;
    // A small linear congruential generator with a fixed start, so the scrambled order is the same
    // on every run.
    auto next = [&random](size_t n)
    {
        random = random * 1103515245u + 12345u;
        return size_t(random >> 16) % n;
    };
    // Each of the 40 clones copies a member picked at random, so clones of clones join the ring as
    // well. That gives 41 members.
    for (int i = 0; i < 40; i++)
        members.push_back(keep(Node_Clone(members[next(members.size())], 0)));
    expectRing(members, shared);

    while (members.size() > 1)
    {
        size_t index = next(members.size());
        Node* leaver = members[index];
        // The links of every member, saved before the leave so that untouched nodes can be checked
        // afterwards.
        std::vector<std::pair<Node*, Node*>> links;
        for (Node* m : members)
            links.push_back({m->nextSharer, m->prevSharer});
        Node* neighbours[2] = {leaver->nextSharer, leaver->prevSharer};
        // The x position is the current ring size, so each leaver ends up with a distinct value.
        Node_SetTransform(leaver, "left", Vector3New(float(members.size()), 0, 0), Vector3New(0, 0, 0));
        EXPECT_NE(leaver->transform, shared);
        expectVector(leaver->transform->position, float(members.size()), 0, 0);
        EXPECT_EQ(leaver->nextSharer, nullptr);
        EXPECT_EQ(leaver->prevSharer, nullptr);
        // Only the leaver and its two neighbours may have changed links.
        for (size_t i = 0; i < members.size(); i++)
            if (members[i] != leaver && members[i] != neighbours[0] && members[i] != neighbours[1])
            {
                EXPECT_EQ(members[i]->nextSharer, links[i].first) << "node " << i << " of " << members.size();
                EXPECT_EQ(members[i]->prevSharer, links[i].second) << "node " << i << " of " << members.size();
            }
        members.erase(members.begin() + long(index));
        expectRing(members, shared);
        // Stops at the first broken step, so one fault does not cascade into hundreds of failures.
        if (testing::Test::HasFailure())
            return;
    }
    // Each leaver took a new record, so the shared one still holds the source's first position.
    expectVector(shared->position, 7, 8, 9);
    // The last holder is alone: its setter rewrites the record in place.
    Node_SetTransform(members[0], "last", Vector3New(1, 2, 3), Vector3New(0, 0, 0));
    EXPECT_EQ(members[0]->transform, shared);
}

// Leaving a share costs the same however many nodes share: it reads the
// leaver's two neighbours and no other sharer. One sharer here lives in a
// page that is made unreadable, so a leave that walked the ring would fault.
TEST(Node, LeavingAShareReadsNoSharerButTheNeighbours)
{
    Node* source = node("source");
    Node* first = keep(Node_Clone(source, 0));
    Node* middle = keep(Node_Clone(source, 0));
    Node* last = keep(Node_Clone(source, 0));
    // The ring runs source, last, middle, first; the middle one moves into
    // the page and the ring is relinked to it there.
    ASSERT_EQ(source->nextSharer, last);
    ASSERT_EQ(last->nextSharer, middle);
    ASSERT_EQ(middle->nextSharer, first);
    // One page of its own, so its protection can be changed without touching other data.
    long pageSize = sysconf(_SC_PAGESIZE);
    void* page = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    Node* locked = static_cast<Node*>(page);
    // The copy's home is pointed at its new address, and middle's two neighbours are relinked to
    // it, so the page copy takes middle's place in the ring.
    memcpy(static_cast<void*>(locked), middle, sizeof(Node));
    locked->home = locked;
    last->nextSharer = locked;
    first->prevSharer = locked;
    // From here on, any read of the page copy faults.
    ASSERT_EQ(mprotect(page, pageSize, PROT_NONE), 0);

    // source sits between first (prev) and last (next). Leaving should touch only those two, never
    // the page copy.
    Node_SetTransform(source, "left", Vector3New(1, 2, 3), Vector3New(0, 0, 0));

    ASSERT_EQ(mprotect(page, pageSize, PROT_READ | PROT_WRITE), 0);
    EXPECT_NE(source->transform, first->transform);
    expectVector(source->transform->position, 1, 2, 3);
    // The three remaining nodes are still one ring on the old record.
    expectRing({first, last, locked}, first->transform);
    munmap(page, pageSize);
}

// A record copied by value (as the by-value dynamic array stores nodes, or
// a plain struct copy) holds its source's links without being in the ring.
// A setter on it must return (the alarm ends a setter that hangs), give it
// a transform and a name of its own, and leave its source and every clone
// where they were, still sharing; repeated every frame it allocates nothing.
TEST(Node, SettersOnACopiedRecordGiveItItsOwnTransformAndLeaveTheRestInPlace)
{
    enum Kind
    {
        Lone,
        RingSource,
        RingClone
    };
    const char* longName = "the source's name, long enough to live on the heap";
    // Three sources, two ways of copying and two setters make 12 cases.
    for (Kind kind : {Lone, RingSource, RingClone})
        for (bool throughArray : {false, true})
            for (bool content : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "kind " << kind << (throughArray ? " array" : " struct")
                                                << (content ? " SetContent" : " SetTransform"));
                Node* source = node(longName);
                source->transform->position = Vector3New(7, 8, 9);
                std::vector<Node*> ring = {source};
                if (kind != Lone)
                    for (int i = 0; i < 3; i++)
                        ring.push_back(keep(Node_Clone(ring.back(), 0)));
                // RingClone copies a member from the middle of a four-node ring, so the copy
                // carries links to two real neighbours.
                Node* original = kind == RingClone ? ring[2] : source;
                Transform* shared = source->transform;

                // A plain struct copy: it holds the original's links, its name and its transform
                // pointer.
                Node plain = *original;
                DynamicArray* array = keep(DynamicArray_CreateNode(1));
                // The by-value array keeps its own copy of the record.
                DynamicArray_AddNode(array, *original);
                Node* copy = throughArray ? DynamicArray_GetNode(array, 0) : &plain;

                // SIGALRM stops the process if the setter never returns. The alarm is cancelled
                // right after.
                alarm(60);
                auto set = [&](Node* n, float x)
                {
                    if (content)
                        Node_SetContent(n, "copy", nullptr, nullptr);
                    else
                        Node_SetTransform(n, "copy", Vector3New(x, x, x), Vector3New(0, 0, 0));
                };
                set(copy, 5);
                alarm(0);
                // The copy now owns a new transform.
                keep(copy->transform);
                float x = content ? 0 : 5;
                expectVector(copy->transform->position, x, x, x);
                for (Node* n : ring)
                {
                    // The copy's new record is separate from every ring member's, and all of them
                    // keep 7, 8, 9.
                    EXPECT_NE(n->transform, copy->transform);
                    expectVector(n->transform->position, 7, 8, 9);
                }
                expectRing(ring, shared);
                // The original still reads its long name after the copy's name was replaced.
                EXPECT_STREQ(Zstr_Chars(&original->name), longName);
                EXPECT_STREQ(Zstr_Chars(&copy->name), "copy");

                size_t before = HeapBytesInUse();
                for (int frame = 0; frame < 2000; frame++)
                    set(copy, float(frame));
                // 2000 setter calls may leave less than 1024 bytes more in use.
                EXPECT_LT(long(HeapBytesInUse()) - long(before), 1024);

                // A clone of the copy shares the copy's record, not the source's.
                Node* clone = keep(Node_Clone(copy, 0));
                EXPECT_EQ(clone->transform, copy->transform);
                expectRing({copy, clone}, copy->transform);
                expectRing(ring, shared);
                // With a real ring, one member leaves, to show that the setters on the copy left
                // the ring's links working.
                if (ring.size() > 1)
                {
                    set(ring[1], 6);
                    expectVector(source->transform->position, 7, 8, 9);
                    ring.erase(ring.begin() + 1);
                    expectRing(ring, shared);
                }
            }
}

// Cloned before any setter has touched it, a record copied by value is still
// no member of its source's ring: the clone shares a transform of the copy's
// own, and setters on the source, its ring or the clone move nothing else.
TEST(Node, CloneOfAFreshlyCopiedRecordIsTiedToTheCopyAlone)
{
    for (int ringSize : {1, 3})
        for (bool throughArray : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << ringSize << " in the ring" << (throughArray ? " array" : " struct"));
            Node* source = node("source");
            source->transform->position = Vector3New(7, 8, 9);
            std::vector<Node*> ring = {source};
            // A ring of ringSize nodes, with every clone taken directly from source.
            while (int(ring.size()) < ringSize)
                ring.push_back(keep(Node_Clone(source, 0)));
            Transform* shared = source->transform;

            Node plain = *source;
            DynamicArray* array = keep(DynamicArray_CreateNode(1));
            DynamicArray_AddNode(array, *source);
            Node* copy = throughArray ? DynamicArray_GetNode(array, 0) : &plain;
            // The clone is taken before any setter has run on the copy.
            Node* clone = keep(Node_Clone(copy, 0));
            // Cloning gave the copy a transform of its own, shared with the clone only.
            keep(copy->transform);

            EXPECT_EQ(clone->transform, copy->transform);
            EXPECT_NE(clone->transform, shared);
            // The new record starts from the shared values, so the clone is still at 7, 8, 9.
            expectVector(clone->transform->position, 7, 8, 9);
            expectRing({copy, clone}, copy->transform);
            expectRing(ring, shared);

            Node_SetTransform(source, "source", Vector3New(1, 2, 3), Vector3New(0, 0, 0));
            expectVector(clone->transform->position, 7, 8, 9);
            expectVector(copy->transform->position, 7, 8, 9);
            // Only the clone moves: the copy and every other ring member stay where they were.
            Node_SetTransform(clone, "clone", Vector3New(4, 5, 6), Vector3New(0, 0, 0));
            expectVector(copy->transform->position, 7, 8, 9);
            expectVector(source->transform->position, 1, 2, 3);
            for (size_t i = 1; i < ring.size(); i++)
                expectVector(ring[i]->transform->position, 7, 8, 9);
        }
}

TEST(Node, FindByIndexCountsInPreOrder)
{
    Tree t = makeTree();
    Node* order[] = {t.root, t.a, t.a1, t.a2, t.b, t.b1};
    for (int16_t i = 0; i < 6; i++)
        EXPECT_EQ(Node_FindChildByIndex(t.root, i), order[i]) << i;
    EXPECT_EQ(Node_FindChildByIndex(t.root, 6), nullptr);
    // A negative index or one past the last node finds nothing.
    EXPECT_EQ(Node_FindChildByIndex(t.root, -1), nullptr);
    // Index 0 is the starting node itself, so counting from b gives b, then b1.
    EXPECT_EQ(Node_FindChildByIndex(t.b, 0), t.b);
    EXPECT_EQ(Node_FindChildByIndex(t.b, 1), t.b1);
    EXPECT_EQ(Node_FindChildByIndex(t.b, 2), nullptr);
}

TEST(Node, FindByNameIsPreOrderExactAndStartsWithTheNodeItself)
{
    Tree t = makeTree();
    EXPECT_EQ(Node_FindChildByName(t.root, "root"), t.root);
    // a2 comes before b1 in pre-order, so the first node named "a2" is the one under a.
    EXPECT_EQ(Node_FindChildByName(t.root, "a2"), t.a2); // before b's "a2"
    EXPECT_EQ(Node_FindChildByName(t.b, "a2"), t.b1);
    EXPECT_EQ(Node_FindChildByName(t.root, "b"), t.b);
    // Matching is exact and case-sensitive. "a22" does not match "a2".
    EXPECT_EQ(Node_FindChildByName(t.root, "A2"), nullptr);
    EXPECT_EQ(Node_FindChildByName(t.root, "a"), t.a);
    EXPECT_EQ(Node_FindChildByName(t.root, "a22"), nullptr);
}

TEST(Transform, RotateTranslateScaleAndCloneChangeOnlyWhatTheySay)
{
    Transform* t = keep(Transform_CreateZero());
    // Axis 3 and axis -1 are ignored and change nothing.
    Transform_Rotate(t, 3, 45);
    Transform_Rotate(t, -1, 45);
    expectVector(t->rotation, 0, 0, 0);
    Transform_Rotate(t, 1, 90);
    Transform_Rotate(t, 1, 90);
    Transform_Rotate(t, 0, 400);
    Transform_Rotate(t, 2, -30);
    // Angles add up and are not wrapped: 90 + 90 gives 180, and 400 stays 400.
    expectVector(t->rotation, 400, 180, -30);
    Transform_Translate(t, Vector3New(1, 2, 3));
    Transform_Translate(t, Vector3New(1, 0, -3));
    expectVector(t->position, 2, 2, 0);
    Transform_SetScalef(t, 2);
    expectVector(t->scale, 2, 2, 2);
    Transform_SetScale3f(t, Vector3New(1, 2, 3));
    expectVector(t->scale, 1, 2, 3);
    Transform* copy = keep(Transform_Clone(t));
    Transform_Translate(copy, Vector3New(5, 5, 5));
    Transform_Rotate(copy, 0, 1);
    Transform_SetScalef(copy, 9);
    // The clone got its own record, so changing it leaves t as it was.
    expectVector(t->position, 2, 2, 0);
    expectVector(t->rotation, 400, 180, -30);
    expectVector(t->scale, 1, 2, 3);
}

static Material* named(const char* name)
{
    // A plain material with the given name and no texture.
    return keep(Material_Load(name, nullptr, MaterialTypePlain));
}

TEST(Scene, StartsEmptyAndTakesItsRootFromANullParent)
{
    Scene* scene = keep(Scene_CreateEmpty());
    EXPECT_EQ(scene->sourceScene, nullptr);
    // A new scene has no root and an empty material array of capacity 4.
    EXPECT_EQ(Scene_GetRootNode(scene), nullptr);
    EXPECT_EQ(scene->materials->capacity, 4u);
    EXPECT_EQ(DynamicArray_CountMaterial(scene->materials), 0u);
    Node* first = node("first");
    Node* second = node("second");
    Node* child = node("child");
    Scene_AddChildNode(scene, nullptr, first);
    Scene_AddChildNode(scene, first, child);
    Scene_AddChildNode(scene, nullptr, second);
    // A null parent makes the node the root. Adding second after first replaces first as the root.
    EXPECT_EQ(Scene_GetRootNode(scene), second);
    EXPECT_EQ(DynamicArray_GetPtrNode(first->children, 0), child);
    for (int i = 0; i < 5; i++)
        Scene_AddMaterial(scene, named("m"));
    // The fifth material grows the capacity from 4 to 8.
    EXPECT_EQ(scene->materials->capacity, 8u);
}

TEST(Scene, MaterialLookupSkipsEmptySlotsAndUnnamedMaterials)
{
    Scene* scene = keep(Scene_CreateEmpty());
    // An empty list answers null without any assertion.
    EXPECT_EQ(Scene_GetMaterial(scene, "wood"), nullptr); // empty list: no assertion
    Material* wood = named("wood");
    Material* wood2 = named("wood");
    Material* stone = named("stone");
    // A null slot and a material with an empty name come first, to show that the lookup passes
    // over them.
    Scene_AddMaterial(scene, nullptr);
    Scene_AddMaterial(scene, named(""));
    Scene_AddMaterial(scene, wood);
    Scene_AddMaterial(scene, wood2);
    Scene_AddMaterial(scene, stone);
    // Of the two materials named "wood", the lookup returns the one added first.
    EXPECT_EQ(Scene_GetMaterial(scene, "wood"), wood);
    EXPECT_EQ(Scene_GetMaterial(scene, "stone"), stone);
    EXPECT_EQ(Scene_GetMaterial(scene, "Wood"), nullptr);
    // The empty-named material added above is not found by an empty name.
    EXPECT_EQ(Scene_GetMaterial(scene, ""), nullptr);

    // A static record, used only for its address.
    static Texture record;
    Texture* texture = &record;
    std::string out = CaptureStdout(
        [&]
        {
            Scene_SetMaterialTexture(scene, "stone", texture);
            Scene_SetMaterialTexture(scene, "glass", texture);
        });
    // The exact output, including the colour escape codes around the tag.
    EXPECT_EQ(out, "\33[35m[Error] \33[0mNo material found with name glass\n");
    EXPECT_EQ(stone->texture, texture);
    EXPECT_EQ(wood->texture, nullptr);
    Scene_SetAllMaterialTextures(scene, texture);
    EXPECT_EQ(wood->texture, texture);
    // Setting all textures reaches every material, including the second "wood".
    EXPECT_EQ(wood2->texture, texture);
}

TEST(Scene, MaterialLookupPreconditionsAreFatal)
{
    struct Case
    {
        void (*call)();
        const char* message;
    } cases[] = {
        {[] { Scene_GetMaterial(Scene_CreateEmpty(), nullptr); }, ":Null material name\n"},
        {[]
         {
             Scene* s = Scene_CreateEmpty();
             // With the array gone, the lookup must assert and must not read through null.
             s->materials = nullptr;
             Scene_GetMaterial(s, "x");
         },
         ":No materials array in scene\n"},
        {[]
         {
             Scene* s = Scene_CreateEmpty();
             Scene_AddMaterial(s, Material_Load("x", nullptr, 0));
             // The array says it holds one material but has no data, which trips the last check.
             s->materials->data = nullptr;
             Scene_GetMaterial(s, "x");
         },
         ":No material\n"},
    };
    for (const Case& c : cases)
    {
        // Each call runs through RunInChild, so the abort is read from the result's signal.
        ChildResult r = RunInChild(c.call, "\n");
        EXPECT_EQ(r.signal, SIGABRT);
        EXPECT_NE(r.out.find("Assert failed! source/cross/vorn-scene.cpp:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(Scene, FindMaterialWalksNodesInPreOrder)
{
    Tree t = makeTree();
    Material* first = named("paint");
    Material* later = named("paint");
    // b1 is assigned first, but pre-order reaches a2 before it.
    t.b1->material = later;
    t.a2->material = first;
    // An empty-named material earlier in the walk must not match the empty-name search below.
    t.a1->material = named("");
    t.a->material = nullptr;
    // The search gets a null scene and walks the nodes alone.
    EXPECT_EQ(Scene_FindMaterial(nullptr, t.root, "paint"), first);
    EXPECT_EQ(Scene_FindMaterial(nullptr, t.b, "paint"), later);
    // An empty name finds nothing, even though a1 carries a material with an empty name.
    EXPECT_EQ(Scene_FindMaterial(nullptr, t.root, ""), nullptr);
    EXPECT_EQ(Scene_FindMaterial(nullptr, t.root, "none"), nullptr);
}

struct PositionCase
{
    // The root's transform and the child's local position, with the expected world positions of
    // both.
    Vector3 rootPosition, rootRotation, rootScale;
    Vector3 childPosition;
    Vector3 expectedRoot, expectedChild;
};

TEST(Scene, NodePositionsComposeTheChainAsDrawingDoes)
{
    // Each child position is scaled, then rotated by the root, then moved by the root's position.
    // For example, root (5,0,0) with scale (2,3,4) takes child (1,1,1) to (7,3,4). Rotation Z 90
    // takes (1,0,0) to (0,1,0), which becomes (1,1,0) after the root's (1,0,0).
    PositionCase cases[] = {
        {{1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
        {{1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 2, 0}, {1, 0, 0}, {1, 2, 0}},
        {{1, 0, 0}, {0, 0, 90}, {1, 1, 1}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}},
        {{0, 0, 0}, {90, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0, 90, 0}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}},
        {{5, 0, 0}, {0, 0, 0}, {2, 3, 4}, {1, 1, 1}, {5, 0, 0}, {7, 3, 4}},
        // X is applied last: (1,0,0) about Z to (0,1,0), then about X to (0,0,1).
        {{0, 0, 0}, {90, 0, 90}, {1, 1, 1}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const PositionCase& c : cases)
    {
        Scene* scene = keep(Scene_CreateEmpty());
        Node* root = node("root");
        Node* child = node("child");
        *root->transform = Transform{c.rootPosition, c.rootRotation, c.rootScale};
        child->transform->position = c.childPosition;
        // A scale of 7 on the child would move it if the child's own scale were applied to its
        // position.
        child->transform->scale = Vector3New(7, 7, 7); // a node's own scale never moves it
        Scene_AddChildNode(scene, nullptr, root);
        Scene_AddChildNode(scene, root, child);
        expectVector(Scene_GetNodePosition(scene, root), c.expectedRoot.x, c.expectedRoot.y,
                     c.expectedRoot.z);
        expectVector(Scene_GetNodePosition(scene, child), c.expectedChild.x, c.expectedChild.y,
                     c.expectedChild.z);
        Matrix m;
        ASSERT_TRUE(Scene_GetNodeModelMatrix(scene, child, &m));
        // The translation sits in m[3], m[7] and m[11], the last column of a row-major matrix, and
        // must equal the world position.
        EXPECT_NEAR(m.m[3], c.expectedChild.x, 1e-5f);
        EXPECT_NEAR(m.m[7], c.expectedChild.y, 1e-5f);
        EXPECT_NEAR(m.m[11], c.expectedChild.z, 1e-5f);
        EXPECT_NEAR(m.m[15], 1.0f, 1e-6f);
    }
}

TEST(Scene, QueriesForNodesOutsideTheTreeAnswerTheOrigin)
{
    Scene* empty = keep(Scene_CreateEmpty());
    Node* stray = node("stray");
    stray->transform->position = Vector3New(4, 4, 4);
    Matrix m;
    // A sentinel that shows whether a failed query wrote to the matrix.
    m.m[0] = 42;
    // A node that is not in the scene's tree answers the origin, whatever its own position.
    expectVector(Scene_GetNodePosition(empty, stray), 0, 0, 0);
    EXPECT_FALSE(Scene_GetNodeModelMatrix(empty, stray, &m));
    Scene* scene = keep(Scene_CreateEmpty());
    Tree t = makeTree();
    t.root->transform->position = Vector3New(1, 1, 1);
    Scene_AddChildNode(scene, nullptr, t.root);
    expectVector(Scene_GetNodePosition(scene, stray), 0, 0, 0);
    EXPECT_FALSE(Scene_GetNodeModelMatrix(scene, stray, &m));
    EXPECT_EQ(m.m[0], 42.0f); // untouched
    Vector3 out = Vector3New(9, 9, 9);
    // a and b1 are on separate branches, so neither lies under the other. The call fails and
    // leaves out as it was.
    EXPECT_FALSE(Scene_CalculateNodePosition(t.a, t.b1, &out, m));
    expectVector(out, 9, 9, 9);
}
