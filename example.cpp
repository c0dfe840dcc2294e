// example: the Example object: its script side (the host for the main
// script, its init once and its frame every frame) and its native demo
// screens (a feature menu and the panels it switches).
#include "example.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-defaultfont.h"
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-gui.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-mesh.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>

// The one object lives in static storage, so every field not set here
// starts at zero.
Example::Example()
{
    // Init later sets cameraDistance to 30, so this value of 1 only holds until Init runs.
    cameraDistance = 1.0f;
    showAngelScript = false;
}

// The script's init runs only when loading returned a script, but the texture listing runs either
// way, so it also lists whatever that init loaded.
void Example::AngelInit()
{
    angelScript = vorn_InitAngelScript("scripts/angel.cpp", "scripts", "example");
    if (angelScript != nullptr)
        vorn_RunAngelScriptInit(angelScript);
    AssetManager_PrintLoadedTextures();
}

// Passes this frame's delta time to the script; with no script loaded, the frame does nothing.
void Example::AngelFrame()
{
    if (angelScript != nullptr)
        vorn_RunAngelScriptFrame(angelScript, vorn_GetDeltaTime());
}

void Example::Quit() {}

// ---- The native demo ----

// The scene pair sits at these distances beyond cameraDistance, which the
// camera buttons move.
static const float NearSceneOffset = 5.0f;
// With the distance of 30 that Init sets, the near scene's camera sits at 35 and the far one's at
// 45, both inside the far plane of 100 that DrawScene uses.
static const float FarSceneOffset = 15.0f;

static const color32 White = 0xFFFFFFFFu;

// Reads one entry of the default palette; the panels use index 5 for background and idle squares
// and index 2 for lit ones.
static color32 defaultColor(uint8_t index)
{
    return Palette_GetColor(Palette_GetDefault(), index);
}

// The example ships no FBX files: the demo's two scenes are built from the
// mesh builders, each one node with a matcap material on a loaded picture,
// sized for the distances and scales the 3D panel draws them at.
static Scene* meshScene(const char* name, Mesh* mesh, TextureHandle picture, float size)
{
    // The node goes in at the scene's root (no parent node), gets a uniform scale of size on all
    // three axes, and its material is also added to the scene.
    Scene* scene = Scene_CreateEmpty();
    Material* material = Material_Load(name, AssetManager_GetTexture(picture), MaterialTypeMatcap);
    Node* node = Node_Create(1);
    Node_SetContent(node, name, mesh, material);
    node->transform->scale = Vector3New(size, size, size);
    Scene_AddMaterial(scene, material);
    Scene_AddChildNode(scene, nullptr, node);
    return scene;
}

void Example::Init()
{
    // Set up first, before anything below can log, so the log panel has lines to read; DrawLog
    // asks for 33 of them.
    Log_SaveLines(256);

    texture = vorn_LoadTexture("assets/brok.png");
    vorn_SetTextureFilter(texture, TextureFilterLinear);
    tileSheet = vorn_LoadTexture("assets/pim_tiles.png");
    // Tiles are cut into 64 by 64 cells and fruits into 16 by 16 cells; DrawSprites reads these
    // cell sizes back.
    vorn_CreateSpriteAtlas(tileSheet, 64, 64);
    fruitSheet = vorn_LoadTexture("assets/fruits.png");
    vorn_CreateSpriteAtlas(fruitSheet, 16, 16);
    fontTexture = vorn_LoadTexture("assets/font8x16.png");
    vorn_CreateFont(fontTexture, 8, 16, 32);

    // Every panel uses the built-in font and is created once here; the Draw methods only start and
    // fill them each frame.
    Texture* font = DefaultFont_GetDefaultFont();
    titleMenu = Menu_CreateWindowed(font, 128, 256, "ORBA KIV", 1.0f, 1.0f);
    cameraMenu = Menu_CreateWindowed(font, 128, 256, "Camera", 2.0f, 1.0f);
    controlsMenu = Menu_CreateWindowed(font, 128, 356, "Controls", 1.0f, 1.0f);
    performanceMenu = Menu_CreateWindowed(font, 256, 64, "Performance", 1.0f, 1.0f);
    audioMenu = Menu_CreateWindowed(font, 256, 256, "Audio", 1.0f, 1.0f);
    logMenu = Menu_CreateWindowed(font, 620, 256, "Log", 1.0f, 1.0f);
    rocketMenu = Menu_CreateWindowed(font, 256, 356, "Rocket", 1.0f, 1.0f);
    angelMenu = Menu_CreateWindowed(font, 256, 32, "AngelScript", 1.0f, 1.0f);

    // The icosahedron gets a node scale of 8; the star ring keeps scale 1, and DrawIcosa shrinks
    // it further by 0.1.
    nearScene =
        meshScene("Icosahedron", Mesh_CreateIcosahedron(MeshFlagNormals | MeshFlagUVs), tileSheet, 8.0f);
    farScene =
        meshScene("Star ring", Mesh_CreateStarBorder(20.0f, 150.0f, 0.5f, 8, MeshFlagNormals | MeshFlagUVs),
                  texture, 1.0f);

    rotationSpeed = Vector3New(0.0f, 1.0f, 0.0f);
    cameraDistance = 30.0f;

    // DrawAudio hides the buttons of any music whose handle is not valid; the blip sound is used
    // without that check.
    blipSound = vorn_LoadSound("assets/blipSelect.wav");
    oggMusic = vorn_LoadSound("assets/sample3.ogg");
    mp3Music = vorn_LoadSound("assets/test_jam.mp3");
}

void Example::Update()
{
    // Caches once per frame the values the panels read: the timing panel prints these two, and the
    // input panel places its cursor at cursorPosition.
    elapsedSeconds = vorn_GetElapsedSeconds();
    deltaTime = vorn_GetDeltaTime();
    const WiiController* controller = vorn_GetController(0);
    cursorPosition = WiiController_GetCursorPosition(controller);
    aPressed = WiiController_ButtonPress(controller, ButtonA);
    aHeld = WiiController_ButtonHeld(controller, ButtonA);
}

static void identityModelView(void)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Example::Draw()
{
    // Sets the background colour to palette index 5 before any drawing.
    vorn_glClearColor32(defaultColor(5));
    vorn_InitOrthoProjection();
    identityModelView();
    if (show3D)
        DrawIcosa();
    // DrawScene leaves a perspective projection and a camera matrix in place, so the 2D state is
    // set again before the panels draw over the 3D pair.
    vorn_InitOrthoProjection();
    identityModelView();
    if (showLog)
        DrawLog();
    if (showSprites)
        DrawSprites();
    if (showTexture)
        DrawTexture();
    if (showCamera)
        DrawCameraControls();
    if (showInputs)
        DrawInputInfo();
    if (showPerformance)
        DrawTimingInfo();
    if (showAudio)
        DrawAudio();
    if (showRocket)
        DrawRocket();
    if (showAngelScript)
        DrawAngel();
    // Drawn last so the feature menu and its cursor sit above every panel.
    DrawMenu();
}

// The camera distance is restored after the pair, so the buttons' changes
// last from frame to frame.
void Example::DrawIcosa()
{
    float base = cameraDistance;
    cameraDistance = base + NearSceneOffset;
    DrawScene(nearScene, Vector3New(1.0f, 1.0f, 1.0f));
    cameraDistance = base + FarSceneOffset;
    // The far scene is drawn at a tenth of its node scale, so the star ring ends up at 1 × 0.1.
    DrawScene(farScene, Vector3New(0.1f, 0.1f, 0.1f));
    cameraDistance = base;
}

void Example::DrawScene(Scene* scene, Vector3 scale)
{
    // A null scene returns before any GL state is changed.
    if (scene == nullptr)
        return;
    // Field of view 75 with near and far planes at 0.1 and 100; the camera sits on the z axis at
    // cameraDistance, looking at the origin with y up.
    vorn_InitPerspectiveProjection(75.0f, 0.1f, 100.0f);
    vorn_InitCamera(Vector3New(0.0f, 0.0f, cameraDistance), Vector3New(0.0f, 0.0f, 0.0f),
                    Vector3New(0.0f, 1.0f, 0.0f));
    vorn_SetDepthTest(true);
    glDepthMask(GL_TRUE);
    vorn_SetFaceCulling(true);
    glShadeModel(GL_FLAT);
    vorn_glColor32(White);

    // The push and pop keep the rotation and scale from leaking into the next scene's camera
    // matrix.
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.0f);
    // The angle is speed × total seconds × 10 degrees, so a button press changes the angle at once
    // as well as the rate: at 20 s, raising y speed from 1 to 2 moves the mesh from 200 to 400
    // degrees.
    float t = vorn_GetElapsedSeconds();
    glRotatef(rotationSpeed.x * t * 10.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(rotationSpeed.y * t * 10.0f, 0.0f, 1.0f, 0.0f);
    glRotatef(rotationSpeed.z * t * 10.0f, 0.0f, 0.0f, 1.0f);
    glScalef(scale.x, scale.y, scale.z);
    Scene_Draw(scene);
    glPopMatrix();

    vorn_SetDepthTest(false);
}

void Example::DrawLog()
{
    Menu_Start(logMenu, 10, static_cast<int16_t>(vorn_GetScreenHeight() / 2 + 48), 256);
    // Asks for 33 lines, from 32 back down to 0, one Menu_Text row each.
    for (int32_t back = 32; back >= 0; back--)
        Menu_Text(logMenu, Log_GetLastLine(back));
}

void Example::DrawSprites()
{
    vorn_glSetAlphaTest(true);
    vorn_glSetTransparency(true);
    // Draws the 16 fruits as a 4 by 4 grid at scale 2, so cells step 2 × 16 = 32 pixels; row 0
    // sits at y 32 and row 3 at y 128, and index 4 × row + column runs 0 to 15.
    float s = static_cast<float>(vorn_GetInt(fruitSheet, SpriteWidth));
    for (int32_t row = 0; row < 4; row++)
        for (int32_t column = 0; column < 4; column++)
            vorn_DrawSpriteEx(fruitSheet, static_cast<uint16_t>(4 * row + column), column * 2.0f * s,
                              (2.0f * row + 2.0f) * s, 2.0f, White);
    float w = static_cast<int16_t>(vorn_GetInt(tileSheet, SpriteWidth));
    float h = static_cast<int16_t>(vorn_GetInt(tileSheet, SpriteHeight));
    // Four tiles at scale 2 run down the right edge at x = screen width − 128 for 64-pixel cells,
    // stepping down 128 pixels each from the screen height.
    float x = static_cast<float>(vorn_GetScreenWidth()) - 2.0f * h;
    for (uint16_t i = 0; i < 4; i++)
        vorn_DrawSpriteEx(tileSheet, i, x, static_cast<float>(vorn_GetScreenHeight()) - i * 2.0f * w, 2.0f,
                          White);
}

void Example::DrawTexture()
{
    float width = static_cast<float>(vorn_GetInt(texture, TextureWidth));
    float height = static_cast<float>(vorn_GetInt(texture, TextureHeight));
    // Centres the texture on the screen's middle; the width and height are halved in integer
    // arithmetic before the cast.
    Vector2 at = vorn_CalculateAlignedTopLeft(AlignCentered, AlignCentered,
                                              static_cast<float>(vorn_GetScreenWidth() / 2),
                                              static_cast<float>(vorn_GetScreenHeight() / 2), width, height);
    vorn_DrawTexture(texture, at.x, at.y);
}

void Example::DrawCameraControls()
{
    Menu* m = cameraMenu;
    Menu_Start(m, 10, static_cast<int16_t>(vorn_GetScreenHeight() - 10), 64);
    Menu_Text(m, "Control camera");
    // Each press changes the distance or a rotation speed by 1; Reset zeroes only the rotation
    // speeds, not the distance.
    if (Menu_Button(m, "Closer!"))
        cameraDistance -= 1.0f;
    if (Menu_Button(m, "Away!"))
        cameraDistance += 1.0f;
    if (Menu_Button(m, "Rotate Left"))
        rotationSpeed.y -= 1.0f;
    if (Menu_Button(m, "Rotate right!"))
        rotationSpeed.y += 1.0f;
    if (Menu_Button(m, "Rotate Up"))
        rotationSpeed.x -= 1.0f;
    if (Menu_Button(m, "Rotate Down!"))
        rotationSpeed.x += 1.0f;
    if (Menu_Button(m, "Rotate CW"))
        rotationSpeed.z -= 1.0f;
    if (Menu_Button(m, "Rotate CCW!"))
        rotationSpeed.z += 1.0f;
    if (Menu_Button(m, "Reset "))
        rotationSpeed = Vector3New(0.0f, 0.0f, 0.0f);
}

void Example::DrawInputInfo()
{
    // The eight buttons shown as flags; the four D pad buttons are shown by DrawDPad instead.
    static const WiiButtons buttons[] = {ButtonA, ButtonB, ButtonPlus, ButtonMinus,
                                         Button1, Button2, ButtonZ,    ButtonC};
    Menu* m = controlsMenu;
    const WiiController* controller = vorn_GetController(0);
    Menu_StartInput(m, 10, static_cast<int16_t>(vorn_GetScreenHeight() - 10), 100, false, false,
                    cursorPosition);
    Menu_Text(m, "Buttons");
    for (WiiButtons button : buttons)
        Menu_Flag(m, WiiController_GetButtonSymbol(button), WiiController_ButtonHeld(controller, button));
    // The text height sets the square size; each drawing starts 50 pixels in at the menu's current
    // y, and Menu_Skip then reserves three sizes of height so the next row falls below it.
    int16_t size = static_cast<int16_t>(m->textHeight);
    Menu_Text(m, "D pad");
    DrawDPad(static_cast<int16_t>(m->x + 50.0f), static_cast<int16_t>(m->y), size);
    Menu_Skip(m, 3 * size);
    Menu_Text(m, "Joystick");
    DrawJoystick(static_cast<int16_t>(m->x + 50.0f), static_cast<int16_t>(m->y), size);
    Menu_Skip(m, 3 * size);
    // Angles are converted to degrees and printed whole.
    Menu_TextF(m, "Pitch %.0f ", static_cast<double>(Rad2Deg(WiiController_GetPitch(controller))));
    Menu_TextF(m, "Yaw %.0f", static_cast<double>(Rad2Deg(WiiController_GetYaw(controller))));
    Menu_TextF(m, "Roll %.0f", static_cast<double>(Rad2Deg(WiiController_GetRoll(controller))));
}

void Example::DrawTimingInfo()
{
    Menu_Start(performanceMenu, 10, static_cast<int16_t>(vorn_GetScreenHeight() - 10), 128);
    Menu_TextF(performanceMenu, "Deltatime %.4f", static_cast<double>(deltaTime));
    Menu_TextF(performanceMenu, "Elapsed seconds: %.2f", static_cast<double>(elapsedSeconds));
}

static double elapsedSecondsOf(SoundHandle sound)
{
    // Converts milliseconds to seconds, e.g. 2500 ms gives 2.50.
    return vorn_GetInt(sound, SoundElapsedMs) / 1000.0;
}

void Example::DrawAudio()
{
    struct Music
    {
        SoundHandle sound;
        const char* play;
        const char* pause;
        const char* stop;
    };
    const Music musics[] = {{mp3Music, "Play Mp3", "Pause Mp3", "Stop Mp3"},
                            {oggMusic, "Play Ogg", "Pause Ogg", "Stop Ogg"}};
    Menu* m = audioMenu;
    Menu_Start(m, 10, static_cast<int16_t>(vorn_GetScreenHeight() - 10), 128);
    for (const Music& music : musics)
    {
        if (!Handle_IsValid(music.sound))
            continue;
        if (Menu_Button(m, music.play))
            vorn_PlaySound(music.sound);
        // While the sound is paused, the short-circuit skips Menu_Button, so no pause button is
        // made at all.
        if (!vorn_GetBool(music.sound, SoundPaused) && Menu_Button(m, music.pause))
            vorn_PauseSound(music.sound);
        if (Menu_Button(m, music.stop))
            vorn_StopSound(music.sound);
        Menu_TextF(m, "Music elapsed: %.2f", elapsedSecondsOf(music.sound));
        DrawSoundStatus(static_cast<vornAudioStateEnum>(vorn_GetInt(music.sound, SoundStatus)));
    }
    if (Menu_Button(m, "Play Sound"))
        vorn_PlaySound(blipSound);
    Menu_TextF(m, "Sound elapsed: %.2f", elapsedSecondsOf(blipSound));
    DrawSoundStatus(static_cast<vornAudioStateEnum>(vorn_GetInt(blipSound, SoundStatus)));
}

void Example::DrawSoundStatus(vornAudioStateEnum state)
{
    struct Status
    {
        const char* text;
        IconSymbol icon;
        color32 color;
    };
    static const Status statuses[] = {{"Playing", IconPlay, 0x55FF55FFu},
                                      {"Paused", IconPause, 0xFFFFFFFFu},
                                      {"Stopped", IconStop, 0xFF5555FFu},
                                      {"Invalid", IconDot, 0x000000FFu}};
    // The table must follow the enum's first four values in order; any value of 4 or above draws
    // only a red dot with no text.
    uint32_t index = static_cast<uint32_t>(state);
    if (index < 4)
    {
        Menu_Text(audioMenu, statuses[index].text);
        Menu_Icon(audioMenu, statuses[index].icon, statuses[index].color);
    }
    else
        Menu_Icon(audioMenu, IconDot, 0xFF5555FFu);
}

void Example::DrawRocket()
{
    Menu_Start(rocketMenu, 10, static_cast<int16_t>(vorn_GetScreenHeight() - 10), 256);
    Menu_Text(rocketMenu, "VORN_ROCKET not defined");
}

void Example::DrawAngel()
{
    // Starts the AngelScript panel with no rows, so only its window is drawn.
    Menu_Start(angelMenu, 10, static_cast<int16_t>(vorn_GetScreenHeight() - 10), 256);
}

// The rocket panel has no row: it only tells that it is not built in.
void Example::DrawMenu()
{
    Menu* m = titleMenu;
    // The 164-pixel-wide menu is placed flush with the right edge, 8 pixels below the top.
    Menu_Start(m, static_cast<int16_t>(vorn_GetScreenWidth() - 164),
               static_cast<int16_t>(vorn_GetScreenHeight() - 8), 164);
    Menu_Text(m, "Toggle features");
    Menu_Toggle(m, "Sprites", &showSprites);
    Menu_Toggle(m, "3D", &show3D);
    Menu_Toggle(m, "Texture", &showTexture);
    Menu_Toggle(m, "Camera", &showCamera);
    Menu_Toggle(m, "Inputs", &showInputs);
    Menu_Toggle(m, "Performance", &showPerformance);
    Menu_Toggle(m, "Audio", &showAudio);
    Menu_Toggle(m, "Log", &showLog);
    Menu_Toggle(m, "AngelScript", &showAngelScript);
    Menu_DrawCursor(m);
}

// The four squares sit one size from the centre, one per direction, lit
// while their button is held.
void DrawDPad(int16_t x, int16_t y, int16_t size)
{
    struct Direction
    {
        float dx, dy;
        WiiButtons button;
    };
    static const Direction directions[] = {{0.0f, 1.0f, ButtonUp},
                                           {0.0f, -1.0f, ButtonDown},
                                           {-1.0f, 0.0f, ButtonLeft},
                                           {1.0f, 0.0f, ButtonRight}};
    const WiiController* controller = vorn_GetController(0);
    // With size 16, half is 8 and the centre is (x + 8, y − 8); each square's corner is one size
    // from the centre minus half, e.g. the right one starts at x + 16.
    int16_t half = static_cast<int16_t>(size / 2);
    float cx = static_cast<float>(x + half);
    float cy = static_cast<float>(y - half);
    float s = static_cast<float>(size);
    for (const Direction& d : directions)
    {
        // Palette index 2 while the direction's button is held, 5 otherwise.
        color32 color = defaultColor(WiiController_ButtonHeld(controller, d.button) ? 2 : 5);
        vorn_DrawRectangle(cx + d.dx * s - half, cy + d.dy * s - half, s, s, color);
    }
}

// An outline three sizes wide with the stick's square in its middle third
// at rest, moved one size per unit of stick.
void DrawJoystick(int16_t x, int16_t y, int16_t size)
{
    Vector2 stick = WiiController_GetNunchukJoystickDirection(vorn_GetController(0));
    float s = static_cast<float>(size);
    int16_t half = static_cast<int16_t>(size / 2);
    vorn_DrawRectangleLines(static_cast<float>(x - size), static_cast<float>(y), 3.0f * s, 3.0f * s,
                            defaultColor(5));
    // At size 16 and stick (0.5, 0), the square sits at x + 8 and y − 16; an odd size makes 2 ×
    // half one less than size.
    int16_t sx = static_cast<int16_t>(x + stick.x * s);
    int16_t sy = static_cast<int16_t>(y - 2 * half - stick.y * s);
    // Only an exact zero on both axes counts as at rest and gets the idle colour.
    bool atRest = stick.x == 0.0f && stick.y == 0.0f;
    vorn_DrawRectangle(sx, sy, s, s, defaultColor(atRest ? 5 : 2));
}
