// The controller record: press, hold and release over frames, masks,
// merging sources and button symbols; the button queries' refusal of
// controller numbers outside the table.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include "vorn/vorn-controller.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-script-api.h"

TEST(Controller, InitAndZeroKeepTheNumber)
{
    WiiController c;
    memset(&c, 0x5A, sizeof(c));
    WiiController_Init(&c, 2);
    EXPECT_EQ(c.controllerNumber, 2);
    EXPECT_EQ(c.heldButtons | c.pressedButtons | c.releasedButtons, 0u);
    EXPECT_EQ(c.cursorPosition.x, 0);
    EXPECT_EQ(c.yaw, 0);
    c.heldButtons = 5;
    c.roll = 1;
    WiiController_ZeroAllInputs(&c);
    EXPECT_EQ(c.controllerNumber, 2);
    EXPECT_EQ(c.heldButtons, 0u);
    EXPECT_EQ(c.roll, 0);
}

TEST(Controller, PressHoldReleaseOverFrames)
{
    WiiController c;
    WiiController_Init(&c, 0);
    WiiController_SetButtonDown(&c, ButtonA);
    EXPECT_TRUE(WiiController_ButtonPress(&c, ButtonA));
    EXPECT_TRUE(WiiController_ButtonHeld(&c, ButtonA));
    WiiController_StartFrame(&c);
    EXPECT_FALSE(WiiController_ButtonPress(&c, ButtonA));
    EXPECT_TRUE(WiiController_ButtonHeld(&c, ButtonA));
    // A repeated down report, the button still held, is a new press.
    WiiController_SetButtonDown(&c, ButtonA);
    EXPECT_TRUE(WiiController_ButtonPress(&c, ButtonA));
    WiiController_StartFrame(&c);
    WiiController_SetButtonUp(&c, ButtonA);
    EXPECT_TRUE(WiiController_ButtonRelease(&c, ButtonA));
    EXPECT_FALSE(WiiController_ButtonHeld(&c, ButtonA));
    WiiController_StartFrame(&c);
    EXPECT_FALSE(WiiController_ButtonRelease(&c, ButtonA));
    // Down and up within one frame: pressed and released, not held.
    WiiController_SetButtonDown(&c, ButtonB);
    WiiController_SetButtonUp(&c, ButtonB);
    EXPECT_TRUE(WiiController_ButtonPress(&c, ButtonB));
    EXPECT_TRUE(WiiController_ButtonRelease(&c, ButtonB));
    EXPECT_FALSE(WiiController_ButtonHeld(&c, ButtonB));
}

TEST(Controller, MasksAnswerAnyBit)
{
    WiiController c;
    WiiController_Init(&c, 0);
    WiiController_SetButtonDown(&c, ButtonB);
    EXPECT_TRUE(WiiController_ButtonHeld(&c, ButtonA | ButtonB));
    WiiController_Init(&c, 0);
    WiiController_SetButtonDown(&c, ButtonPlus | ButtonZ | ButtonC);
    EXPECT_FALSE(WiiController_ButtonPress(&c, ButtonAny));
    EXPECT_TRUE(WiiController_ButtonPress(&c, ButtonZ));
}

TEST(Controller, MergeTakesLargerMagnitudesAndAddsCursors)
{
    WiiController d, s;
    WiiController_Init(&d, 1);
    WiiController_Init(&s, 0);
    d.nunchukJoystickDirection.x = 0.5f;
    s.nunchukJoystickDirection.x = -0.8f;
    d.nunchukJoystickDirection.y = -0.5f;
    s.nunchukJoystickDirection.y = 0.5f;
    d.cursorPosition = {100, 200};
    s.cursorPosition = {3, 4};
    // Every source angle has a magnitude of its own, above the destination's,
    // so an angle taken from the wrong field shows.
    d.roll = 0.1f;
    d.yaw = -0.2f;
    d.pitch = 0.25f;
    s.roll = -0.7f;
    s.yaw = 0.9f;
    s.pitch = 0.3f;
    WiiController_SetButtonDown(&s, ButtonUp);
    WiiController_SetButtonUp(&s, ButtonB);
    d.heldButtons = ButtonA;
    d.releasedButtons = Button1;
    WiiController_AddStateFrom(&d, &s);
    EXPECT_FLOAT_EQ(d.nunchukJoystickDirection.x, -0.8f);
    EXPECT_FLOAT_EQ(d.nunchukJoystickDirection.y, -0.5f);
    EXPECT_EQ(d.cursorPosition.x, 103);
    EXPECT_EQ(d.cursorPosition.y, 204);
    EXPECT_FLOAT_EQ(d.roll, -0.7f);
    EXPECT_FLOAT_EQ(d.yaw, 0.9f);
    EXPECT_FLOAT_EQ(d.pitch, 0.3f);
    EXPECT_EQ(d.heldButtons, (uint32_t)(ButtonA | ButtonUp));
    EXPECT_EQ(d.pressedButtons, (uint32_t)ButtonUp);
    EXPECT_EQ(d.releasedButtons, (uint32_t)(Button1 | ButtonB));

    WiiController_ReplaceWith(&d, &s);
    EXPECT_EQ(d.controllerNumber, 1);
    EXPECT_EQ(d.heldButtons, (uint32_t)ButtonUp);
    EXPECT_EQ(d.cursorPosition.x, 3);
}

TEST(Controller, ButtonSymbols)
{
    struct
    {
        int button;
        const char* symbol;
    } cases[] = {{Button2, "2"},  {Button1, "1"},     {ButtonB, "B"},    {ButtonA, "A"},    {ButtonMinus, "-"},
                 {ButtonHome, "H"}, {ButtonLeft, "L"}, {ButtonRight, "R"}, {ButtonDown, "D"}, {ButtonUp, "U"},
                 {ButtonPlus, "+"}, {ButtonZ, "Z"},    {ButtonC, "C"},    {0, "?"},          {0x1008, "?"},
                 {0x20, "?"}};
    for (auto& c : cases)
        EXPECT_STREQ(WiiController_GetButtonSymbol(c.button), c.symbol) << c.button;
}

// A number outside 0 to 3 must be refused before it indexes the table: the
// record's own fields lie on both sides of it, so here they are all ones and
// a controller read from them would answer any mask.
TEST(ControllerNumbers, OutsideTheTableGiveNothingWhateverLiesBeside)
{
    static_assert(offsetof(PlatformState, controllers) >= sizeof(WiiController),
                  "controller -1 inside the record");
    const size_t tableEnd = offsetof(PlatformState, controllers) + sizeof(PlatformState::controllers);
    static_assert(sizeof(PlatformState) - tableEnd >= offsetof(WiiController, heldButtons) + 4,
                  "the masks of controller 4 inside the record");
    PlatformState* state = Platform_GetSingleton();
    PlatformState saved = *state;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(state);
    memset(bytes, 0xFF, offsetof(PlatformState, controllers));
    memset(bytes + tableEnd, 0xFF, sizeof(PlatformState) - tableEnd);
    for (int32_t i = 0; i < 4; i++)
        WiiController_Init(&state->controllers[i], i);
    WiiController_SetButtonDown(&state->controllers[3], ButtonA);
    const WiiButtons every = static_cast<WiiButtons>(ButtonAny | ButtonPlus | ButtonZ | ButtonC);
    for (int32_t controller : {-1, 4})
    {
        EXPECT_FALSE(vorn_IsButtonDown(controller, every)) << controller;
        EXPECT_FALSE(vorn_IsButtonPressed(controller, every)) << controller;
    }
    EXPECT_TRUE(vorn_IsButtonDown(3, every));
    EXPECT_TRUE(vorn_IsButtonPressed(3, every));
    *state = saved;
}
