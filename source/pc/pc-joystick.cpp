// pc-joystick: the four joystick slots, the scan for devices at start-up and
// the translation of joystick events into controller state.
#include "pc-joystick.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-util.h"

#include <linux/joystick.h>
#include <string.h>

// One record per slot, null until a scan or Joystick_Create fills it; a slot's record then stays
// allocated and is reused by later scans.
static Joystick* joysticks[4];

static const double Pi = 3.141592653589793;
// The kernel's full deflection: hatAxis counts only exactly -32767 or 32767 as pressed.
static const int16_t AxisFull = 32767;

Joystick* Joystick_Create(int16_t slot)
{
    Joystick* joystick = static_cast<Joystick*>(vorn_AllocateGeneralMemory(sizeof(Joystick)));
    memset(joystick, 0, sizeof(*joystick));
    joystick->index = slot;
    // An fd of -1 with connected false marks a slot that holds no device.
    joystick->fd = -1;
    return joystick;
}

Joystick* Joystick_Get(int32_t slot)
{
    return joysticks[slot];
}

static void closeSlot(Joystick* joystick)
{
    // Only a connected slot owns an open descriptor, so a slot already closed or never filled
    // closes nothing.
    if (joystick->connected)
        JoystickDevice_Close(joystick->fd);
    joystick->connected = false;
    joystick->fd = -1;
}

// A second scan (tests run several) starts every slot from nothing again.
static Joystick* freshSlot(int16_t slot)
{
    Joystick* joystick = joysticks[slot];
    if (!joystick)
        return joysticks[slot] = Joystick_Create(slot);
    closeSlot(joystick);
    // The axis buffer is freed before memset wipes its pointer, which would otherwise leak it on
    // every rescan.
    vorn_FreeGeneralMemory(joystick->axes);
    memset(joystick, 0, sizeof(*joystick));
    joystick->index = slot;
    joystick->fd = -1;
    return joystick;
}

static void takeDevice(Joystick* joystick, int32_t fd, uint64_t axisCount, uint64_t buttonCount)
{
    joystick->fd = fd;
    joystick->connected = true;
    joystick->axisCount = axisCount;
    joystick->buttonCount = buttonCount;
    char name[128];
    JoystickDevice_GetName(fd, name, sizeof(name));
    Log_InfoF("Joystick Init %d %s : %zu axii %zu buttons\n", joystick->index, name,
              static_cast<size_t>(axisCount), static_cast<size_t>(buttonCount));
    // Room for axisCount pairs. Axis n lands in pair n/2, so a 6-axis device fills only pairs 0 to
    // 2.
    size_t bytes = static_cast<size_t>(axisCount) * sizeof(*joystick->axes);
    joystick->axes = static_cast<int16_t(*)[2]>(vorn_AllocateGeneralMemory(bytes));
    memset(joystick->axes, 0, bytes);
}

void Joystick_Init(void)
{
    Joystick_InitFromPathFormat("/dev/input/js%d");
}

// Devices are numbered without gaps: the scan stops at the first number that
// cannot be opened, and devices with too few controls are passed over.
void Joystick_InitFromPathFormat(const char* format)
{
    // Every slot is reset before scanning, so slots no device reaches read as disconnected.
    for (int16_t s = 0; s < 4; s++)
        freshSlot(s);
    int32_t device = 0;
    int16_t slot = 0;
    while (slot < 4)
    {
        int32_t fd = JoystickDevice_Open(vorn_BufferPrintf(format, device));
        if (fd < 0)
        {
            Log_ErrorF("Could not open js%d\n", device);
            return;
        }
        uint64_t axisCount = get_axis_count(fd);
        uint64_t buttonCount = get_button_count(fd);
        // Slot and device numbers can drift apart: if js0 has one axis, it is skipped and js1 goes
        // into slot 0.
        if (axisCount < 2 || buttonCount < 2)
        {
            Log_InfoF("Device %d has too few buttons or axis\n", device);
            JoystickDevice_Close(fd);
            device++;
            continue;
        }
        takeDevice(joysticks[slot], fd, axisCount, buttonCount);
        slot++;
        device++;
    }
}

void Joystick_ZeroInputs(void)
{
    for (int32_t s = 0; s < 4; s++)
        WiiController_ZeroAllInputs(&joysticks[s]->controllerState);
}

float Joystick_NormalizeAxis(int16_t value)
{
    // Full deflection gives 1.0; -32768 comes out slightly below -1.
    return static_cast<float>(value) / 32767.0f;
}

static uint32_t buttonMask(uint8_t number)
{
    static const uint32_t masks[9] = {ButtonA, ButtonB,     Button1,    Button2,   ButtonC,
                                      ButtonZ, ButtonMinus, ButtonPlus, ButtonHome};
    // Buttons numbered 9 and up map to nothing and are ignored.
    return number < 9 ? masks[number] : static_cast<uint32_t>(ButtonNone);
}

static void handleButton(Joystick* joystick, const js_event* event)
{
    uint32_t mask = buttonMask(event->number);
    if (mask == ButtonNone)
        return;
    if (event->value != 0)
        WiiController_SetButtonDown(&joystick->controllerState, mask);
    else
        WiiController_SetButtonUp(&joystick->controllerState, mask);
}

uint64_t get_axis_state(Joystick* joystick, const js_event* event)
{
    // Axes pair up as x then y: axis 5 is pair 2, component 1. The pair is returned even when out
    // of range, so the caller must check it again.
    uint64_t pair = event->number / 2u;
    if (pair < joystick->axisCount)
        joystick->axes[pair][event->number % 2u] = event->value;
    return pair;
}

// One hat axis: a full deflection presses its direction and lets go of the
// opposite one, so sliding from one side to the other never holds both.
static void hatAxis(WiiController* state, int16_t value, uint32_t negative, uint32_t positive)
{
    if (value == -AxisFull || value == AxisFull)
    {
        uint32_t on = value < 0 ? negative : positive;
        uint32_t off = value < 0 ? positive : negative;
        if (WiiController_ButtonHeld(state, off))
            WiiController_SetButtonUp(state, off);
        WiiController_SetButtonDown(state, on);
    }
    else
    {
        // Any value short of full deflection releases both directions.
        WiiController_SetButtonUp(state, negative | positive);
    }
}

static void handleAxis(Joystick* joystick, const js_event* event)
{
    uint64_t pair = get_axis_state(joystick, event);
    // Only pairs 0 to 3, the first eight axes, drive the controller.
    if (pair >= joystick->axisCount || pair > 3)
        return;
    WiiController* state = &joystick->controllerState;
    float x = Joystick_NormalizeAxis(joystick->axes[pair][0]);
    float y = Joystick_NormalizeAxis(joystick->axes[pair][1]);
    switch (pair)
    {
    case 0:
        state->nunchukJoystickDirection.x = x;
        state->nunchukJoystickDirection.y = y;
        break;
    case 1:
        // Roll follows y across -π to π. x from -1 to 1 maps to 0 to -π, and yaw keeps the lower
        // of that and its current value: x = 1 gives -π.
        state->roll = static_cast<float>(y * Pi);
        state->yaw = minF(state->yaw, static_cast<float>((x + 1.0f) * 0.5f * -Pi));
        break;
    case 2:
        state->pitch = static_cast<float>(x * Pi);
        // y from -1 to 1 maps to 0 to π, and yaw keeps the higher value, so the two pairs pull yaw
        // in opposite directions.
        state->yaw = maxF(state->yaw, static_cast<float>((y + 1.0f) * 0.5f * Pi));
        break;
    default:
        // In pair 3, axis 6 drives left and right and axis 7 drives up and down.
        if (event->number % 2u == 0)
            hatAxis(state, event->value, ButtonLeft, ButtonRight);
        else
            hatAxis(state, event->value, ButtonUp, ButtonDown);
        break;
    }
}

// The initial-state events give the device's resting axis values: they are
// stored, so a trigger at rest reads released, but fire nothing.
static void handleEvent(Joystick* joystick, const js_event* event)
{
    if (event->type == JS_EVENT_BUTTON)
        handleButton(joystick, event);
    else if (event->type == JS_EVENT_AXIS)
        handleAxis(joystick, event);
    else if (event->type == (JS_EVENT_AXIS | JS_EVENT_INIT))
        get_axis_state(joystick, event);
}

// The state handed over once more (see Platform_ReadControllers) releases
// every held button, so a game waiting for a release sees it.
static void disconnect(Joystick* joystick)
{
    Log_WarningF("Joystick %d disconnected\n", joystick->index);
    closeSlot(joystick);
    joystick->pendingBytes = 0;
    // Held buttons are captured first, because zeroing clears them.
    uint32_t held = joystick->controllerState.heldButtons;
    WiiController_ZeroAllInputs(&joystick->controllerState);
    WiiController_SetButtonUp(&joystick->controllerState, held);
}

static void readDevice(Joystick* joystick)
{
    for (;;)
    {
        uint32_t have = joystick->pendingBytes;
        // Each read asks for at most the rest of one event, so a partial event stays in pending
        // across calls and frames. The loop runs until nothing is queued.
        int64_t n = JoystickDevice_Read(joystick->fd, joystick->pending + have, sizeof(js_event) - have);
        if (n == 0)
            return;
        if (n < 0)
        {
            disconnect(joystick);
            return;
        }
        joystick->pendingBytes += static_cast<uint32_t>(n);
        // An event is handled only when complete: with an 8-byte event, a read of 5 bytes waits,
        // and a later read of 3 finishes it.
        if (joystick->pendingBytes == sizeof(js_event))
        {
            js_event event;
            memcpy(&event, joystick->pending, sizeof(event));
            joystick->pendingBytes = 0;
            handleEvent(joystick, &event);
        }
    }
}

void Joystick_ReadInputs(void)
{
    for (int32_t s = 0; s < 4; s++)
    {
        if (Joystick_IsConnected(s))
            readDevice(joysticks[s]);
    }
}

void Joystick_StartFrame(void)
{
    for (int32_t s = 0; s < 4; s++)
    {
        if (Joystick_IsConnected(s))
            WiiController_StartFrame(&joysticks[s]->controllerState);
    }
}

bool Joystick_IsConnected(int32_t slot)
{
    return joysticks[slot] && joysticks[slot]->connected;
}

void Joystick_AddToController(WiiController* controller, int32_t slot)
{
    WiiController_AddStateFrom(controller, &joysticks[slot]->controllerState);
}

void Joystick_ReplaceController(WiiController* controller, int32_t slot)
{
    WiiController_ReplaceWith(controller, &joysticks[slot]->controllerState);
}

void Joystick_Deinit(void)
{
    for (int32_t s = 0; s < 4; s++)
    {
        // Devices are closed, but the records and their axis buffers stay, for a later scan's
        // freshSlot to reuse.
        if (joysticks[s])
            closeSlot(joysticks[s]);
    }
}
