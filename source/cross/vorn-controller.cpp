// vorn-controller: setting and querying the Wii-style controller record, and
// merging the input sources into it.
#include "vorn/vorn-controller.h"
#include "vorn/vorn-util.h"

#include <math.h>
#include <string.h>

void WiiController_Init(WiiController* controller, int32_t number)
{
    // Every input, button and axis starts at zero. The number is truncated to 8 bits, so 257 is
    // stored as 1.
    memset(controller, 0, sizeof(*controller));
    controller->controllerNumber = static_cast<uint8_t>(number);
}

void WiiController_ZeroAllInputs(WiiController* controller)
{
    // Reinitialising with its own number clears all inputs but keeps which controller this is.
    WiiController_Init(controller, controller->controllerNumber);
}

// Only the one-frame edge flags are cleared; held buttons persist. Call this before the frame's
// input so that a press or release is reported for a single frame.
void WiiController_StartFrame(WiiController* controller)
{
    controller->pressedButtons = 0;
    controller->releasedButtons = 0;
}

// A press sets both the one-frame press flag and the lasting held flag.
void WiiController_SetButtonDown(WiiController* controller, uint32_t mask)
{
    controller->pressedButtons = Flag_SetAll(controller->pressedButtons, mask);
    controller->heldButtons = Flag_SetAll(controller->heldButtons, mask);
}

void WiiController_SetButtonUp(WiiController* controller, uint32_t mask)
{
    // A press and a release of the same button in one frame leave both edge flags set and held
    // cleared.
    controller->heldButtons = Flag_UnsetAll(controller->heldButtons, mask);
    controller->releasedButtons = Flag_SetAll(controller->releasedButtons, mask);
}

bool WiiController_ButtonPress(const WiiController* controller, uint32_t mask)
{
    // True if any bit of the mask is set: a mask of ButtonA|ButtonB with only A pressed answers
    // true.
    return Flag_IsSetAny(controller->pressedButtons, mask);
}

bool WiiController_ButtonRelease(const WiiController* controller, uint32_t mask)
{
    return Flag_IsSetAny(controller->releasedButtons, mask);
}

bool WiiController_ButtonHeld(const WiiController* controller, uint32_t mask)
{
    return Flag_IsSetAny(controller->heldButtons, mask);
}

Vector2 WiiController_GetCursorPosition(const WiiController* controller)
{
    return controller->cursorPosition;
}

Vector2 WiiController_GetNunchukJoystickDirection(const WiiController* controller)
{
    return controller->nunchukJoystickDirection;
}

float WiiController_GetPitch(const WiiController* controller)
{
    return controller->pitch;
}

float WiiController_GetYaw(const WiiController* controller)
{
    return controller->yaw;
}

float WiiController_GetRoll(const WiiController* controller)
{
    return controller->roll;
}

static void takeLarger(float* destination, float source)
{
    // The value of larger magnitude wins and keeps its sign: 0.3 against -0.5 gives -0.5. On equal
    // magnitude the destination stays.
    if (fabsf(source) > fabsf(*destination))
        *destination = source;
}

void WiiController_AddStateFrom(WiiController* destination, const WiiController* source)
{
    destination->pressedButtons |= source->pressedButtons;
    destination->releasedButtons |= source->releasedButtons;
    destination->heldButtons |= source->heldButtons;
    takeLarger(&destination->nunchukJoystickDirection.x, source->nunchukJoystickDirection.x);
    takeLarger(&destination->nunchukJoystickDirection.y, source->nunchukJoystickDirection.y);
    takeLarger(&destination->roll, source->roll);
    takeLarger(&destination->yaw, source->yaw);
    takeLarger(&destination->pitch, source->pitch);
    // Cursor positions add rather than merge, so they act as offsets: (10,5) plus (2,-1) gives
    // (12,4).
    destination->cursorPosition.x += source->cursorPosition.x;
    destination->cursorPosition.y += source->cursorPosition.y;
}

void WiiController_ReplaceWith(WiiController* destination, const WiiController* source)
{
    uint8_t number = destination->controllerNumber;
    *destination = *source;
    // Everything is copied except the controller number, which stays the destination's own.
    destination->controllerNumber = number;
}

const char* WiiController_GetButtonSymbol(int32_t button)
{
    switch (button)
    {
    case Button2: return "2";
    case Button1: return "1";
    case ButtonB: return "B";
    case ButtonA: return "A";
    case ButtonMinus: return "-";
    case ButtonHome: return "H";
    case ButtonLeft: return "L";
    case ButtonRight: return "R";
    case ButtonDown: return "D";
    case ButtonUp: return "U";
    case ButtonPlus: return "+";
    case ButtonZ: return "Z";
    case ButtonC: return "C";
    // Any value not listed, including masks of several buttons, gives "?".
    default: return "?";
    }
}
