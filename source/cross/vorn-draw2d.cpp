// vorn-draw2d: filled and outlined rectangles, lines and built-in-font text
// in one colour. Rectangles run from their top-left corner downward and are
// wound counter-clockwise.
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-defaultfont.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-spriteatlas.h"

#include <GL/gl.h>

static void rectangle(GLenum mode, float x, float y, float w, float h, color32 color)
{
    // The colour is set before the vertices, so all four corners share it. The corners run (x,y),
    // (x,y-h), (x+w,y-h), (x+w,y): x=10, y=20, w=5, h=3 gives (10,20), (10,17), (15,17), (15,20).
    // The mode chooses a filled quad or an outline loop.
    glBegin(mode);
    vorn_glColor32(color);
    glVertex2f(x, y);
    glVertex2f(x, y - h);
    glVertex2f(x + w, y - h);
    glVertex2f(x + w, y);
    glEnd();
}

void vorn_DrawRectangle(float x, float y, float w, float h, color32 color)
{
    rectangle(GL_QUADS, x, y, w, h, color);
}

void vorn_DrawRectangleV(Vector2 position, Vector2 size, color32 color)
{
    rectangle(GL_QUADS, position.x, position.y, size.x, size.y, color);
}

void vorn_DrawRectangleLines(float x, float y, float w, float h, color32 color)
{
    rectangle(GL_LINE_LOOP, x, y, w, h, color);
}

void vorn_DrawRectangleLinesEx(Vector2 position, Vector2 size, float lineWidth, color32 color)
{
    glLineWidth(lineWidth);
    rectangle(GL_LINE_LOOP, position.x, position.y, size.x, size.y, color);
    // The width is put back to 1, not to whatever it was before, so later lines are drawn at width
    // 1.
    glLineWidth(1.0f);
}

void vorn_DrawLine(float x1, float y1, float x2, float y2, color32 color)
{
    glBegin(GL_LINES);
    vorn_glColor32(color);
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
    glEnd();
}

void vorn_DrawLineV(Vector2 start, Vector2 end, color32 color)
{
    vorn_DrawLine(start.x, start.y, end.x, end.y, color);
}

void vorn_DrawText(const char* text, float x, float y, float size, color32 color)
{
    // Text always uses the built-in default font; size and colour pass through unchanged.
    Texture_DrawText(DefaultFont_GetDefaultFont(), color, text, x, y, size);
}

void vorn_DrawTextV(Vector2 position, const char* text, float size, color32 color)
{
    vorn_DrawText(text, position.x, position.y, size, color);
}
