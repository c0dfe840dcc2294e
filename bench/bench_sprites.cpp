// 10,000 sprites of 16 by 16 pixels a frame: one Texture_DrawSprite each and
// the sprite batch, against the same quads in raw GL. The reference for both
// is raw GL at its best: one glBegin for every quad, or one vertex array
// drawn with glDrawArrays, filled anew each frame as moving sprites would
// be. RawPerSpriteLikeTheLibrary repeats what a single sprite call does
// (enable, bind, begin, end, unbind, disable for every quad); it shows where
// the cost of single calls goes, not what raw GL needs. Needs a display: run
// it under tools/with-xvfb.sh and read items_per_second against the two
// reference lines.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <string.h>

#include "vorn/vorn-sprite.h"
#include "vorn/vorn-spriteatlas.h"

static const int SpriteCount = 10000;
static Texture* sheet_ = nullptr;

static int spriteX(int i)
{
    return (i * 37) % 624;
}

static int spriteY(int i)
{
    return 16 + (i * 53) % 464;
}

static void openWindow()
{
    if (sheet_ != nullptr)
        return;
    int argc = 1;
    char name[] = "bench_sprites";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(640, 480);
    glutCreateWindow("bench_sprites");
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    static uint8_t pixels[64 * 64 * 4];
    for (int i = 0; i < 64 * 64 * 4; i++)
        pixels[i] = uint8_t(i * 7);
    sheet_ = Texture_CreateFromArray(64, 64, pixels, GL_RGBA, GL_UNSIGNED_BYTE);
    SpriteAtlas_MapSimple(sheet_, 16, 16, 0);
    // The driver builds its pipeline and grows its buffers over the first few
    // full frames; whichever benchmark ran first would pay for that.
    for (int frame = 0; frame < 20; frame++)
    {
        for (int i = 0; i < SpriteCount; i++)
            Texture_DrawSprite(sheet_, uint16_t(i % 16), int16_t(spriteX(i)), int16_t(spriteY(i)),
                               0xFFFFFFFFu, 1.0f);
        glFinish();
    }
}

static void rawQuad(const SpriteAtlas* atlas, int index, float x, float y)
{
    Vector2 uv = atlas->uvList[index];
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glTexCoord2f(uv.x, uv.y);
    glVertex2f(x, y - 16.0f);
    glTexCoord2f(uv.x + atlas->du, uv.y);
    glVertex2f(x + 16.0f, y - 16.0f);
    glTexCoord2f(uv.x + atlas->du, uv.y + atlas->dv);
    glVertex2f(x + 16.0f, y);
    glTexCoord2f(uv.x, uv.y + atlas->dv);
    glVertex2f(x, y);
}

static void BM_DrawSprite(benchmark::State& state)
{
    openWindow();
    for (auto _ : state)
    {
        for (int i = 0; i < SpriteCount; i++)
            Texture_DrawSprite(sheet_, uint16_t(i % 16), int16_t(spriteX(i)), int16_t(spriteY(i)),
                               0xFFFFFFFFu, 1.0f);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}

static void BM_RawPerSpriteLikeTheLibrary(benchmark::State& state)
{
    openWindow();
    for (auto _ : state)
    {
        for (int i = 0; i < SpriteCount; i++)
        {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, sheet_->glName);
            glBegin(GL_QUADS);
            rawQuad(sheet_->atlas, i % 16, float(spriteX(i)), float(spriteY(i)));
            glEnd();
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}

static void BM_SpriteBatch(benchmark::State& state)
{
    openWindow();
    for (auto _ : state)
    {
        Texture_BeginSpriteBatch(sheet_);
        for (int i = 0; i < SpriteCount; i++)
            Texture_DrawBatchedSprite(sheet_, uint16_t(i % 16), spriteX(i), spriteY(i), 0xFFFFFFFFu, 1.0f);
        Texture_EndSpriteBatch();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}

static void BM_RawOneBegin(benchmark::State& state)
{
    openWindow();
    for (auto _ : state)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, sheet_->glName);
        glBegin(GL_QUADS);
        for (int i = 0; i < SpriteCount; i++)
            rawQuad(sheet_->atlas, i % 16, float(spriteX(i)), float(spriteY(i)));
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}

// Four corners a sprite, filled each frame: positions, then texture
// coordinates, as the quads of rawQuad.
static void fillArrays(const SpriteAtlas* atlas, float* positions, float* uvs)
{
    for (int i = 0; i < SpriteCount; i++)
    {
        Vector2 uv = atlas->uvList[i % 16];
        float x = float(spriteX(i)), y = float(spriteY(i));
        const float corners[8] = {x, y - 16.0f, x + 16.0f, y - 16.0f, x + 16.0f, y, x, y};
        const float texels[8] = {uv.x, uv.y, uv.x + atlas->du, uv.y, uv.x + atlas->du, uv.y + atlas->dv,
                                 uv.x, uv.y + atlas->dv};
        memcpy(positions + 8 * i, corners, sizeof(corners));
        memcpy(uvs + 8 * i, texels, sizeof(texels));
    }
}

static void BM_RawVertexArray(benchmark::State& state)
{
    openWindow();
    static float positions[SpriteCount * 8], uvs[SpriteCount * 8];
    for (auto _ : state)
    {
        fillArrays(sheet_->atlas, positions, uvs);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, sheet_->glName);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, positions);
        glTexCoordPointer(2, GL_FLOAT, 0, uvs);
        glDrawArrays(GL_QUADS, 0, SpriteCount * 4);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}

BENCHMARK(BM_DrawSprite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpriteBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawOneBegin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawVertexArray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPerSpriteLikeTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
