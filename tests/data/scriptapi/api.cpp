// Calls every registered group of the script API through the engine. The
// test reads the results back with glReadPixels: check i paints the cell at
// x = 4 + 8 i, y 14 to 20 green when it holds and red when it does not; the
// sprites, the texture and the text land at places the test knows. The
// pictures and the sound are written next to this script by the test.
TextureHandle sheet;
SoundHandle blip;
int frames = 0;

void cell(int index, bool ok)
{
    vorn_DrawRectangle(4.0f + index * 8.0f, 20.0f, 6.0f, 6.0f, ok ? 0x00FF00FF : 0xFF0000FF);
}

void angelscript_init()
{
    sheet = vorn_LoadTexture("sheet.png");
    vorn_CreateSpriteAtlas(sheet, 16, 16);
    blip = vorn_LoadSound("blip.wav");
}

bool typeNames()
{
    u8 a = 255; s8 b = -1; char c = 200; u16 d = 65535; s16 e = -2; u32 f = 1; s32 g = -3; u64 h = 4;
    s64 i = -5; sizetype j = 6;
    PaletteHandle p = 0; TextureHandle t = 0; SoundHandle s = 0; ImageHandle im = 0; SceneHandle sc = 0;
    ModelHandle m = 0; color32 col = 0xFFFFFFFF;
    return a == 255 && b < 0 && c == 200 && d == 65535 && e < 0 && f + g == -2 && h + i == -1 && j == 6 &&
           p + t + s + im + sc + m == 0 && col == 0xFFFFFFFF;
}

// A member after an int, a local and the temporary of a conditional: the
// engine lays each on a 4-byte boundary, and each must reach the natives
// whole.
class Named
{
    int id;
    zstr name;
}

bool zstrValues(bool pick)
{
    Named named;
    named.name = "sheet.png";
    zstr local = pick ? "sheet.png" : "blip.wav";
    zstr longName = "a/folder/name/longer/than/twenty-two.wav";
    return vorn_LoadTexture(named.name) == sheet && vorn_LoadTexture(local) == sheet &&
           vorn_LoadSound(pick ? "blip.wav" : "sheet.png") == blip &&
           vorn_LoadSound(longName) == 0xDEAD0BEE;
}

void angelscript_frame(float deltatime)
{
    frames++;
    vorn_InitOrthoProjection();
    vorn_glSetAlphaTest(false);

    cell(0, vorn_LoadTexture("sheet.png") == sheet);
    cell(1, (sheet >> 16) == 1 && (blip >> 16) == 2);
    cell(2, vorn_LoadSound("blip.WAV") == 0xDEAD0BEE);
    cell(3, vorn_GetScreenWidth() == 160 && vorn_GetScreenHeight() == 120);
    cell(4, deltatime == 0.25f && vorn_GetElapsedSeconds() >= 0.0f && vorn_GetDeltaTime() >= 0.0f);
    cell(5, Debug_Red == 0xFF5555FF && vorn_GetPaletteColor(vorn_GetDebugPalette(), 4) == Debug_Red);
    cell(6, vorn_GetPaletteColor(vorn_GetDefaultPalette(), 9) == vorn_GetPaletteColor(vorn_GetDefaultPalette(), 1));
    cell(7, vorn_IsButtonDown(0, ButtonA) && !vorn_IsButtonDown(0, ButtonB) && vorn_IsButtonPressed(0, ButtonA));
    cell(8, !vorn_IsButtonDown(4, ButtonA) && !vorn_IsButtonDown(-1, ButtonA) && !vorn_IsButtonPressed(4, ButtonA));
    cell(9, vorn_IsButtonDown(1, ButtonPlus) && !vorn_IsButtonDown(1, ButtonAny));
    cell(10, ButtonAny == 0xFFF && ButtonC == 0x20000 && ButtonHome == 128);
    cell(11, vorn_LoadScene("missing.fbx") == 0xDEAD0BEE && vorn_LoadModel("missing.fbx") == 0xDEAD0BEE &&
                 vorn_LoadPalette("missing.png") == 0xDEAD0BEE);
    zstr nothing;
    cell(12, vorn_LoadTexture(nothing) == 0x10000);
    cell(13, typeNames());
    cell(15, zstrValues(true));
    vorn_DrawText(frames > 0 ? "ZS" : "", 20.0f, 70.0f, 8.0f, Debug_Green);

    // Bad handles of every kind: the defaults stand in, scenes and models
    // draw nothing, and the script goes on.
    cell(14, vorn_GetPaletteColor(0xDEAD0BEE, 3) == vorn_GetPaletteColor(vorn_GetDefaultPalette(), 3));
    vorn_SetPalette(0x10000);
    vorn_PlaySound(0xDEAD0BEE);
    vorn_PauseSound(0x10001);
    vorn_StopSound(0xFFFFFFFF);
    vorn_CreateSpriteAtlas(0xDEAD0BEE, 8, 8);
    vorn_CreateFont(0x20000, 1, 1, 32);
    vorn_DrawSprite(0xDEAD0BEE, 0, 140.0f, 40.0f, Debug_White);
    vorn_DrawTexture(0x20001, 150.0f, 30.0f);
    vorn_DrawTextEx(0x50000, "X", 140.0f, 20.0f, 8.0f, Debug_White);
    vorn_DrawScene(0x60000, 0.0f, 0.0f, 0.0f, 1.0f, Debug_White);
    vorn_DrawModel(0xDEAD0BEE, 0.0f, 0.0f, 0.0f, 1.0f, Debug_White);
    vorn_DrawModelRotated(0x10000, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 1.0f, Debug_White);

    vorn_DrawSprite(sheet, 0, 20.0f, 100.0f, 0xFFFFFFFF);       // red, 16 by 16
    vorn_DrawSprite(sheet, 1, 60.0f, 100.0f, 2.0f, 0xFFFFFFFF); // blue, 32 by 32
    vorn_DrawTexture(sheet, 110.0f, 60.0f);                     // both cells, 32 by 16
    vorn_DrawTextureEx(sheet, 126.0f, 100.0f, 180.0f, 1.0f);    // turned over: blue on the left
    vorn_DrawText("HI", 20.0f, 50.0f, 16.0f, Debug_Yellow);
    vorn_glColor32(Debug_Magenta);
    glBegin(GL_QUADS);
    glVertex2f(60.0f, 40.0f);
    glVertex2f(70.0f, 40.0f);
    glVertex2f(70.0f, 50.0f);
    glVertex2f(60.0f, 50.0f);
    glEnd();

    if (frames == 1)
        vorn_PlaySound(blip);
}

void angelscript_quit()
{
}
