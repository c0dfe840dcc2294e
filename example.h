// example: the example program's one object. It starts the script host for
// "scripts/angel.cpp" and runs the script's init and frame functions; all
// game logic lives in the script. The object also carries the fields of a
// native demo of the library, which the program itself never runs.
#pragma once
#include "vorn/vorn-angelscript.h"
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
