// The script guard apart from the host: the contexts it lends the engine.
#include "cross/vorn-scriptguard.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

// The engine nests its own calls as deep as objects are destroyed inside one
// another's destruction: past the guard's contexts it gets none, and the
// log says once a call that code was left out.
TEST(ScriptGuard, LendsEachContextOnceAtATimeAndSaysOnceACallWhenNoneIsLeft)
{
    // A context lent past the guard's last one is no context at all.
    FreezeAlarm alarm(60);
    AngelScript::asIScriptEngine* engine = AngelScript::asCreateScriptEngine(ANGELSCRIPT_VERSION);
    ASSERT_NE(engine, nullptr);
    AngelScript::asIScriptContext* main = engine->CreateContext();
    vorn_ScriptGuard* guard = ScriptGuard_Start(main);
    const std::string leftOut = "the engine left the destructors beyond that out";
    for (int call = 0; call < 2; call++)
    {
        SCOPED_TRACE(call == 0 ? "first call" : "second call");
        ScriptGuard_EnterCall(guard, 1000, ScriptCallEngine, nullptr);
        std::vector<AngelScript::asIScriptContext*> lent;
        std::string log = CaptureStdout(
            [&]
            {
                for (int i = 0; i < 20; i++)
                    lent.push_back(ScriptGuard_LendContext(guard, engine, 1000));
            });
        std::set<AngelScript::asIScriptContext*> distinct(lent.begin(), lent.begin() + 16);
        EXPECT_EQ(distinct.size(), 16u);
        EXPECT_EQ(distinct.count(nullptr), 0u);
        EXPECT_EQ(distinct.count(main), 0u);
        for (int i = 16; i < 20; i++)
            EXPECT_EQ(lent[i], nullptr) << i;
        EXPECT_EQ(CountOf(log, leftOut), 1) << log;
        // One taken back is the one lent next.
        ScriptGuard_TakeContextBack(guard, lent[5]);
        EXPECT_EQ(ScriptGuard_LendContext(guard, engine, 1000), lent[5]);
        for (int i = 0; i < 16; i++)
            ScriptGuard_TakeContextBack(guard, lent[i]);
        EXPECT_FALSE(ScriptGuard_LeaveCall(guard));
    }
    ScriptGuard_Stop(guard);
    main->Release();
    engine->ShutDownAndRelease();
}
