// The scene's debug listing drawn into a real menu: each listing is compared,
// pixel for pixel, with the expected lines drawn by the same menu code, so
// the text, its order and the number of lines are all checked as drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenekeep.h"
#include "testwindow.h"
#include "twodraster.h"
#include "vorn/vorn-gui.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-vectorfunctions.h"

static const uint32_t Black = 0x000000FFu;

// What one menu frame left: its pixels and where the menu ended.
struct Drawn
{
    TwoDCanvas pixels;
    float x, y, width;
};

static Drawn finish(const Menu* menu)
{
    return {TwoD_Read(0, 150, 300, 170), menu->x, menu->y, menu->width};
}

// The menu's position fields start at -1, so a listing that never starts the
// menu leaves them there.
static Drawn listing(Scene* scene, uint32_t options)
{
    static Menu* menu = Menu_CreateDefault();
    TestWindow_Clear(Black);
    menu->x = menu->y = menu->width = -1.0f;
    Scene_DebugDraw(scene, menu, 12, 300, options);
    return finish(menu);
}

static Drawn lines(const std::vector<std::string>& texts)
{
    static Menu* menu = Menu_CreateDefault();
    TestWindow_Clear(Black);
    Menu_Start(menu, 12, 300, 100);
    for (const std::string& text : texts)
        Menu_Text(menu, text.c_str());
    return finish(menu);
}

static bool blank(const TwoDCanvas& canvas)
{
    for (uint32_t pixel : canvas.pixels)
        if (pixel != Black)
            return false;
    return true;
}

static void expectListing(Scene* scene, uint32_t options, const std::vector<std::string>& expected)
{
    Drawn got = listing(scene, options);
    Drawn want = lines(expected);
    EXPECT_FALSE(blank(got.pixels));
    EXPECT_EQ(TwoD_Compare(want.pixels, got.pixels), "");
    EXPECT_FLOAT_EQ(got.y, want.y); // as many lines, no blank ones
    EXPECT_EQ(got.x, 12.0f);
    EXPECT_EQ(got.width, 100.0f);
}

static Node* node(Node* parent, const char* name)
{
    Node* n = keep(Node_Create(2));
    Node_SetTransform(n, name, Vector3New(0, 0, 0), Vector3New(0, 0, 0));
    if (parent != nullptr)
        DynamicArray_AddPtrNode(parent->children, n);
    return n;
}

TEST(SceneDebug, ListsNumberedNamesMeshesLightsAndPositions)
{
    TestWindow_Open(640, 480);
    Scene* scene = keep(Scene_CreateEmpty());
    Drawn empty = listing(scene, 4);
    EXPECT_TRUE(blank(empty.pixels));
    EXPECT_EQ(empty.y, -1.0f); // no root: the menu is not even started

    Node* root = node(nullptr, "");
    Scene_AddChildNode(scene, nullptr, root);
    Node* a = node(root, "arm");
    Node* hand = node(a, "hand");
    Node* unnamed = node(a, "");
    Node* b = node(root, "leg");
    Mesh* mesh = keep(Mesh_CreateEmpty());
    Light* light = keep(Light_Create());
    hand->mesh = mesh;
    unnamed->mesh = mesh;
    unnamed->light = light;
    b->transform->position = Vector3New(1.25f, -2, 30);
    Node_SetDisabled(a, 31); // listed whatever the bits say

    expectListing(scene, 0, {"0: ROOT", "1: arm", "2: hand", "- Mesh", "- Mesh", "- Light", "2: leg"});
    expectListing(scene, 4 | 1 | 2 | 8,
                  {"0: ROOT", "P(0.0,0.0,0.0)", "1: arm", "P(0.0,0.0,0.0)", "2: hand", "P(0.0,0.0,0.0)",
                   "- Mesh", "P(0.0,0.0,0.0)", "- Mesh", "- Light", "2: leg", "P(1.2,-2.0,30.0)"});

    Node_SetTransform(root, "body", Vector3New(0, 0, 0), Vector3New(0, 0, 0));
    expectListing(scene, 0, {"0: body", "1: arm", "2: hand", "- Mesh", "- Mesh", "- Light", "2: leg"});
}
