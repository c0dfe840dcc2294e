// vorn-controller: the Wii-style controller record that every input source
// fills and that applications, menus and scripts read.
#pragma once
#include "vorn-types.h"

// Declares the button bit masks and the controller record that every input source fills and
// applications, menus and scripts read. Each button is one bit, so a single mask can name several
// buttons. The record keeps separate masks for the buttons pressed, released and held, beside the
// cursor, the nunchuk stick and the orientation. The functions set and test these masks, read the
// other fields, and merge or copy one record into another.
enum WiiButtons
{
    ButtonNone = 0,
    Button2 = 0x1,
    Button1 = 0x2,
    ButtonB = 0x4,
    ButtonA = 0x8,
    ButtonMinus = 0x10,
    ButtonHome = 0x80,
    ButtonLeft = 0x100,
    ButtonRight = 0x200,
    ButtonDown = 0x400,
    ButtonUp = 0x800,
    ButtonPlus = 0x1000,
    ButtonZ = 0x10000,
    ButtonC = 0x20000,
    // 0xFFF covers only the low twelve bits, so ButtonPlus (0x1000), ButtonZ and ButtonC lie
    // outside it.
    ButtonAny = 0xFFF,
};

struct WiiController
{
    // Each of the three fields holds WiiButtons bits, combined with bitwise or.
    uint32_t pressedButtons;
    uint32_t releasedButtons;
    uint32_t heldButtons;
    Vector2 nunchukJoystickDirection; // x -1 left .. 1 right, y -1 up .. 1 down
    Vector2 cursorPosition;           // window pixels, y up from the bottom
    float roll;
    float pitch;
    float yaw;
    uint8_t controllerNumber;
};

void WiiController_Init(WiiController* controller, int32_t number);
void WiiController_ZeroAllInputs(WiiController* controller);
void WiiController_StartFrame(WiiController* controller);
void WiiController_SetButtonDown(WiiController* controller, uint32_t mask);
void WiiController_SetButtonUp(WiiController* controller, uint32_t mask);
bool WiiController_ButtonPress(const WiiController* controller, uint32_t mask);
bool WiiController_ButtonRelease(const WiiController* controller, uint32_t mask);
bool WiiController_ButtonHeld(const WiiController* controller, uint32_t mask);
Vector2 WiiController_GetCursorPosition(const WiiController* controller);
Vector2 WiiController_GetNunchukJoystickDirection(const WiiController* controller);
float WiiController_GetPitch(const WiiController* controller);
float WiiController_GetYaw(const WiiController* controller);
float WiiController_GetRoll(const WiiController* controller);
void WiiController_AddStateFrom(WiiController* destination, const WiiController* source);
void WiiController_ReplaceWith(WiiController* destination, const WiiController* source);
const char* WiiController_GetButtonSymbol(int32_t button);
