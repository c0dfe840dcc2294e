// The example script's rules without a window: scripts/angel.cpp built by the
// real host, its update called on a context of the test's own with an arrow
// held, at frames far longer than the loop's 16 ms.
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-platform.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <math.h>

static float* scriptFloat(AngelScript::asIScriptModule* module, const char* name)
{
    int index = module->GetGlobalVarIndexByName(name);
    return index < 0 ? nullptr : static_cast<float*>(module->GetAddressOfGlobalVar(index));
}

// A step into a wall is shortened until it fits: held against an edge for
// frames of a quarter or a whole second (a step of 45 or 180 px), Brok ends
// within a pixel of it, at the field's sides, under the HUD and at the foot
// of the bottom row. A step halved once only leaves him up to half a step
// short; one never halved, a whole step.
TEST(ExampleScript, BrokWalksUpToEachEdgeOnLongFrames)
{
    vorn_AngelScript* host = nullptr;
    std::string log = CaptureStdout(
        [&] { host = vorn_InitAngelScript(VORN_SOURCE_DIR "/scripts/angel.cpp", nullptr, "example"); });
    ASSERT_NE(host, nullptr) << log;
    AngelScript::asIScriptModule* module = host->scriptEngine->GetModule("example");
    ASSERT_NE(module, nullptr) << log;
    AngelScript::asIScriptFunction* update = module->GetFunctionByDecl("void update(float)");
    ASSERT_NE(update, nullptr) << log;
    float* x = scriptFloat(module, "playerX");
    float* y = scriptFloat(module, "playerY");
    float* timeLeft = scriptFloat(module, "timeLeft");
    ASSERT_TRUE(x != nullptr && y != nullptr && timeLeft != nullptr);
    AngelScript::asIScriptContext* context = host->scriptEngine->CreateContext();

    // Each path crosses open ground only, and no fruit (all at the corner
    // (0, 0) until a round places them) lies within reach of it. The field
    // ends at x 0 and before x 640, at y 440 under the HUD and above y -8.
    struct Row
    {
        const char* edge;
        WiiButtons arrow;
        float startX, startY;
        bool horizontal;
        float edgeAt;
    } rows[] = {
        {"left", ButtonLeft, 300, 200, true, 0},
        {"right", ButtonRight, 300, 100, true, 640},
        {"top", ButtonUp, 100, 200, false, 440},
        {"bottom", ButtonDown, 100, 200, false, -8},
    };
    for (const Row& row : rows)
        for (float dt : {0.25f, 1.0f})
        {
            *x = row.startX;
            *y = row.startY;
            *timeLeft = 1000;
            WiiController_SetButtonDown(vorn_GetController(0), row.arrow);
            for (int frame = 0; frame < 40; frame++)
            {
                context->Prepare(update);
                context->SetArgFloat(0, dt);
                ASSERT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED) << row.edge;
            }
            WiiController_SetButtonUp(vorn_GetController(0), row.arrow);
            float along = row.horizontal ? *x : *y;
            float across = row.horizontal ? *y : *x;
            EXPECT_LT(fabsf(along - row.edgeAt), 1.0f) << row.edge << " edge, frames of " << dt << " s";
            EXPECT_EQ(across, row.horizontal ? row.startY : row.startX) << row.edge;
        }
    context->Release();
    CaptureStdout([&] { vorn_DeinitAngelScript(host); });
}
