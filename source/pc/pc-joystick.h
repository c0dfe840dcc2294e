// pc-joystick: up to four joysticks, each producing a controller state of its
// own from the events its device delivers.
#pragma once
#include "vorn/vorn-controller.h"

#include <stddef.h>
#include <stdint.h>

struct Joystick
{
    int16_t index;
    uint64_t axisCount;
    uint64_t buttonCount;
    bool connected;
    WiiController controllerState; // its controllerNumber is not used
    int32_t fd;
    int16_t (*axes)[2]; // axisCount pairs: axis n is element n % 2 of pair n / 2
    uint8_t pending[8]; // a partly read event waits here for its remaining bytes
    uint32_t pendingBytes;
};

Joystick* Joystick_Create(int16_t slot);
void Joystick_Init(void);
// Scans the devices named by a printf format taking the device number.
void Joystick_InitFromPathFormat(const char* format);
void Joystick_ZeroInputs(void);
void Joystick_ReadInputs(void);
void Joystick_StartFrame(void);
bool Joystick_IsConnected(int32_t slot);
void Joystick_AddToController(WiiController* controller, int32_t slot);
void Joystick_ReplaceController(WiiController* controller, int32_t slot);
float Joystick_NormalizeAxis(int16_t value);
// Stores an axis event's value when its pair exists; returns the pair number.
uint64_t get_axis_state(Joystick* joystick, const struct js_event* event);
void Joystick_Deinit(void);
Joystick* Joystick_Get(int32_t slot);

// The device layer (pc-joystick-linux).
int32_t JoystickDevice_Open(const char* path);
void JoystickDevice_Close(int32_t fd);
uint64_t get_axis_count(int32_t fd);
uint64_t get_button_count(int32_t fd);
// Always NUL-terminated; "Unknown" when the device gives no name.
void JoystickDevice_GetName(int32_t fd, char* name, size_t size);
// Bytes read; 0 when nothing is queued; -1 when the device has gone away.
int64_t JoystickDevice_Read(int32_t fd, void* buffer, size_t size);
