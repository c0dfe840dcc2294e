// The scene's debug listing, read line by line: this program stands in for
// the menu's three entry points the listing uses, so the lines can be
// compared as text instead of as drawn pixels.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "scenekeep.h"
#include "vorn/vorn-gui.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-vectorfunctions.h"

// Each text line the listing sends to the menu, in order; listing() clears it before every draw.
static std::vector<std::string> lines_;
// The arguments of the last Menu_Start call as text; it stays empty when the draw never starts the
// menu.
static std::string start_;

void Menu_Start(Menu*, int16_t x, int16_t y, int16_t width)
{
    char text[64];
    snprintf(text, sizeof(text), "start %d %d %d", x, y, width);
    start_ = text;
}

void Menu_Text(Menu*, const char* text)
{
    lines_.push_back(text);
}

void Menu_TextF(Menu* menu, const char* format, ...)
{
    // vsnprintf cuts longer output to 255 characters, so a longer listing line would compare cut
    // short.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Menu_Text(menu, text);
}

static Node* node(Node* parent, const char* name)
{
    Node* n = keep(Node_Create(2));
    Node_SetTransform(n, name, Vector3New(0, 0, 0), Vector3New(0, 0, 0));
    // With no parent the node is left detached, as the root is before Scene_AddChildNode takes it.
    if (parent != nullptr)
        DynamicArray_AddPtrNode(parent->children, n);
    return n;
}

static std::vector<std::string> listing(Scene* scene, uint32_t options)
{
    // Both captures are reset so that one test's output never carries into the next listing.
    lines_.clear();
    start_.clear();
    // Menu_Start gets x and y from these two arguments; the width of 100 in the expected start
    // string comes from Scene_DebugDraw itself.
    Scene_DebugDraw(scene, nullptr, 12, 300, options);
    return lines_;
}

TEST(SceneDebug, ListsNumberedNamesMeshesLightsAndPositions)
{
    Scene* scene = keep(Scene_CreateEmpty());
    EXPECT_TRUE(listing(scene, 4).empty());
    EXPECT_EQ(start_, ""); // no root: the menu is not even started

    Node* root = node(nullptr, "");
    Scene_AddChildNode(scene, nullptr, root);
    Node* a = node(root, "arm");
    Node* hand = node(a, "hand");
    Node* unnamed = node(a, "");
    Node* b = node(root, "leg");
    Mesh* mesh = keep(Mesh_CreateEmpty());
    Light* light = keep(Light_Create());
    hand->mesh = mesh;
    // This node has no name, so the listing gives it no numbered line, but its mesh and light
    // lines still appear.
    unnamed->mesh = mesh;
    unnamed->light = light;
    b->transform->position = Vector3New(1.25f, -2, 30);
    Node_SetDisabled(a, 31); // listed whatever the bits say

    std::vector<std::string> expected = {"0: ROOT", "1: arm",  "2: hand", "- Mesh",
                                         "- Mesh",  "- Light", "2: leg"};
    EXPECT_EQ(listing(scene, 0), expected);
    EXPECT_EQ(start_, "start 12 300 100");
    // The unnamed node gets no position line, and positions are printed with one decimal, so 1.25
    // reads as 1.2.
    expected = {"0: ROOT", "P(0.0,0.0,0.0)", "1: arm", "P(0.0,0.0,0.0)", "2: hand", "P(0.0,0.0,0.0)",
                "- Mesh",  "P(0.0,0.0,0.0)", "- Mesh", "- Light",        "2: leg",  "P(1.2,-2.0,30.0)"};
    EXPECT_EQ(listing(scene, 4 | 1 | 2 | 8), expected);

    Node_SetTransform(root, "body", Vector3New(0, 0, 0), Vector3New(0, 0, 0));
    EXPECT_EQ(listing(scene, 0).front(), "0: body");
}
