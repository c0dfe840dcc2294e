// Fruit garden: walk Brok around the garden with the arrow keys (or a
// joystick's D-pad) and collect as much fruit as you can before the time runs
// out. A (the left mouse button, or the joystick's A) starts a new round; B
// (the right mouse button) switches the music between the two tracks; Escape
// quits.
//
// This file is rebuilt whenever it is saved while the example runs: edit the
// numbers below and watch the game change.

// The game is laid out on a 640 by 480 field and scaled to the window.
const float FieldWidth = 640.0f;
const float FieldHeight = 480.0f;
const float HudHeight = 40.0f;
const float RoundSeconds = 60.0f;
const float PlayerSpeed = 180.0f; // pixels per second
const float PlayerScale = 1.5f;
const float FruitScale = 2.0f;
const int FruitCount = 6;
const float PickupDistance = 30.0f;

TextureHandle tiles;
TextureHandle fruitSheet;
TextureHandle brok;
TextureHandle bigFont;
SoundHandle blip;
SoundHandle musicA;
SoundHandle musicB;
bool playingA = true;

float playerX;
float playerY;
bool facingLeft;
float walkTime;
bool walking;

array<float> fruitX(FruitCount);
array<float> fruitY(FruitCount);
array<int> fruitKind(FruitCount);
array<float> fruitAge(FruitCount);

int score;
int best;
float timeLeft;
float flash;
uint randomState = 12345;

// Ground layout: one tile index of pim_tiles.png for each 64 by 64 cell.
array<int> ground = {
    0, 0, 1, 0, 0, 0, 6, 0, 0, 1,
    0, 2, 2, 2, 0, 0, 0, 0, 5, 5,
    1, 2, 3, 2, 0, 1, 0, 5, 4, 4,
    0, 2, 2, 2, 0, 0, 0, 5, 4, 4,
    0, 0, 0, 0, 6, 0, 0, 0, 5, 5,
    0, 1, 0, 0, 0, 0, 1, 0, 0, 0,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

uint nextRandom()
{
    randomState = randomState * 1103515245 + 12345;
    return (randomState >> 8) & 0xFFFF;
}

float randomRange(float low, float high)
{
    return low + (high - low) * float(nextRandom()) / 65535.0f;
}

// Water (4) and bushes (6) block the way; fruit never grows there.
bool isBlocked(float x, float y)
{
    // floor, not int(): int() rounds towards zero, which would let Brok walk
    // most of a tile past the left edge and up into the HUD.
    int column = int(floor(x / 64.0f));
    int row = int(floor((FieldHeight - HudHeight - y) / 64.0f));
    if (column < 0 || column > 9 || row < 0 || row > 6)
        return true;
    int tile = ground[row * 10 + column];
    return tile == 4 || tile == 6;
}

void placeFruit(int i)
{
    do
    {
        fruitX[i] = randomRange(24.0f, FieldWidth - 24.0f);
        fruitY[i] = randomRange(96.0f, FieldHeight - HudHeight - 24.0f);
    } while (isBlocked(fruitX[i], fruitY[i]));
    fruitKind[i] = int(nextRandom() % 16);
    fruitAge[i] = 0.0f;
}

void newRound()
{
    playerX = 300.0f;
    playerY = 200.0f;
    score = 0;
    timeLeft = RoundSeconds;
    flash = 0.0f;
    for (int i = 0; i < FruitCount; i++)
        placeFruit(i);
}

void angelscript_init()
{
    tiles = vorn_LoadTexture("assets/pim_tiles.png");
    fruitSheet = vorn_LoadTexture("assets/fruits.png");
    brok = vorn_LoadTexture("assets/brok.png");
    bigFont = vorn_LoadTexture("assets/font8x16.png");
    vorn_CreateSpriteAtlas(tiles, 64, 64);
    vorn_CreateSpriteAtlas(fruitSheet, 16, 16);
    vorn_CreateSpriteAtlas(brok, 32, 32);
    vorn_CreateFont(bigFont, 8, 16, 32);

    blip = vorn_LoadSound("assets/blipSelect.wav");
    musicA = vorn_LoadSound("assets/sample3.ogg");
    musicB = vorn_LoadSound("assets/test_jam.mp3");
    vorn_PlaySound(playingA ? musicA : musicB);

    newRound();
}

void update(float dt)
{
    if (vorn_IsButtonPressed(0, ButtonA))
        newRound();
    if (vorn_IsButtonPressed(0, ButtonB))
    {
        playingA = !playingA;
        vorn_PlaySound(playingA ? musicA : musicB);
    }
    if (timeLeft <= 0.0f)
        return;
    timeLeft -= dt;
    flash -= dt;

    float dx = 0.0f, dy = 0.0f;
    if (vorn_IsButtonDown(0, ButtonLeft)) dx -= 1.0f;
    if (vorn_IsButtonDown(0, ButtonRight)) dx += 1.0f;
    if (vorn_IsButtonDown(0, ButtonUp)) dy += 1.0f;
    if (vorn_IsButtonDown(0, ButtonDown)) dy -= 1.0f;
    walking = dx != 0.0f || dy != 0.0f;
    if (walking)
    {
        walkTime += dt;
        if (dx != 0.0f)
            facingLeft = dx < 0.0f;
        float nx = playerX + dx * PlayerSpeed * dt;
        float ny = playerY + dy * PlayerSpeed * dt;
        // A step into a wall is shortened until it fits, so that Brok walks
        // up to the edge however long a frame was.
        for (int i = 0; i < 8 && isBlocked(nx, playerY); i++) nx = (playerX + nx) / 2.0f;
        if (!isBlocked(nx, playerY)) playerX = nx;
        for (int i = 0; i < 8 && isBlocked(playerX, ny); i++) ny = (playerY + ny) / 2.0f;
        if (!isBlocked(playerX, ny)) playerY = ny;
    }

    for (int i = 0; i < FruitCount; i++)
    {
        fruitAge[i] += dt;
        float ex = fruitX[i] - playerX, ey = fruitY[i] - playerY;
        if (ex * ex + ey * ey < PickupDistance * PickupDistance)
        {
            score++;
            if (score > best)
                best = score;
            flash = 0.15f;
            vorn_PlaySound(blip);
            placeFruit(i);
        }
    }
}

void drawGround()
{
    for (int row = 0; row < 7; row++)
        for (int column = 0; column < 10; column++)
            vorn_DrawSprite(tiles, ground[row * 10 + column], column * 64.0f, FieldHeight - HudHeight - row * 64.0f,
                            0xFFFFFFFF);
}

// A soft shadow drawn straight with GL, under everything that stands.
void drawShadow(float x, float y, float radius)
{
    vorn_glSetAlphaTest(false); // the shadow is all soft edge
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_TRIANGLE_FAN);
    glColor4f(0.0f, 0.0f, 0.0f, 0.35f);
    glVertex2f(x, y);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i <= 16; i++)
    {
        float a = i * 6.2831853f / 16.0f;
        glVertex2f(x + cos(a) * radius, y + sin(a) * radius * 0.45f);
    }
    glEnd();
    glDisable(GL_BLEND);
    vorn_glSetAlphaTest(true);
}

void drawFruit()
{
    for (int i = 0; i < FruitCount; i++)
    {
        float bounce = abs(sin(fruitAge[i] * 3.0f)) * 4.0f;
        drawShadow(fruitX[i], fruitY[i] - 14.0f, 12.0f);
        vorn_DrawSprite(fruitSheet, fruitKind[i], fruitX[i] - 16.0f, fruitY[i] + 16.0f + bounce, FruitScale,
                        0xFFFFFFFF);
    }
}

void drawPlayer()
{
    int frame = walking ? int(walkTime * 8.0f) % 4 : 0;
    float size = 32.0f * PlayerScale;
    drawShadow(playerX, playerY - size * 0.45f, 20.0f);
    glPushMatrix();
    glTranslatef(playerX, playerY, 0.0f);
    if (facingLeft)
        glScalef(-1.0f, 1.0f, 1.0f);
    vorn_DrawSprite(brok, frame, -size * 0.5f, size * 0.5f, PlayerScale, 0xFFFFFFFF);
    glPopMatrix();
}

void drawDigit(int d, float x, float y, float size, color32 color)
{
    switch (d)
    {
    case 0: vorn_DrawText("0", x, y, size, color); break;
    case 1: vorn_DrawText("1", x, y, size, color); break;
    case 2: vorn_DrawText("2", x, y, size, color); break;
    case 3: vorn_DrawText("3", x, y, size, color); break;
    case 4: vorn_DrawText("4", x, y, size, color); break;
    case 5: vorn_DrawText("5", x, y, size, color); break;
    case 6: vorn_DrawText("6", x, y, size, color); break;
    case 7: vorn_DrawText("7", x, y, size, color); break;
    case 8: vorn_DrawText("8", x, y, size, color); break;
    default: vorn_DrawText("9", x, y, size, color); break;
    }
}

// Scripts have no string formatting: numbers are drawn digit by digit in the
// built-in font, right-aligned at x.
void drawNumber(int value, float x, float y, float size, color32 color)
{
    if (value < 0)
        value = 0;
    do
    {
        x -= size;
        drawDigit(value % 10, x, y, size, color);
        value /= 10;
    } while (value > 0);
}

void drawHud()
{
    float top = FieldHeight;
    vorn_DrawRectangle(0.0f, top, FieldWidth, HudHeight, flash > 0.0f ? 0x3C6E3CFF : 0x1E2A38FF);
    vorn_DrawRectangle(0.0f, top - HudHeight + 2.0f, FieldWidth, 2.0f, 0xFFD24AFF);
    vorn_DrawTextEx(bigFont, "FRUIT GARDEN", 12.0f, top - 4.0f, 32.0f, 0xFFD24AFF);
    vorn_DrawText("SCORE", 260.0f, top - 12.0f, 8.0f, Debug_White);
    drawNumber(score, 360.0f, top - 10.0f, 16.0f, Debug_Yellow);
    vorn_DrawText("BEST", 380.0f, top - 12.0f, 8.0f, Debug_White);
    drawNumber(best, 460.0f, top - 10.0f, 16.0f, Debug_Green);
    vorn_DrawText("TIME", 480.0f, top - 12.0f, 8.0f, Debug_White);
    drawNumber(int(timeLeft + 0.99f), 560.0f, top - 10.0f, 16.0f, timeLeft < 10.0f ? Debug_Red : Debug_White);
    vorn_DrawText(playingA ? "OGG" : "MP3", 584.0f, top - 14.0f, 8.0f, Debug_DarkGray);
}

void drawTimeUp()
{
    vorn_DrawRectangle(120.0f, 300.0f, 400.0f, 120.0f, 0x000000C0);
    vorn_DrawTextEx(bigFont, "TIME UP!", 256.0f, 280.0f, 32.0f, Debug_Yellow);
    vorn_DrawText("PRESS A TO PLAY AGAIN", 152.0f, 228.0f, 16.0f, Debug_White);
}

void angelscript_frame(float deltatime)
{
    update(deltatime);

    vorn_InitOrthoProjection();
    glScalef(vorn_GetScreenWidth() / FieldWidth, vorn_GetScreenHeight() / FieldHeight, 1.0f);
    vorn_glSetAlphaTest(true);
    drawGround();
    drawFruit();
    drawPlayer();
    vorn_glSetAlphaTest(false);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawHud();
    if (timeLeft <= 0.0f)
        drawTimeUp();
    glDisable(GL_BLEND);
}

void angelscript_quit()
{
}
