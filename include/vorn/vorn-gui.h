// vorn-gui: immediate-mode menus. Each frame the caller starts a menu and
// calls one function per item; each item draws itself at the menu's
// position, tests controller 0's pointer against itself and moves the
// position on. The record holds only style, the frame's input and the layout.
#pragma once
#include "vorn-defaultfont.h"
#include "vorn-texture.h"
#include "vorn-types.h"

enum MenuLayout
{
    MenuLayoutColumn = 0,
    MenuLayoutRow = 1,
};

struct Menu
{
    float x; // left edge of the next item
    float y; // top edge of the next item
    float width;
    float fontScale;
    float spacing;
    float textHeight;
    uint8_t pressed;
    uint8_t held;
    Vector2 cursorPosition;
    color32 backgroundColor;
    color32 textColor;
    color32 highlightColor;
    uint8_t windowed;
    const char* title;      // the caller's text, not copied
    Vector2 windowPosition; // x below 0 until the first start places it
    float windowHeight;
    Texture* font;
    int32_t layout; // MenuLayout
    float rowMaxHeight;
    float rowStartX;
};

Menu* Menu_CreateDefault(void);
Menu* Menu_Create(Texture* font, float fontScale, float spacing);
Menu* Menu_CreateWindowed(Texture* font, int32_t width, int32_t height, const char* title, float fontScale,
                          float spacing);
void Menu_Start(Menu* menu, int16_t x, int16_t y, int16_t width);
void Menu_StartInput(Menu* menu, int16_t x, int16_t y, int16_t width, bool pressed, bool held,
                     Vector2 cursor);
void Menu_ReadDefaultInputs(Menu* menu);
void Menu_SetColors(Menu* menu, color32 background, color32 text, color32 highlight);
void Menu_BeginRow(Menu* menu);
void Menu_EndRow(Menu* menu);
void Menu_Text(Menu* menu, const char* text);
void Menu_TextF(Menu* menu, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Menu_Icon(Menu* menu, IconSymbol icon, color32 color);
bool Menu_Button(Menu* menu, const char* text);
bool Menu_Toggle(Menu* menu, const char* label, bool* value);
bool Menu_Slider(Menu* menu, const char* label, float* value, float min, float max);
void Menu_Flag(Menu* menu, const char* label, bool on);
void Menu_Skip(Menu* menu, int32_t amount);
bool Menu_IsCursorInside(const Menu* menu, int16_t w, int16_t h);
void Menu_DrawCursor(const Menu* menu);
void Menu_DrawCursorParams_(int32_t x, int32_t y, int32_t cellWidth, int32_t size, color32 color);
void Menu_Borders_(const Menu* menu);
void Menu_TitleBar_(const Menu* menu);
