// 10,000 sprites of 16 by 16 pixels a frame: one Texture_DrawSprite each, the
// sprite batch, and the same quads in raw immediate-mode GL (one primitive
// per sprite, and one for all). Needs a display: run it under
// tools/with-xvfb.sh and compare each library figure with its raw one.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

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
}

static void BM_RawPerSprite(benchmark::State& state)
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
}

static void BM_RawBatch(benchmark::State& state)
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
}

BENCHMARK(BM_DrawSprite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPerSprite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawBatch)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
