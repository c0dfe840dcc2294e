// pc-input-glut: keyboard and mouse feeding their own controller record,
// which the platform copies into controller 0 every tick.
#include "pc-input-glut.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-platform.h"

#include <GL/freeglut.h>

static WiiController kbmController;

static const float Pi = 3.14159265358979323846f;

WiiController* PCInput_GetController(void)
{
    return &kbmController;
}

void InitPCInput(void)
{
    Log_Info("Init Glut keyboard and mouse input\n");
    glutKeyboardFunc(keyboardDown);
    glutKeyboardUpFunc(keyboardUp);
    glutSpecialFunc(specialKeyDown);
    glutSpecialUpFunc(specialKeyUp);
    glutMouseFunc(mouseKey);
    glutMotionFunc(mouseMove);
    glutPassiveMotionFunc(mouseMove);
    glutSetCursor(GLUT_CURSOR_NONE);
}

static uint32_t keyButton(unsigned char key)
{
    switch (key)
    {
    case 27:
        return ButtonHome;
    case '+':
        return ButtonPlus;
    case '-':
        return ButtonMinus;
    case '1':
        return Button1;
    case '2':
        return Button2;
    case 'c':
        return ButtonC;
    case 'z':
        return ButtonZ;
    default:
        return ButtonNone;
    }
}

// The analogue keys: the axis they drive and the value a key-down gives it.
// Releasing either key of a pair zeroes the axis.
static float* keyAxis(unsigned char key, float* downValue)
{
    WiiController* c = &kbmController;
    switch (key)
    {
    case 'a':
        *downValue = -1.0f;
        return &c->nunchukJoystickDirection.x;
    case 'd':
        *downValue = 1.0f;
        return &c->nunchukJoystickDirection.x;
    case 'w':
        *downValue = -1.0f;
        return &c->nunchukJoystickDirection.y;
    case 's':
        *downValue = 1.0f;
        return &c->nunchukJoystickDirection.y;
    case 'i':
        *downValue = -Pi;
        return &c->pitch;
    case 'k':
        *downValue = Pi;
        return &c->pitch;
    case 'j':
        *downValue = -Pi;
        return &c->yaw;
    case 'l':
        *downValue = Pi;
        return &c->yaw;
    case 'u':
        *downValue = -Pi;
        return &c->roll;
    case 'o':
        *downValue = Pi;
        return &c->roll;
    default:
        return nullptr;
    }
}

// Shift and Caps Lock change the code GLUT reports, even between a key's
// down and its up (press z, press Shift, release z: the up comes as 'Z';
// press 1, press Shift, release 1: it comes as '!'), so both characters of
// a mapped key fold to the one the tables above name. The symbol pairs are
// those of the US layout, the X server's default: '=' and '+' share a key.
static unsigned char foldShift(unsigned char code)
{
    if (code >= 'A' && code <= 'Z')
        return static_cast<unsigned char>(code - 'A' + 'a');
    switch (code)
    {
    case '=':
        return '+';
    case '_':
        return '-';
    case '!':
        return '1';
    case '@':
        return '2';
    default:
        return code;
    }
}

static void keyboardKey(unsigned char code, bool down)
{
    unsigned char key = foldShift(code);
    uint32_t button = keyButton(key);
    if (button != ButtonNone)
    {
        if (down)
            WiiController_SetButtonDown(&kbmController, button);
        else
            WiiController_SetButtonUp(&kbmController, button);
        return;
    }
    float downValue = 0.0f;
    float* axis = keyAxis(key, &downValue);
    if (axis)
        *axis = down ? downValue : 0.0f;
}

void keyboardDown(unsigned char key, int, int)
{
    keyboardKey(key, true);
}

void keyboardUp(unsigned char key, int, int)
{
    keyboardKey(key, false);
}

static uint32_t specialButton(int key)
{
    switch (key)
    {
    case GLUT_KEY_LEFT:
        return ButtonLeft;
    case GLUT_KEY_UP:
        return ButtonUp;
    case GLUT_KEY_RIGHT:
        return ButtonRight;
    case GLUT_KEY_DOWN:
        return ButtonDown;
    default:
        return ButtonNone;
    }
}

void specialKeyDown(int key, int, int)
{
    uint32_t button = specialButton(key);
    if (button != ButtonNone)
        WiiController_SetButtonDown(&kbmController, button);
}

void specialKeyUp(int key, int, int)
{
    uint32_t button = specialButton(key);
    if (button != ButtonNone)
        WiiController_SetButtonUp(&kbmController, button);
}

void mouseKey(int button, int state, int, int)
{
    uint32_t mask = ButtonNone;
    if (button == GLUT_LEFT_BUTTON)
        mask = ButtonA;
    else if (button == GLUT_RIGHT_BUTTON)
        mask = ButtonB;
    else
        return;
    if (state == GLUT_DOWN)
        WiiController_SetButtonDown(&kbmController, mask);
    else
        WiiController_SetButtonUp(&kbmController, mask);
}

// GLUT gives window pixels from the top-left corner; the cursor is in the
// viewport's own pixels from its bottom-left corner, the ones the menu and
// the 2D projection draw in, so the letterbox or pillarbox bars come off.
void mouseMove(int x, int y)
{
    const PlatformState* platform = Platform_GetSingleton();
    kbmController.cursorPosition.x = static_cast<float>(x - platform->viewport.x);
    kbmController.cursorPosition.y = static_cast<float>(platform->windowHeight - y - platform->viewport.y);
}
