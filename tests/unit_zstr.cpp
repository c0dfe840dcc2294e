// zstr values and the string-constant factory, the latter driven by a real
// script engine compiling literals.
#include <angelscript.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "angelscript/ZStrFactory.h"
#include "vorn/vorn-zstr.h"

using namespace AngelScript;

TEST(Zstr, InlineHeapBoundary)
{
    // An empty string stays inline with length and hash zero, and a null C string builds a value
    // equal to it.
    zstr empty = Zstr_FromCString("");
    EXPECT_EQ(empty.onHeap, 0);
    EXPECT_EQ(Zstr_Length(&empty), 0u);
    EXPECT_EQ(Zstr_Hash(&empty), 0u);
    zstr null = Zstr_FromCString(nullptr);
    EXPECT_TRUE(Zstr_Equal(&empty, &null));

    // Twenty-two characters is the most that fits inline; twenty-three moves the text to the heap.
    std::string s22(22, 'a'), s23(23, 'b');
    zstr a = Zstr_FromCString(s22.c_str());
    EXPECT_EQ(a.onHeap, 0);
    EXPECT_EQ(a.inlineLength, 22);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&a)[31], 22); // length is the last byte
    EXPECT_STREQ(Zstr_Chars(&a), s22.c_str());
    zstr b = Zstr_FromCString(s23.c_str());
    EXPECT_EQ(b.onHeap, 1);
    EXPECT_EQ(b.heapLength, 23u);
    // A heap copy made from a C string holds exactly its length, with no spare capacity.
    EXPECT_EQ(b.heapCapacity, 23u);
    EXPECT_STREQ(Zstr_Chars(&b), s23.c_str());
    // Releasing frees the heap text and leaves an empty inline value, so a second release or a
    // length read stays defined.
    Zstr_Release(&b);
    EXPECT_EQ(b.onHeap, 0);
    EXPECT_EQ(Zstr_Length(&b), 0u);
}

TEST(Zstr, EqualityAndHash)
{
    // Three orderings of the same letters share a hash yet compare unequal, so equality cannot
    // rest on the hash alone.
    zstr abc = Zstr_FromCString("abc"), acb = Zstr_FromCString("acb"), bca = Zstr_FromCString("bca");
    EXPECT_EQ(Zstr_Hash(&abc), 7u);
    EXPECT_EQ(Zstr_Hash(&acb), 7u);
    EXPECT_EQ(Zstr_Hash(&bca), 7u);
    EXPECT_FALSE(Zstr_Equal(&abc, &acb));
    EXPECT_TRUE(Zstr_EqualCString(&abc, "abc"));
    EXPECT_FALSE(Zstr_EqualCString(&abc, "ABC"));
    EXPECT_FALSE(Zstr_EqualCString(&abc, "abcd"));
    zstr ff = Zstr_FromBytes("\xFF", 1), f9 = Zstr_FromBytes("\xF9", 1);
    EXPECT_EQ(Zstr_Hash(&ff), UINT64_MAX);
    EXPECT_EQ(Zstr_Hash(&f9), 0u);
    // The length comes from the byte count, not the first NUL, so a C string that stops at that
    // NUL is not equal.
    zstr withNul = Zstr_FromBytes("a\0b", 3);
    EXPECT_EQ(Zstr_Length(&withNul), 3u);
    EXPECT_FALSE(Zstr_EqualCString(&withNul, "a"));
    std::string long40(40, 'q');
    zstr h1 = Zstr_FromCString(long40.c_str()), h2 = Zstr_FromCString(long40.c_str());
    EXPECT_TRUE(Zstr_Equal(&h1, &h2));
    Zstr_Release(&h1);
    Zstr_Release(&h2);
}

TEST(ZStrFactory, DirectCallsCountAndCopy)
{
    ZStrFactory factory;
    // Asking twice for the same text returns one stored constant with a count of two.
    const void* a = factory.GetStringConstant("hello", 5);
    const void* b = factory.GetStringConstant("hello", 5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(factory.constants.begin()->second, 2);
    // Each release returns zero, and the entry leaves the map only when its count reaches zero.
    EXPECT_EQ(factory.ReleaseStringConstant(a), 0);
    EXPECT_EQ(factory.constants.size(), 1u);
    EXPECT_EQ(factory.ReleaseStringConstant(a), 0);
    EXPECT_EQ(factory.constants.size(), 0u);
    zstr never = Zstr_FromCString("never");
    // A pointer the factory never handed out is refused with -1.
    EXPECT_EQ(factory.ReleaseStringConstant(&never), -1);

    const void* n = factory.GetStringConstant("x\0y", 3);
    asUINT length = 0;
    // A null buffer asks for the length alone.
    EXPECT_EQ(factory.GetRawStringData(n, nullptr, &length), 0);
    EXPECT_EQ(length, 3u);
    char bytes[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(factory.GetRawStringData(n, bytes, nullptr), 0);
    EXPECT_EQ(memcmp(bytes, "x\0y#", 4), 0); // no terminating NUL written
    EXPECT_EQ(factory.GetRawStringData(nullptr, bytes, &length), -1);
    // A heap constant stays put while counted; the destructor frees it (ASan).
    std::string long40(40, 'z');
    const void* h = factory.GetStringConstant(long40.c_str(), 40);
    EXPECT_STREQ(Zstr_Chars(static_cast<const zstr*>(h)), long40.c_str());
}

// Any engine message fails the test, so a build warning counts as a failure too.
static void messageCallback(const asSMessageInfo* msg, void*)
{
    ADD_FAILURE() << msg->section << ":" << msg->row << ": " << msg->message;
}

TEST(ZStrFactory, NetCountsAfterBuildAndDiscard)
{
    ZStrFactory factory;
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    ASSERT_NE(engine, nullptr);
    engine->SetMessageCallback(asFUNCTION(messageCallback), nullptr, asCALL_CDECL);
    ASSERT_GE(engine->RegisterObjectType("zstr", sizeof(zstr), asOBJ_VALUE | asOBJ_POD), 0);
    ASSERT_GE(engine->RegisterStringFactory("zstr", &factory), 0);

    std::string longLiteral(40, 'L');
    // "same" appears twice and should be counted twice, against one entry each for the other two
    // literals.
    std::string script = "void f() { zstr a = \"same\"; zstr b = \"same\"; zstr c = \"other\"; zstr d = \"" +
                         longLiteral + "\"; }";
    asIScriptModule* module = engine->GetModule("m", asGM_ALWAYS_CREATE);
    module->AddScriptSection("s", script.c_str());
    ASSERT_GE(module->Build(), 0);

    zstr same = Zstr_FromCString("same"), other = Zstr_FromCString("other");
    zstr lng = Zstr_FromCString(longLiteral.c_str());
    // The size is checked first because the map's operator[] below would insert any key it lacks.
    ASSERT_EQ(factory.constants.size(), 3u);
    EXPECT_EQ(factory.constants[same], 2);
    EXPECT_EQ(factory.constants[other], 1);
    EXPECT_EQ(factory.constants[lng], 1);

    // Once the module is discarded and collected, every count taken during the build has been
    // given back, leaving the map empty.
    module->Discard();
    engine->GarbageCollect();
    EXPECT_EQ(factory.constants.size(), 0u);
    engine->ShutDownAndRelease();
    // Only the 40-character key lives on the heap; "same" and "other" are inline and need no
    // release.
    Zstr_Release(&lng);
}
