// game: myscriptgame's logic. Brok stands on a square that the arrow keys
// move; saving this file while the game runs rebuilds it and starts it anew.
TextureHandle brok;
float x;

void angelscript_init()
{
    brok = vorn_LoadTexture("assets/brok.png");
    vorn_CreateSpriteAtlas(brok, 32, 32);
    x = 300;
}

void angelscript_frame(float deltatime)
{
    if (vorn_IsButtonDown(0, ButtonRight))
        x += 200 * deltatime;
    if (vorn_IsButtonDown(0, ButtonLeft))
        x -= 200 * deltatime;
    vorn_InitOrthoProjection();
    vorn_DrawRectangle(x, 260, 40, 40, 0xFFCC00FF);
    vorn_glSetAlphaTest(true);
    vorn_DrawSprite(brok, 0, x + 4, 292, Debug_White);
    vorn_glSetAlphaTest(false);
}

void angelscript_quit()
{
}
