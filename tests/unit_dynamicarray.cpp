// The generated dynamic arrays: growth by doubling across the capacity
// boundary, by-value copies, bounds, and the fatal empty create.
#include <gtest/gtest.h>
#include <signal.h>

#include "testsupport.h"
#include "vorn/vorn-dynamicarray.h"

// An int next to a double, so stored values must keep both fields and their alignment through
// every move.
struct Item
{
    int a;
    double b;
};
// The declare and define macros generate typed create, add, get and count functions for Item and
// for pointers to Item. The string passed here is the location that fatal assert messages print.
DYNAMIC_ARRAY_DECLARE(Item)
DYNAMIC_ARRAY_DEFINE(Item, "tests/unit_dynamicarray")

// Arrays are never freed; keeping them reachable tells LeakSanitizer so.
static DynamicArray* kept[8];
// The table has room for eight arrays, and this file keeps three.
static int keptCount = 0;
static DynamicArray* keep(DynamicArray* array)
{
    kept[keptCount++] = array;
    return array;
}

// A capacity of 16 holds 16 items. The 17th add doubles the capacity to 32, and each add returns
// the index of the new item.
TEST(DynamicArray, GrowsByDoublingAcrossTheBoundary)
{
    DynamicArray* array = keep(DynamicArray_CreateItem(16));
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(DynamicArray_AddItem(array, Item{i, i * 0.5}), (uint64_t)i);
    EXPECT_EQ(array->capacity, 16u);
    DynamicArray_AddItem(array, Item{15, 7.5});
    EXPECT_EQ(array->capacity, 16u);
    EXPECT_EQ(DynamicArray_AddItem(array, Item{16, 8}), 16u);
    EXPECT_EQ(array->capacity, 32u);
    EXPECT_EQ(DynamicArray_CountItem(array), 17u);
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(DynamicArray_GetItem(array, i)->a, i); // nothing lost in the move
    // An index past the last item returns null instead of reading beyond the count.
    EXPECT_EQ(DynamicArray_GetItem(array, 17), nullptr);
}

TEST(DynamicArray, PointersAndCopies)
{
    DynamicArray* array = keep(DynamicArray_CreatePtrItem(1));
    Item items[3] = {{1, 0}, {2, 0}, {3, 0}};
    uint64_t capacities[3];
    // Starting from capacity 1, each add into a full array doubles it: 1, 2, then 4.
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(DynamicArray_AddPtrItem(array, &items[i]), (uint64_t)i);
        capacities[i] = array->capacity;
    }
    EXPECT_EQ(capacities[0], 1u);
    EXPECT_EQ(capacities[1], 2u);
    EXPECT_EQ(capacities[2], 4u);
    // The pointer array gives back the very address that was stored.
    EXPECT_EQ(DynamicArray_GetPtrItem(array, 2), &items[2]);
    EXPECT_EQ(DynamicArray_GetPtrItem(array, 3), nullptr);

    DynamicArray* values = keep(DynamicArray_CreateItem(2));
    Item record = {5, 1.0};
    // The item is copied in by value, so the later change to record does not reach the stored
    // copy.
    DynamicArray_AddItem(values, record);
    record.a = 6;
    EXPECT_EQ(DynamicArray_GetItem(values, 0)->a, 5);
}

TEST(DynamicArray, EmptyCreateIsFatal)
{
    // The zero-capacity create runs in a child process, because its failed assert aborts that
    // process.
    ChildResult r = RunInChild([] { DynamicArray_CreatePtrItem(0); });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.out.find("Assert failed! tests/unit_dynamicarray:"), std::string::npos);
    EXPECT_NE(r.out.find(":Cannot create empty DynamicArray for Item\n"), std::string::npos);
}

TEST(DynamicArray, ImpossibleGrowthIsFatalNotAWriteThroughNull)
{
    // This many items cannot be given storage, and the create must stop with an out-of-memory
    // abort instead of carrying on.
    ChildResult r = RunInChild([] { DynamicArray_CreateItem(UINT64_MAX / 4); });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.out.find("Out of memory for DynamicArray of Item"), std::string::npos);
}
