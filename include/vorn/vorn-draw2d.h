// vorn-draw2d: untextured 2D shapes in one colour (filled rectangles,
// outlines, lines) and text in the built-in font. Rectangles are anchored at
// their top-left corner and extend downward.
#pragma once
#include "vorn-types.h"

void vorn_DrawRectangle(float x, float y, float w, float h, color32 color);
void vorn_DrawRectangleV(Vector2 position, Vector2 size, color32 color);
void vorn_DrawRectangleLines(float x, float y, float w, float h, color32 color);
// Leaves the GL line width at 1.
void vorn_DrawRectangleLinesEx(Vector2 position, Vector2 size, float lineWidth, color32 color);
void vorn_DrawLine(float x1, float y1, float x2, float y2, color32 color);
void vorn_DrawLineV(Vector2 start, Vector2 end, color32 color);
void vorn_DrawText(const char* text, float x, float y, float size, color32 color);
void vorn_DrawTextV(Vector2 position, const char* text, float size, color32 color);
