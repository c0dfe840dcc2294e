// example: the example program's one object. It starts the script host for
// "scripts/angel.cpp" and runs the script's init and frame functions; all
// game logic lives in the script. The object also carries the fields of a
// native demo of the library, which the program itself never runs.
#pragma once
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-sound.h"
#include "vorn/vorn-types.h"

struct Menu;
struct Scene;

class Example
{
  public:
    Example();

    // Creates the script host and runs the script's init function.
    void AngelInit();
    // Runs the script's frame function (after a rebuild a change asked for).
    void AngelFrame();
    // The example never runs the script's quit function.
    void Quit();

    // The native demo, an alternative to the script that the program itself
    // never calls: Init loads and creates what the panels use, Update
    // captures the frame's time and input, Draw draws the enabled panels and
    // the feature menu (it sets the clear colour but does not clear).
    void Init();
    void Update();
    void Draw();
    void DrawIcosa();
    void DrawLog();
    void DrawSprites();
    void DrawTexture();
    void DrawCameraControls();
    void DrawInputInfo();
    void DrawTimingInfo();
    void DrawAudio();
    void DrawRocket();
    void DrawAngel();
    void DrawMenu();
    void DrawScene(Scene* scene, Vector3 scale);
    void DrawSoundStatus(vornAudioStateEnum state);

    TextureHandle texture;
    TextureHandle tileSheet;
    TextureHandle fruitSheet;
    TextureHandle fontTexture;
    SoundHandle oggMusic;
    SoundHandle blipSound;
    SoundHandle mp3Music;
    Menu* titleMenu;
    Menu* cameraMenu;
    Menu* controlsMenu;
    Menu* performanceMenu;
    Menu* audioMenu;
    Menu* logMenu;
    Menu* rocketMenu;
    Menu* angelMenu;
    Scene* farScene;
    Scene* nearScene;
    float cameraDistance;
    Vector3 rotationSpeed;
    float deltaTime;
    float elapsedSeconds;
    vorn_AngelScript* angelScript; // null until AngelInit
    bool showSprites;
    bool show3D;
    bool showTexture;
    bool showCamera;
    bool showInputs;
    bool showPerformance;
    bool showAudio;
    bool showLog;
    bool showRocket;
    bool showAngelScript;
    Vector2 cursorPosition;
    bool aPressed;
    bool aHeld;
    bool musicLooping;
};

// Controller 0's D-pad and stick, drawn with their top-left corner at (x, y).
void DrawDPad(int16_t x, int16_t y, int16_t size);
void DrawJoystick(int16_t x, int16_t y, int16_t size);
