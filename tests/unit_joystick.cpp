// Controller input without a display: the keyboard and mouse callbacks, the
// joystick scan and event reading (devices are FIFOs fed with js_event
// records), and the merge of every source into the four controllers.
#include <gtest/gtest.h>

#include "pc/pc-input-glut.h"
#include "pc/pc-joystick.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "vorn/vorn-platform.h"

#include <GL/freeglut.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <math.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

static const float Pi = 3.14159265358979323846f;

// A FIFO has no joystick controls: the counts and the name a test wants are
// answered here for the FIFOs it registers; every other request goes on to
// the C library.
struct FakeDevice
{
    dev_t device;
    ino_t inode;
    uint8_t axes;
    uint8_t buttons;
    const char* name; // null: the name request fails
};
static FakeDevice fakes_[8];
static int fakeCount_;

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    struct stat info;
    if (fstat(fd, &info) == 0)
    {
        for (int i = 0; i < fakeCount_; i++)
        {
            const FakeDevice& fake = fakes_[i];
            if (fake.device != info.st_dev || fake.inode != info.st_ino)
                continue;
            if (request == JSIOCGAXES || request == JSIOCGBUTTONS)
            {
                *static_cast<uint8_t*>(argument) = request == JSIOCGAXES ? fake.axes : fake.buttons;
                return 0;
            }
            if (_IOC_TYPE(request) == 'j' && _IOC_NR(request) == 0x13 && fake.name)
            {
                // Like the kernel with a name that fills the buffer: no NUL.
                size_t length = strlen(fake.name);
                size_t size = _IOC_SIZE(request);
                memcpy(argument, fake.name, length < size ? length : size);
                return static_cast<int>(length < size ? length : size);
            }
        }
    }
    typedef int (*IoctlFunction)(int, unsigned long, ...);
    static IoctlFunction real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}

static void resetControllers()
{
    for (int32_t i = 0; i < 4; i++)
    {
        WiiController_Init(Platform_GetController(i), i);
        Platform_MapJoystickToController(static_cast<uint32_t>(i), 0);
    }
    WiiController_Init(PCInput_GetController(), 0);
}

// One timer tick and the end of the frame it feeds.
static void nextFrame()
{
    Platform_StartNextFrameControllers();
    Platform_ReadControllers();
}

class Input : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        resetControllers();
        Platform_SetWindowNameAndAspect("input", ScreenAspect4x3);
        fakeCount_ = 0;
        ASSERT_FALSE(folder_.path.empty());
        dir_ = folder_.path;
    }

    void TearDown() override
    {
        Joystick_Deinit();
        for (int i = 0; i < 8; i++)
        {
            if (writers_[i] >= 0)
                close(writers_[i]);
        }
    }

    std::string path(int device) const
    {
        return dir_ + "/js" + std::to_string(device);
    }

    // A FIFO device; its writer end stays open so the reader sees no end of file.
    void addDevice(int device, uint8_t axes, uint8_t buttons, const char* name = "Pad")
    {
        ASSERT_EQ(mkfifo(path(device).c_str(), 0600), 0);
        writers_[device] = open(path(device).c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writers_[device], 0);
        struct stat info;
        ASSERT_EQ(stat(path(device).c_str(), &info), 0);
        fakes_[fakeCount_++] = FakeDevice{info.st_dev, info.st_ino, axes, buttons, name};
    }

    std::string scan()
    {
        std::string format = dir_ + "/js%d";
        return CaptureStdout([&] { Joystick_InitFromPathFormat(format.c_str()); });
    }

    void send(int device, uint8_t type, uint8_t number, int16_t value)
    {
        js_event event = {0, value, type, number};
        ASSERT_EQ(write(writers_[device], &event, sizeof(event)), static_cast<ssize_t>(sizeof(event)));
    }

    void disconnectDevice(int device)
    {
        close(writers_[device]);
        writers_[device] = -1;
    }

    TempFolder folder_{"vorn-js-"};
    std::string dir_;
    int writers_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

TEST_F(Input, KeyboardButtonsFollowTheKeys)
{
    struct Case
    {
        unsigned char key;
        uint32_t button;
    };
    // Both characters of each key on the US layout: Shift gives the second.
    const Case cases[] = {{27, ButtonHome},   {'+', ButtonPlus}, {'=', ButtonPlus}, {'-', ButtonMinus},
                          {'_', ButtonMinus}, {'1', Button1},    {'!', Button1},    {'2', Button2},
                          {'@', Button2},     {'c', ButtonC},    {'C', ButtonC},    {'z', ButtonZ},
                          {'Z', ButtonZ}};
    WiiController* keys = PCInput_GetController();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        keyboardDown(c.key, 0, 0);
        EXPECT_EQ(keys->heldButtons, c.button);
        EXPECT_EQ(keys->pressedButtons, c.button);
        WiiController_StartFrame(keys);
        keyboardUp(c.key, 0, 0);
        EXPECT_EQ(keys->heldButtons, 0u);
        EXPECT_EQ(keys->releasedButtons, c.button);
        WiiController_StartFrame(keys);
    }
    keyboardDown('x', 0, 0);
    keyboardDown('Q', 0, 0);
    EXPECT_EQ(keys->heldButtons, 0u);
    EXPECT_EQ(keys->nunchukJoystickDirection.x, 0.0f);
}

static void expectSameInputs(const WiiController& got, const WiiController& want)
{
    EXPECT_EQ(got.heldButtons, want.heldButtons);
    EXPECT_EQ(got.pressedButtons, want.pressedButtons);
    EXPECT_EQ(got.releasedButtons, want.releasedButtons);
    EXPECT_EQ(got.nunchukJoystickDirection.x, want.nunchukJoystickDirection.x);
    EXPECT_EQ(got.nunchukJoystickDirection.y, want.nunchukJoystickDirection.y);
    EXPECT_EQ(got.roll, want.roll);
    EXPECT_EQ(got.pitch, want.pitch);
    EXPECT_EQ(got.yaw, want.yaw);
}

// GLUT reports the character Shift and Caps Lock give a key at that moment:
// with Caps Lock on both reports of a letter are upper case, and Shift
// pressed or let go while a key is down changes the up report alone ('1'
// down, Shift, then '!' up). Every spelling must act as the plain key does,
// down and up.
TEST_F(Input, KeysCountWhateverShiftOrCapsLockDid)
{
    std::vector<std::pair<unsigned char, unsigned char>> keys = {
        {'=', '+'}, {'-', '_'}, {'1', '!'}, {'2', '@'}};
    for (const char* letter = "czadwsikjluo"; *letter; letter++)
        keys.push_back(
            {static_cast<unsigned char>(*letter), static_cast<unsigned char>(*letter - 'a' + 'A')});
    WiiController* controller = PCInput_GetController();
    for (const auto& key : keys)
    {
        const unsigned char plain = key.first, shifted = key.second;
        WiiController_Init(controller, 0);
        keyboardDown(plain, 0, 0);
        WiiController down = *controller;
        keyboardUp(plain, 0, 0);
        WiiController up = *controller;
        EXPECT_TRUE(down.heldButtons != 0 || down.nunchukJoystickDirection.x != 0 ||
                    down.nunchukJoystickDirection.y != 0 || down.pitch != 0 || down.yaw != 0 ||
                    down.roll != 0)
            << char(plain) << " does nothing";
        const unsigned char spellings[][2] = {{shifted, shifted}, {plain, shifted}, {shifted, plain}};
        for (const auto& spelling : spellings)
        {
            SCOPED_TRACE(std::string("down ") + char(spelling[0]) + ", up " + char(spelling[1]));
            WiiController_Init(controller, 0);
            keyboardDown(spelling[0], 0, 0);
            expectSameInputs(*controller, down);
            keyboardUp(spelling[1], 0, 0);
            expectSameInputs(*controller, up);
        }
    }
}

TEST_F(Input, KeyboardAxesAndTheirPairs)
{
    struct Case
    {
        unsigned char key;
        float WiiController::*axis;
        float value;
    };
    WiiController* keys = PCInput_GetController();
    const Case cases[] = {{'i', &WiiController::pitch, -Pi}, {'k', &WiiController::pitch, Pi},
                          {'j', &WiiController::yaw, -Pi},   {'l', &WiiController::yaw, Pi},
                          {'u', &WiiController::roll, -Pi},  {'o', &WiiController::roll, Pi}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        keyboardDown(c.key, 0, 0);
        EXPECT_EQ(keys->*c.axis, c.value);
        keyboardUp(c.key, 0, 0);
        EXPECT_EQ(keys->*c.axis, 0.0f);
    }
    keyboardDown('w', 0, 0);
    EXPECT_EQ(keys->nunchukJoystickDirection.y, -1.0f);
    keyboardDown('s', 0, 0);
    EXPECT_EQ(keys->nunchukJoystickDirection.y, 1.0f);
    keyboardUp('s', 0, 0);
    keyboardUp('w', 0, 0);
    // Releasing either key of a pair zeroes the axis, though the other is still down.
    keyboardDown('a', 0, 0);
    EXPECT_EQ(keys->nunchukJoystickDirection.x, -1.0f);
    keyboardDown('d', 0, 0);
    EXPECT_EQ(keys->nunchukJoystickDirection.x, 1.0f);
    keyboardUp('a', 0, 0);
    EXPECT_EQ(keys->nunchukJoystickDirection.x, 0.0f);
    EXPECT_EQ(keys->heldButtons, 0u);
}

TEST_F(Input, ArrowKeysAndMouse)
{
    WiiController* keys = PCInput_GetController();
    specialKeyDown(GLUT_KEY_LEFT, 0, 0);
    specialKeyDown(GLUT_KEY_UP, 0, 0);
    specialKeyDown(GLUT_KEY_RIGHT, 0, 0);
    specialKeyDown(GLUT_KEY_DOWN, 0, 0);
    specialKeyDown(GLUT_KEY_F1, 0, 0);
    EXPECT_EQ(keys->heldButtons, static_cast<uint32_t>(ButtonLeft | ButtonUp | ButtonRight | ButtonDown));
    specialKeyUp(GLUT_KEY_UP, 0, 0);
    EXPECT_EQ(keys->heldButtons, static_cast<uint32_t>(ButtonLeft | ButtonRight | ButtonDown));
    EXPECT_EQ(keys->releasedButtons, static_cast<uint32_t>(ButtonUp));
    WiiController_Init(keys, 0);

    mouseKey(GLUT_RIGHT_BUTTON, GLUT_DOWN, 5, 5);
    EXPECT_TRUE(WiiController_ButtonPress(keys, ButtonB));
    EXPECT_TRUE(WiiController_ButtonHeld(keys, ButtonB));
    WiiController_StartFrame(keys);
    mouseKey(GLUT_RIGHT_BUTTON, GLUT_UP, 5, 5);
    EXPECT_FALSE(WiiController_ButtonHeld(keys, ButtonB));
    EXPECT_TRUE(WiiController_ButtonRelease(keys, ButtonB));
    mouseKey(GLUT_LEFT_BUTTON, GLUT_DOWN, 5, 5);
    mouseKey(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 5, 5);
    mouseKey(3, GLUT_DOWN, 5, 5); // wheel
    EXPECT_EQ(keys->heldButtons, static_cast<uint32_t>(ButtonA));

    // y counts up from the bottom of the viewport's height.
    mouseMove(12, 0);
    EXPECT_EQ(keys->cursorPosition.x, 12.0f);
    EXPECT_EQ(keys->cursorPosition.y, 480.0f);
    mouseMove(3, 470);
    EXPECT_EQ(keys->cursorPosition.y, 10.0f);
}

// The cursor is in the viewport's pixels from its bottom-left corner, the
// bars of a window of another shape taken off. GLUT gives window pixels from
// the top-left corner: the viewport's top-left, centre and bottom-right
// pixels, and the window's bottom-left one on a bar.
TEST_F(Input, CursorIsInViewportPixels)
{
    struct Case
    {
        int32_t width, height; // the window
        Viewport viewport;     // as the reshape leaves it, origin bottom-left
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1000, 480, {180, 0, 640, 480}}, // pillarboxed
        {640, 600, {0, 60, 640, 480}},   // letterboxed
        {1280, 1000, {0, 20, 1280, 960}},
    };
    WiiController* keys = PCInput_GetController();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Platform_ResizeWindow(c.width, c.height);
        const Viewport v = vorn_GetViewport();
        ASSERT_TRUE(v.x == c.viewport.x && v.y == c.viewport.y && v.width == c.viewport.width &&
                    v.height == c.viewport.height);
        const int32_t top = c.height - v.y - v.height; // the viewport's top row from the window's top
        struct
        {
            int32_t x, y;
            float cursorX, cursorY;
        } const points[] = {
            {v.x, top, 0, float(v.height)},
            {v.x + v.width / 2, top + v.height / 2, float(v.width / 2), float(v.height / 2)},
            {v.x + v.width - 1, top + v.height - 1, float(v.width - 1), 1},
            {0, c.height - 1, float(-v.x), float(1 - v.y)},
        };
        for (const auto& p : points)
        {
            mouseMove(p.x, p.y);
            EXPECT_EQ(keys->cursorPosition.x, p.cursorX) << p.x << ", " << p.y;
            EXPECT_EQ(keys->cursorPosition.y, p.cursorY) << p.x << ", " << p.y;
        }
    }
}

// Keyboard auto-repeat, or a device that reports a button down twice: every
// down report is a new press for the frame that follows it, held or not.
TEST_F(Input, RepeatedDownReportPressesAgain)
{
    addDevice(0, 2, 2);
    scan();
    struct Source
    {
        const char* name;
        std::function<void()> down;
        uint32_t button;
    };
    const Source sources[] = {
        {"letter", [] { keyboardDown('z', 0, 0); }, ButtonZ},
        {"Escape", [] { keyboardDown(27, 0, 0); }, ButtonHome},
        {"arrow", [] { specialKeyDown(GLUT_KEY_UP, 0, 0); }, ButtonUp},
        {"mouse", [] { mouseKey(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0); }, ButtonA},
        {"joystick", [this] { send(0, JS_EVENT_BUTTON, 1, 1); }, ButtonB},
    };
    const WiiController* c = Platform_GetController(0);
    for (const Source& source : sources)
    {
        SCOPED_TRACE(source.name);
        // Input arrives between the end of one frame and the next tick.
        const bool reportDown[] = {true, false, true, true};
        for (bool report : reportDown)
        {
            Platform_StartNextFrameControllers();
            if (report)
                source.down();
            Platform_ReadControllers();
            EXPECT_EQ(WiiController_ButtonPress(c, source.button), report);
            EXPECT_TRUE(WiiController_ButtonHeld(c, source.button));
        }
    }
}

TEST_F(Input, ScanSkipsSmallDevicesAndNamesSlotsInOrder)
{
    addDevice(0, 2, 1);
    addDevice(1, 8, 12, nullptr);
    addDevice(2, 6, 10, "Gamepad Two");
    std::string log = scan();
    EXPECT_NE(log.find("Device 0 has too few buttons or axis\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Joystick Init 0 Unknown : 8 axii 12 buttons\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Joystick Init 1 Gamepad Two : 6 axii 10 buttons\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not open js3\n"), std::string::npos) << log;
    EXPECT_TRUE(Joystick_IsConnected(0));
    EXPECT_TRUE(Joystick_IsConnected(1));
    EXPECT_FALSE(Joystick_IsConnected(2));
    EXPECT_EQ(Joystick_Get(0)->axisCount, 8u);
    EXPECT_EQ(Joystick_Get(1)->buttonCount, 10u);
}

TEST_F(Input, ScanToleratesDevicesThatAreNoJoysticks)
{
    // No fake answer: the count requests fail with ENOTTY and count as 0.
    ASSERT_EQ(mkfifo(path(0).c_str(), 0600), 0);
    std::string log = scan();
    EXPECT_NE(log.find("Device 0 has too few buttons or axis\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not open js1\n"), std::string::npos) << log;
    EXPECT_FALSE(Joystick_IsConnected(0));

    std::string none = CaptureStdout([] { Joystick_InitFromPathFormat("/nonexistent/js%d"); });
    EXPECT_NE(none.find("Could not open js0\n"), std::string::npos) << none;
    EXPECT_FALSE(Joystick_IsConnected(0));
    EXPECT_FALSE(Platform_IsControllerConnected(1));
    EXPECT_TRUE(Platform_IsControllerConnected(0));
}

TEST_F(Input, LongNameIsCutAndTerminated)
{
    std::string name(200, 'N');
    addDevice(0, 2, 2, name.c_str());
    std::string log = scan();
    EXPECT_NE(log.find("Joystick Init 0 " + std::string(127, 'N') + " : 2 axii 2 buttons\n"),
              std::string::npos)
        << log;
}

TEST_F(Input, JoystickButtonsMapToWiiButtons)
{
    addDevice(0, 2, 12);
    scan();
    const uint32_t expected[] = {ButtonA, ButtonB,     Button1,    Button2,   ButtonC,
                                 ButtonZ, ButtonMinus, ButtonPlus, ButtonHome};
    WiiController* pad = &Joystick_Get(0)->controllerState;
    for (uint8_t number = 0; number < 9; number++)
    {
        SCOPED_TRACE(number);
        send(0, JS_EVENT_BUTTON, number, 1);
        nextFrame();
        EXPECT_EQ(pad->heldButtons, expected[number]);
        EXPECT_TRUE(WiiController_ButtonPress(Platform_GetController(0), expected[number]));
        send(0, JS_EVENT_BUTTON, number, 0);
        nextFrame();
        EXPECT_EQ(pad->heldButtons, 0u);
        EXPECT_TRUE(WiiController_ButtonRelease(Platform_GetController(0), expected[number]));
    }
    // No button beyond 8, and a button already held at open counts only once it changes.
    send(0, JS_EVENT_BUTTON, 9, 1);
    send(0, JS_EVENT_BUTTON | JS_EVENT_INIT, 0, 1);
    nextFrame();
    EXPECT_EQ(pad->heldButtons, 0u);
    EXPECT_EQ(pad->pressedButtons, 0u);
}

TEST_F(Input, StickAndNormalisation)
{
    addDevice(0, 2, 2);
    scan();
    WiiController* pad = &Joystick_Get(0)->controllerState;
    struct Case
    {
        int16_t value;
        float expected;
    };
    const Case cases[] = {{-32767, -1.0f}, {32767, 1.0f}, {0, 0.0f}, {-32768, -32768.0f / 32767.0f}};
    for (const Case& c : cases)
    {
        send(0, JS_EVENT_AXIS, 1, c.value);
        nextFrame();
        EXPECT_EQ(pad->nunchukJoystickDirection.y, c.expected) << c.value;
    }
    EXPECT_LT(Joystick_NormalizeAxis(-32768), -1.0f);
    send(0, JS_EVENT_AXIS, 0, 16384);
    nextFrame();
    EXPECT_FLOAT_EQ(pad->nunchukJoystickDirection.x, 16384.0f / 32767.0f);
    // Events of a pair beyond the stored ones are dropped.
    send(0, JS_EVENT_AXIS, 4, 32767);
    nextFrame();
    EXPECT_EQ(pad->pitch, 0.0f);
    EXPECT_EQ(pad->yaw, 0.0f);
}

TEST_F(Input, TriggersDriveYawByTheSmallerAndLargerRules)
{
    addDevice(0, 8, 2);
    scan();
    WiiController* pad = &Joystick_Get(0)->controllerState;
    send(0, JS_EVENT_AXIS, 2, -32767); // left trigger at rest
    nextFrame();
    EXPECT_EQ(pad->yaw, 0.0f);
    send(0, JS_EVENT_AXIS, 2, 32767);
    nextFrame();
    EXPECT_FLOAT_EQ(pad->yaw, -Pi);
    send(0, JS_EVENT_AXIS, 2, -32767);
    nextFrame();
    EXPECT_FLOAT_EQ(pad->yaw, -Pi);
    send(0, JS_EVENT_AXIS, 3, 32767);
    nextFrame();
    EXPECT_FLOAT_EQ(pad->roll, Pi);
    send(0, JS_EVENT_AXIS, 5, -32767); // right trigger at rest raises yaw to 0
    nextFrame();
    EXPECT_EQ(pad->yaw, 0.0f);
    send(0, JS_EVENT_AXIS, 4, -16384);
    nextFrame();
    EXPECT_FLOAT_EQ(pad->pitch, -16384.0f / 32767.0f * Pi);
    EXPECT_EQ(pad->yaw, 0.0f);
    send(0, JS_EVENT_AXIS, 5, 32767);
    nextFrame();
    EXPECT_FLOAT_EQ(pad->yaw, Pi);
}

TEST_F(Input, InitialAxisStateIsStoredWithoutEffect)
{
    addDevice(0, 8, 2);
    scan();
    WiiController* pad = &Joystick_Get(0)->controllerState;
    send(0, JS_EVENT_AXIS | JS_EVENT_INIT, 2, -32767);
    send(0, JS_EVENT_AXIS | JS_EVENT_INIT, 0, 32767);
    nextFrame();
    EXPECT_EQ(pad->nunchukJoystickDirection.x, 0.0f);
    EXPECT_EQ(pad->yaw, 0.0f);
    // Moving the other axis of the pair uses the stored resting trigger, so
    // the untouched trigger reads released rather than half pressed.
    send(0, JS_EVENT_AXIS, 3, 0);
    nextFrame();
    EXPECT_EQ(pad->yaw, 0.0f);
    send(0, JS_EVENT_AXIS, 1, 0);
    nextFrame();
    EXPECT_EQ(pad->nunchukJoystickDirection.x, 1.0f);
}

TEST_F(Input, HatActsOnlyOnTheAxisItNames)
{
    addDevice(0, 8, 2);
    scan();
    WiiController* pad = &Joystick_Get(0)->controllerState;
    send(0, JS_EVENT_AXIS, 6, -32767);
    nextFrame();
    EXPECT_EQ(pad->heldButtons, static_cast<uint32_t>(ButtonLeft));
    // Straight from left to right: never both held.
    send(0, JS_EVENT_AXIS, 6, 32767);
    nextFrame();
    EXPECT_EQ(pad->heldButtons, static_cast<uint32_t>(ButtonRight));
    EXPECT_TRUE(WiiController_ButtonRelease(pad, ButtonLeft));
    // An event on y neither releases nor presses again the held x direction.
    Platform_StartNextFrameControllers();
    send(0, JS_EVENT_AXIS, 7, -32767);
    Platform_ReadControllers();
    EXPECT_EQ(pad->heldButtons, static_cast<uint32_t>(ButtonRight | ButtonUp));
    EXPECT_EQ(pad->pressedButtons, static_cast<uint32_t>(ButtonUp));
    send(0, JS_EVENT_AXIS, 7, 32767);
    nextFrame();
    EXPECT_EQ(pad->heldButtons, static_cast<uint32_t>(ButtonRight | ButtonDown));
    // Centre on x lets go of both sides, with their released bits.
    Platform_StartNextFrameControllers();
    send(0, JS_EVENT_AXIS, 6, 0);
    Platform_ReadControllers();
    EXPECT_EQ(pad->heldButtons, static_cast<uint32_t>(ButtonDown));
    EXPECT_EQ(pad->releasedButtons, static_cast<uint32_t>(ButtonLeft | ButtonRight));
}

TEST_F(Input, PartialEventWaitsForItsRest)
{
    addDevice(0, 2, 2);
    scan();
    js_event event = {0, 1, JS_EVENT_BUTTON, 0};
    const char* bytes = reinterpret_cast<const char*>(&event);
    ASSERT_EQ(write(writers_[0], bytes, 3), 3);
    nextFrame();
    EXPECT_EQ(Platform_GetController(0)->heldButtons, 0u);
    ASSERT_EQ(write(writers_[0], bytes + 3, 5), 5);
    send(0, JS_EVENT_BUTTON, 1, 1);
    nextFrame();
    EXPECT_EQ(Platform_GetController(0)->heldButtons, static_cast<uint32_t>(ButtonA | ButtonB));
}

TEST_F(Input, VanishedJoystickIsDisconnectedOnce)
{
    addDevice(0, 2, 2);
    addDevice(1, 2, 2);
    scan();
    Platform_MapJoystickToController(1, 2);
    send(1, JS_EVENT_BUTTON, 0, 1);
    nextFrame();
    EXPECT_TRUE(Platform_IsControllerConnected(2));
    EXPECT_TRUE(WiiController_ButtonHeld(Platform_GetController(2), ButtonA));

    disconnectDevice(1);
    std::string log = CaptureStdout([] { nextFrame(); });
    EXPECT_NE(log.find("[Warning] "), std::string::npos) << log;
    EXPECT_NE(log.find("Joystick 1 disconnected\n"), std::string::npos) << log;
    EXPECT_FALSE(Joystick_IsConnected(1));
    EXPECT_FALSE(Platform_IsControllerConnected(2));
    // Its button does not stay stuck on the controller it fed.
    EXPECT_FALSE(WiiController_ButtonHeld(Platform_GetController(2), ButtonA));
    std::string later = CaptureStdout(
        []
        {
            nextFrame();
            nextFrame();
        });
    EXPECT_EQ(later, "");
    EXPECT_TRUE(Joystick_IsConnected(0));
}

// A game waiting for the release of a button held while the device went
// away gets it on the frame of the disconnect, then sees nothing held.
TEST_F(Input, UnpluggedJoystickReleasesWhatItHeld)
{
    addDevice(0, 2, 9);
    addDevice(1, 2, 9);
    scan();
    Platform_MapJoystickToController(1, 2);
    send(0, JS_EVENT_BUTTON, 0, 1);
    send(0, JS_EVENT_BUTTON, 8, 1);
    send(1, JS_EVENT_BUTTON, 1, 1);
    nextFrame();
    nextFrame();
    struct Case
    {
        uint32_t controller, held;
    } cases[] = {{0, ButtonA | ButtonHome}, {2, ButtonB}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(Platform_GetController(c.controller)->heldButtons, c.held) << c.controller;
        EXPECT_EQ(Platform_GetController(c.controller)->releasedButtons, 0u) << c.controller;
    }
    disconnectDevice(0);
    disconnectDevice(1);
    CaptureStdout([] { nextFrame(); });
    for (const Case& c : cases)
    {
        const WiiController* controller = Platform_GetController(c.controller);
        EXPECT_EQ(controller->releasedButtons, c.held) << c.controller;
        EXPECT_EQ(controller->heldButtons, 0u) << c.controller;
        EXPECT_EQ(controller->pressedButtons, 0u) << c.controller;
    }
    nextFrame();
    for (const Case& c : cases)
    {
        const WiiController* controller = Platform_GetController(c.controller);
        EXPECT_EQ(controller->releasedButtons, 0u) << c.controller;
        EXPECT_EQ(controller->heldButtons, 0u) << c.controller;
    }
}

TEST_F(Input, JoystickZeroJoinsKeyboardAndMouse)
{
    addDevice(0, 2, 2);
    scan();
    keyboardDown('1', 0, 0);
    mouseMove(40, 80);
    send(0, JS_EVENT_BUTTON, 0, 1);
    send(0, JS_EVENT_AXIS, 0, -32767);
    nextFrame();
    WiiController* c = Platform_GetController(0);
    EXPECT_EQ(c->heldButtons, static_cast<uint32_t>(Button1 | ButtonA));
    EXPECT_EQ(c->nunchukJoystickDirection.x, -1.0f);
    EXPECT_EQ(c->cursorPosition.x, 40.0f);
    EXPECT_EQ(c->controllerNumber, 0);
}

TEST_F(Input, FurtherJoysticksReplaceTheirController)
{
    addDevice(0, 2, 2);
    addDevice(1, 2, 2);
    scan();
    keyboardDown('1', 0, 0);
    send(0, JS_EVENT_BUTTON, 0, 1);
    send(1, JS_EVENT_BUTTON, 1, 1);
    nextFrame();
    // Unmapped, the second joystick wins controller 0 over the keyboard and joystick 0.
    EXPECT_EQ(Platform_GetController(0)->heldButtons, static_cast<uint32_t>(ButtonB));

    Platform_MapJoystickToController(4, 0);
    Platform_MapJoystickToController(1, 4);
    nextFrame();
    EXPECT_EQ(Platform_GetController(0)->heldButtons, static_cast<uint32_t>(ButtonB));
    EXPECT_FALSE(Platform_IsControllerConnected(2));

    Platform_MapJoystickToController(1, 2);
    nextFrame();
    EXPECT_EQ(Platform_GetController(0)->heldButtons, static_cast<uint32_t>(Button1 | ButtonA));
    EXPECT_EQ(Platform_GetController(2)->heldButtons, static_cast<uint32_t>(ButtonB));
    EXPECT_EQ(Platform_GetController(2)->controllerNumber, 2);
    EXPECT_TRUE(Platform_IsControllerConnected(2));
    EXPECT_FALSE(Platform_IsControllerConnected(3));
    EXPECT_FALSE(Platform_IsControllerConnected(7));
}
