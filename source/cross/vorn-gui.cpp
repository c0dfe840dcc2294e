// vorn-gui: immediate-mode menus. Nothing about the items outlives the
// frame: each item draws itself at the menu's position, tests controller 0's
// pointer (copied at the frame start) against its rectangle and moves the
// position on. Geometry is in whole pixels, narrowed to 16 bits.
#include "vorn/vorn-gui.h"
#include "vorn/vorn-controller.h"
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-spriteatlas.h"
#include "vorn/vorn-util.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Passed to vorn_CalculateAlignedTopLeft as the vertical alignment in Menu_Flag, where only the
// horizontal centring is chosen.
static const int32_t NoVerticalAlignment = 0x7FF5;

// Truncated toward zero, then the low 16 bits. Values beyond 32 bits (or
// NaN) cannot come from a window; they are pinned so the cast stays defined.
static int16_t whole16(float value)
{
    // The negated comparison also catches NaN, which fails every comparison and so lands on the
    // low bound.
    if (!(value > -2147483648.0f))
        value = -2147483648.0f;
    if (value > 2147483520.0f)
        value = 2147483520.0f;
    // Worked example: 70000.7 truncates to 70000, whose low 16 bits are 4464; -1.5 becomes -1,
    // which survives the round trip as 0xFFFF and comes back as -1.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value))));
}

// One item's geometry, rebuilt from the menu's current position for every item so that each item
// sees where the previous one left the menu.
struct ItemBox
{
    int32_t x, y, w, ih, h; // x16, y16, w16, the item height ih16 and the text height h16
};

// With textHeight 8 and spacing 1.1, ih is whole16(8.8) = 8 and h is 8.
static ItemBox boxOf(const Menu* menu)
{
    ItemBox box;
    box.x = whole16(menu->x);
    box.y = whole16(menu->y);
    box.w = whole16(menu->width);
    box.ih = whole16(menu->textHeight * menu->spacing);
    box.h = whole16(menu->textHeight);
    return box;
}

// The rectangle hangs from y down to y - h and includes all four edges, so a cursor exactly on the
// line between two stacked items hits both. For x 10, w 100, y 50 and h 8, the cursor must lie in
// 10..110 by 42..50.
static bool cursorIn(const Menu* menu, int32_t x, int32_t y, int32_t w, int32_t h)
{
    int32_t cx = whole16(menu->cursorPosition.x);
    int32_t cy = whole16(menu->cursorPosition.y);
    return x <= cx && cx <= x + w && y - h <= cy && cy <= y;
}

static bool hovered(const Menu* menu, const ItemBox& box)
{
    return cursorIn(menu, box.x, box.y, box.w, box.ih);
}

// In column layout only column moves the menu, lowering y. In row layout only row moves it, adding
// to x. Height is always kept as the row's tallest item, which Menu_EndRow drops by.
static void advance(Menu* menu, float column, float row, float height)
{
    menu->rowMaxHeight = maxF(menu->rowMaxHeight, height);
    if (menu->layout == MenuLayoutColumn)
        menu->y -= column;
    else if (menu->layout == MenuLayoutRow)
        menu->x += row;
}

// Counts bytes, not characters, times the atlas cell width: "Play" with 8-pixel cells gives 32.
static float textWidth(const Menu* menu, const char* text)
{
    return static_cast<float>(strlen(text)) * static_cast<float>(menu->font->atlas->cellWidth);
}

static Menu* newMenu(Texture* font, float fontScale, float spacing)
{
    // textHeight here and textWidth later both read font->atlas, so a font without one is replaced
    // rather than kept.
    if (font == nullptr || font->atlas == nullptr)
    {
        Log_Warning("Menu font has no sprite atlas: using the built-in font\n");
        font = DefaultFont_GetDefaultFont();
    }
    // calloc leaves every field not set below at zero, including windowed, position, width and the
    // input state.
    Menu* menu = static_cast<Menu*>(calloc(1, sizeof(Menu)));
    if (menu == nullptr)
    {
        Log_Error("Out of memory for a menu\n");
        return nullptr;
    }
    Palette* palette = Palette_GetDefault();
    menu->font = font;
    menu->fontScale = fontScale;
    menu->spacing = spacing;
    menu->textHeight = static_cast<float>(font->atlas->cellHeight) * fontScale;
    menu->backgroundColor = Palette_GetColor(palette, 1);
    menu->textColor = Palette_GetColor(palette, 5);
    menu->highlightColor = Palette_GetColor(palette, 3);
    // A negative x marks a window not yet placed; Menu_StartInput replaces it with the first
    // frame's position.
    menu->windowPosition = Vector2{-1.0f, -1.0f};
    menu->layout = MenuLayoutColumn;
    return menu;
}

Menu* Menu_CreateDefault(void)
{
    return newMenu(DefaultFont_GetDefaultFont(), 1.0f, 1.1f);
}

Menu* Menu_Create(Texture* font, float fontScale, float spacing)
{
    return newMenu(font, fontScale, spacing);
}

Menu* Menu_CreateWindowed(Texture* font, int32_t width, int32_t height, const char* title, float fontScale,
                          float spacing)
{
    Menu* menu = newMenu(font, fontScale, spacing);
    if (menu == nullptr)
        return nullptr;
    menu->windowed = 1;
    menu->title = title;
    // A windowed menu keeps this width, because Menu_StartInput only copies its width argument
    // into menus that are not windowed.
    menu->width = static_cast<float>(width);
    menu->windowHeight = static_cast<float>(height);
    return menu;
}

void Menu_Start(Menu* menu, int16_t x, int16_t y, int16_t width)
{
    if (menu == nullptr)
        return;
    const WiiController* controller = Platform_GetController(0);
    // Passes controller 0's A press edge, A hold and pointer.
    Menu_StartInput(menu, x, y, width, WiiController_ButtonPress(controller, ButtonA),
                    WiiController_ButtonHeld(controller, ButtonA),
                    WiiController_GetCursorPosition(controller));
}

void Menu_Borders_(const Menu* menu)
{
    if (menu == nullptr)
        return;
    ItemBox box = boxOf(menu);
    vorn_DrawRectangle(box.x, box.y, menu->width, menu->windowHeight, menu->backgroundColor);
    // The outline is one pixel larger each way than the filled background.
    vorn_DrawRectangleLines(box.x, box.y, menu->width + 1.0f, menu->windowHeight + 1.0f, menu->textColor);
}

void Menu_TitleBar_(const Menu* menu)
{
    if (menu == nullptr)
        return;
    ItemBox box = boxOf(menu);
    vorn_DrawRectangle(box.x, box.y, box.w, box.h, menu->highlightColor);
    // The title is inset 2 pixels and drawn in the background colour over the highlight bar.
    Texture_DrawText(menu->font, menu->backgroundColor, menu->title, box.x + 2, box.y, box.h);
}

void Menu_StartInput(Menu* menu, int16_t x, int16_t y, int16_t width, bool pressed, bool held, Vector2 cursor)
{
    if (menu == nullptr)
        return;
    if (menu->windowed)
    {
        // A window stays where its first frame put it, at its own width.
        if (menu->windowPosition.x < 0.0f)
            menu->windowPosition = Vector2{static_cast<float>(x), static_cast<float>(y)};
        menu->x = menu->windowPosition.x;
        menu->y = menu->windowPosition.y;
        Menu_Borders_(menu);
        Menu_TitleBar_(menu);
        // The first item starts one text height below the window's top, under the title bar.
        menu->y -= static_cast<float>(boxOf(menu).h);
    }
    else
    {
        menu->x = x;
        menu->y = y;
        menu->width = width;
    }
    menu->cursorPosition = cursor;
    menu->pressed = pressed;
    menu->held = held;
    menu->rowMaxHeight = 0.0f;
    // Menu_EndRow returns x to this value, so every row goes back to the frame's starting x.
    menu->rowStartX = menu->x;
}

void Menu_ReadDefaultInputs(Menu* menu)
{
    if (menu == nullptr)
        return;
    const WiiController* controller = Platform_GetController(0);
    // Refreshes the input without moving the layout position, so it can be called between items.
    menu->cursorPosition = WiiController_GetCursorPosition(controller);
    menu->held = WiiController_ButtonHeld(controller, ButtonA);
    menu->pressed = WiiController_ButtonPress(controller, ButtonA);
}

void Menu_SetColors(Menu* menu, color32 background, color32 text, color32 highlight)
{
    if (menu == nullptr)
        return;
    menu->backgroundColor = background;
    menu->textColor = text;
    menu->highlightColor = highlight;
}

void Menu_BeginRow(Menu* menu)
{
    if (menu == nullptr)
        return;
    menu->layout = MenuLayoutRow;
    // Reset so that Menu_EndRow drops only by the tallest item of this row.
    menu->rowMaxHeight = 0.0f;
}

void Menu_EndRow(Menu* menu)
{
    if (menu == nullptr)
        return;
    // Example: a row holding a toggle (height ih + 1 = 9) and a button (8 × 1.1 = 8.8) lowers y by
    // 9 before columns resume.
    menu->y -= menu->rowMaxHeight;
    menu->x = menu->rowStartX;
    menu->layout = MenuLayoutColumn;
    menu->rowMaxHeight = 0.0f;
}

void Menu_Text(Menu* menu, const char* text)
{
    if (menu == nullptr || text == nullptr)
        return;
    ItemBox box = boxOf(menu);
    Texture_DrawText(menu->font, menu->textColor, text, box.x, box.y, box.h);
    // The whole text height times spacing, for example 8 × 1.1 = 8.8 down a column. In a row the
    // menu moves on by the text's width instead.
    float line = static_cast<float>(box.h) * menu->spacing;
    advance(menu, line, textWidth(menu, text), line);
}

void Menu_TextF(Menu* menu, const char* format, ...)
{
    if (menu == nullptr)
        return;
    va_list args;
    va_start(args, format);
    char* buffer = vorn_BufferVPrintf(format, args);
    va_end(args);
    // Menu_Text ignores a null text, so a null buffer draws nothing.
    Menu_Text(menu, buffer);
}

void Menu_Icon(Menu* menu, IconSymbol icon, color32 color)
{
    if (menu == nullptr)
        return;
    ItemBox box = boxOf(menu);
    DefaultFont_DrawIcon(color, icon, box.x, box.y, box.h);
    float line = static_cast<float>(box.h) * menu->spacing;
    // In a row an icon takes one cell width.
    advance(menu, line, menu->font->atlas->cellWidth, line);
}

bool Menu_Button(Menu* menu, const char* text)
{
    if (menu == nullptr)
        return false;
    ItemBox box = boxOf(menu);
    // Tested before advance moves the position, so the hit box is the one just drawn.
    bool over = hovered(menu, box);
    vorn_DrawRectangle(box.x, box.y, box.w, box.ih, menu->backgroundColor);
    Texture_DrawText(menu->font, over ? menu->highlightColor : menu->textColor, text, box.x, box.y,
                     menu->textHeight);
    // A column moves down by ih without spacing, while the row height gets ih × spacing.
    advance(menu, box.ih, box.w, static_cast<float>(box.ih) * menu->spacing);
    // pressed is the press edge, so the result is true only on the frame the button is first
    // pressed over it.
    return over && menu->pressed;
}

bool Menu_Toggle(Menu* menu, const char* label, bool* value)
{
    if (menu == nullptr || value == nullptr)
        return false;
    ItemBox box = boxOf(menu);
    bool over = hovered(menu, box);
    bool switched = over && menu->pressed;
    // Flipped before drawing, so the box already shows the new state in this frame.
    if (switched)
        *value = !*value;
    // Hovering swaps the fill to highlight and the ink to background colour.
    color32 ink = over ? menu->backgroundColor : menu->textColor;
    vorn_DrawRectangle(box.x, box.y, box.w, box.ih, over ? menu->highlightColor : menu->backgroundColor);
    if (*value)
        vorn_DrawRectangle(box.x + 2, box.y - 2, box.ih - 4, box.ih - 4, ink);
    else
        vorn_DrawRectangleLines(box.x + 2, box.y - 2, box.ih - 4, box.ih - 4, ink);
    Texture_DrawText(menu->font, ink, label, box.x + box.ih + 4, box.y, menu->textHeight);
    advance(menu, box.ih + 1, box.w, box.ih + 1);
    return switched;
}

bool Menu_Slider(Menu* menu, const char* label, float* value, float min, float max)
{
    if (menu == nullptr || value == nullptr)
        return false;
    ItemBox box = boxOf(menu);
    bool over = hovered(menu, box);
    // A slider without width or range only shows its frame: both divide below.
    bool usable = box.w != 0 && max != min;
    bool set = usable && over && menu->pressed;
    if (set)
    {
        // cursorIn accepts a cursor up to x + w, so t runs 0..1. With min 0, max 10 and w 100, a
        // cursor 25 pixels in gives t 0.25 and a value of 2.5. The clamp orders min and max, so a
        // reversed range also works.
        float t = static_cast<float>(whole16(menu->cursorPosition.x) - box.x) / static_cast<float>(box.w);
        *value = clampF(t * (max - min) + min, minF(min, max), maxF(min, max));
    }
    vorn_DrawRectangleLines(box.x, box.y, box.w, box.ih, over ? menu->highlightColor : menu->backgroundColor);
    if (usable)
        vorn_DrawRectangle(box.x, box.y, (*value - min) / (max - min) * static_cast<float>(box.w), box.ih,
                           over ? menu->backgroundColor : menu->highlightColor);
    Texture_DrawTextF(menu->font, menu->textColor, box.x, box.y, menu->textHeight, "%s:%.4f", label, *value);
    advance(menu, box.ih, box.w, static_cast<float>(box.ih) * menu->spacing);
    return set;
}

// A display-only item: it has no hit test and returns nothing.
void Menu_Flag(Menu* menu, const char* label, bool on)
{
    if (menu == nullptr || label == nullptr)
        return;
    ItemBox box = boxOf(menu);
    vorn_DrawRectangle(box.x, box.y, box.w, box.ih, on ? menu->highlightColor : menu->backgroundColor);
    // The label is centred on the box's midpoint, with box.w halved in integer division.
    Vector2 at = vorn_CalculateAlignedTopLeft(AlignCentered, NoVerticalAlignment, box.x + box.w / 2, box.y,
                                              textWidth(menu, label), menu->textHeight);
    Texture_DrawText(menu->font, on ? menu->backgroundColor : menu->textColor, label, at.x, at.y,
                     menu->textHeight);
    advance(menu, box.ih, box.w, box.ih);
}

void Menu_Skip(Menu* menu, int32_t amount)
{
    if (menu == nullptr)
        return;
    // The same amount moves the menu in either layout and counts as row height.
    advance(menu, amount, amount, amount);
}

bool Menu_IsCursorInside(const Menu* menu, int16_t w, int16_t h)
{
    if (menu == nullptr)
        return false;
    ItemBox box = boxOf(menu);
    // The w × h rectangle hangs from the menu's current position, extending h upward from y as in
    // cursorIn.
    return cursorIn(menu, box.x, box.y, w, h);
}

void Menu_DrawCursorParams_(int32_t x, int32_t y, int32_t cellWidth, int32_t size, color32 color)
{
    // The same 16-bit narrowing as whole16, applied to values that are already integers.
    float px = static_cast<int16_t>(static_cast<uint16_t>(x));
    float py = static_cast<int16_t>(static_cast<uint16_t>(y));
    float s = static_cast<float>(size);
    DefaultFont_DrawIcon(color, IconPointerHead, px, py, s);
    DefaultFont_DrawIcon(color, IconPointerBody, px, py - s, s);
    // The tail is rotated and set one cell to the right, just under the body.
    DefaultFont_DrawIconRotated(color, 1, IconPointerTail, px + cellWidth, py - s + 1.0f, s);
}

void Menu_DrawCursor(const Menu* menu)
{
    if (menu == nullptr)
        return;
    const SpriteAtlas* atlas = DefaultFont_GetDefaultFont()->atlas;
    int32_t cx = whole16(menu->cursorPosition.x);
    int32_t cy = whole16(menu->cursorPosition.y);
    // The black copy, offset 2 pixels, is drawn first so the white pointer lies over its shadow.
    Menu_DrawCursorParams_(cx + 2, cy - 2, atlas->cellWidth, atlas->cellHeight, 0x000000FFu);
    Menu_DrawCursorParams_(cx, cy, atlas->cellWidth, atlas->cellHeight, 0xFFFFFFFFu);
}
