// Sprite atlases without a display: grid and selective cuts, cell corners,
// lookups outside the list, rebinding to more cells, and the broken
// preconditions that end the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"
#include "vorn/vorn-spriteatlas.h"

// Records made here stay reachable for LeakSanitizer: nothing frees atlases.
static Texture* sized(int32_t width, int32_t height)
{
    // Never destroyed, so the records stay reachable when the leak check runs.
    static std::vector<Texture*>* kept = new std::vector<Texture*>;
    Texture* texture = Texture_Create();
    Texture_SetGLName(texture, 0, width, height, ColorFormatRGBA);
    kept->push_back(texture);
    return texture;
}

TEST(SpriteAtlas, GridCutsCountCellsFromTheTopLeft)
{
    struct
    {
        int32_t width, height;
        int16_t cellWidth, cellHeight;
        int32_t count;
    } const cuts[] = {
        {128, 64, 8, 8, 128}, {64, 128, 8, 8, 128}, {100, 50, 32, 16, 9}, {2048, 2048, 8, 8, 65536}};
    // Each row gives a texture size, a cell size and the expected cell count, which is whole
    // columns times whole rows: 100 by 50 in 32 by 16 cells gives 3 columns and 3 rows, so 9, and
    // 2048 square in 8 by 8 cells gives 256 times 256, so 65536.
    for (auto cut : cuts)
    {
        SCOPED_TRACE(std::to_string(cut.width) + "x" + std::to_string(cut.height));
        Texture* texture = sized(cut.width, cut.height);
        SpriteAtlas_MapSimple(texture, cut.cellWidth, cut.cellHeight, 0);
        SpriteAtlas* atlas = texture->atlas;
        ASSERT_NE(atlas, nullptr);
        ASSERT_EQ(atlas->uvCount, cut.count);
        EXPECT_FLOAT_EQ(atlas->du, float(cut.cellWidth) / cut.width);
        EXPECT_FLOAT_EQ(atlas->dv, float(cut.cellHeight) / cut.height);
        EXPECT_FLOAT_EQ(atlas->aspect, float(cut.cellWidth) / cut.cellHeight);
        int columns = cut.width / cut.cellWidth;
        // Checks the first cell, its right neighbour, the first cell of the second row and the
        // last cell, so both the column wrap and the far corner are covered.
        for (int i : {0, 1, columns, cut.count - 1})
        {
            int r = i / columns, c = i % columns;
            Vector2 uv = SpriteAtlas_GetTextureCoordinateSprite(atlas, i);
            EXPECT_FLOAT_EQ(uv.x, float(c * cut.cellWidth) / cut.width) << i;
            // The v coordinate is the bottom edge of a cell counted up from the texture's bottom,
            // so row 0 lies at the top: for 128 by 64 in 8 by 8 cells, cell 16 is row 1 and its v
            // is (64 - 16) / 64 = 0.75.
            EXPECT_FLOAT_EQ(uv.y, float(cut.height - (r + 1) * cut.cellHeight) / cut.height) << i;
        }
        EXPECT_EQ(Texture_GetSpriteWidth(texture), cut.cellWidth);
        EXPECT_EQ(Texture_GetSpriteHeight(texture), cut.cellHeight);
    }
    // 100 by 50 in 32 by 16 cells: the strips right and below belong to no
    // cell, so the last cell ends 4 pixels from the right edge.
    Texture* odd = sized(100, 50);
    SpriteAtlas_MapSimple(odd, 32, 16, 0);
    // Cell 8 is row 2, column 2, so its left edge is 64 / 100 and its bottom edge is 50 - 3 * 16 =
    // 2 pixels up.
    RectF last = SpriteAtlas_GetUVRect(odd->atlas, 8);
    EXPECT_FLOAT_EQ(last.x + last.w, 96.0f / 100.0f);
    EXPECT_FLOAT_EQ(last.y, 2.0f / 50.0f);
}

TEST(SpriteAtlas, FontCellsAndCodesOutsideTheList)
{
    Texture* font = sized(128, 64);
    // First character 32 maps codes 32 through 159 onto the 128 cells, with code 32 in cell 0.
    SpriteAtlas_MapSimple(font, 8, 8, 32);
    SpriteAtlas* atlas = font->atlas;
    // 'A' is code 65, cell 33, which is row 2, column 1: u = 8 / 128 = 0.0625 and v = (64 - 24) /
    // 64 = 0.625.
    Vector2 a = SpriteAtlas_GetTextureCoordinateChar(atlas, 'A');
    EXPECT_FLOAT_EQ(a.x, 0.0625f);
    EXPECT_FLOAT_EQ(a.y, 0.625f);
    // Code 156 is cell 124, the last row at column 12: u = 96 / 128 = 0.75 and v = 0.
    Vector2 pointer = SpriteAtlas_GetTextureCoordinateChar(atlas, 156);
    EXPECT_FLOAT_EQ(pointer.x, 0.75f);
    EXPECT_FLOAT_EQ(pointer.y, 0.0f);
    EXPECT_TRUE(SpriteAtlas_HasEntry(atlas, 32));
    EXPECT_TRUE(SpriteAtlas_HasEntry(atlas, 159));
    // Codes below the first character, past the last cell, negative or far out of range all give
    // zero coordinates and an empty rectangle rather than a read outside the list.
    for (int code : {31, 9, 0, -1, 160, 255, 70000})
    {
        EXPECT_FALSE(SpriteAtlas_HasEntry(atlas, code)) << code;
        Vector2 uv = SpriteAtlas_GetTextureCoordinateChar(atlas, code);
        EXPECT_EQ(uv.x, 0.0f);
        EXPECT_EQ(uv.y, 0.0f);
        RectF rect = SpriteAtlas_GetUVRect(atlas, code);
        EXPECT_EQ(rect.w, 0.0f);
        EXPECT_EQ(rect.h, 0.0f);
    }
    // A texture that was never mapped has no atlas and reports a character size of 0.
    Texture* plain = sized(16, 16);
    EXPECT_EQ(Texture_GetCharacterWidth(plain), 0);
    EXPECT_EQ(Texture_GetCharacterHeight(plain), 0);
}

TEST(SpriteAtlas, RebindingToMoreCellsGrowsTheList)
{
    Texture* sheet = sized(64, 64);
    SpriteAtlas_MapSimple(sheet, 32, 32, 0);
    ASSERT_EQ(sheet->atlas->uvCount, 4);
    // Bind is used because a second MapSimple on a mapped texture ends the program, as the last
    // test shows.
    SpriteAtlas_Bind(sheet, 8, 8, 0);
    ASSERT_EQ(sheet->atlas->uvCount, 64);
    // Cell 63 of an 8 by 8 grid is row 7, column 7, the bottom right corner.
    Vector2 last = SpriteAtlas_GetTextureCoordinateSprite(sheet->atlas, 63);
    EXPECT_FLOAT_EQ(last.x, 56.0f / 64.0f);
    EXPECT_FLOAT_EQ(last.y, 0.0f);
    SpriteAtlas_Bind(sheet, 16, 16, 0);
    EXPECT_EQ(sheet->atlas->uvCount, 16);
    // After rebinding to 16 cells, index 16 is past the end even though the list once held 64.
    EXPECT_FALSE(SpriteAtlas_HasEntry(sheet->atlas, 16));
}

TEST(SpriteAtlas, SelectiveCutsFollowTheList)
{
    Texture* font = sized(24, 8);
    std::string log = CaptureStdout([&] { SpriteAtlas_MapSelective(font, 8, 8, "ace"); });
    SpriteAtlas* atlas = font->atlas;
    // The list covers every code from 'a' to 'e', five entries, although only three cells are cut;
    // 'b' and 'd' stay at zero.
    ASSERT_EQ(atlas->uvCount, 5);
    EXPECT_EQ(atlas->firstCharacter, 'a');
    const float want[5] = {0.0f, 0.0f, 8.0f / 24, 0.0f, 16.0f / 24};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_FLOAT_EQ(SpriteAtlas_GetTextureCoordinateChar(atlas, 'a' + i).x, want[i]) << i;
        EXPECT_FLOAT_EQ(SpriteAtlas_GetTextureCoordinateChar(atlas, 'a' + i).y, 0.0f) << i;
    }
    // The logged lines are matched word for word, so any change to their wording breaks these
    // checks.
    EXPECT_NE(log.find("find between 97 and 101: 3 characters\n"), std::string::npos);
    EXPECT_NE(log.find("Creating coordinates: rows 1, cperRow 3, textureW 24, textrureH 8\n"),
              std::string::npos);
    EXPECT_NE(log.find("All 3 characters found\n"), std::string::npos);

    // Lists out of order or with repeats stay inside the list: the codes from
    // the first to the highest listed one, each listed code found once.
    struct
    {
        const char* list;
        int32_t count;
    } const odd[] = {{"eca", 1}, {"aac", 3}, {"a", 1}, {"zab", 1}, {"bza", 25}};
    for (auto k : odd)
    {
        SCOPED_TRACE(k.list);
        CaptureStdout([&] { SpriteAtlas_BindSelective(font, 8, 8, k.list); });
        EXPECT_EQ(font->atlas->uvCount, k.count);
        // The first character is the first one listed, not the smallest.
        EXPECT_EQ(font->atlas->firstCharacter, k.list[0]);
    }
    // Repeats: "aac" puts a in cell 0, leaves b blank, and c in cell 1.
    CaptureStdout([&] { SpriteAtlas_BindSelective(font, 8, 8, "aac"); });
    EXPECT_FLOAT_EQ(SpriteAtlas_GetTextureCoordinateChar(font->atlas, 'c').x, 8.0f / 24);
    // More listed characters than cells: the walk stops at the last cell.
    Texture* small = sized(16, 8);
    CaptureStdout([&] { SpriteAtlas_MapSelective(small, 8, 8, "abcd"); });
    // The list spans 'a' to 'd', four entries, though only two cells exist.
    EXPECT_EQ(small->atlas->uvCount, 4);
    EXPECT_FLOAT_EQ(SpriteAtlas_GetTextureCoordinateChar(small->atlas, 'b').x, 0.5f);
    // 'c' and 'd' find no cell left and keep zero coordinates, the same as unlisted codes.
    EXPECT_FLOAT_EQ(SpriteAtlas_GetTextureCoordinateChar(small->atlas, 'd').x, 0.0f);
}

TEST(SpriteAtlas, BrokenPreconditionsEndTheProgram)
{
    struct
    {
        const char* message;
        void (*body)();
    } const cases[] = {
        {"SpriteAtlas_MapSimple Already mapped",
         []
         {
             Texture* t = sized(16, 16);
             SpriteAtlas_MapSimple(t, 8, 8, 0);
             SpriteAtlas_MapSimple(t, 8, 8, 0);
         }},
        {"Character dimensions not set", [] { SpriteAtlas_MapSimple(sized(16, 16), 0, 8, 0); }},
        {"Character dimensions not set", [] { SpriteAtlas_MapSelective(sized(16, 16), 8, 0, "ab"); }},
        {"Rows and cpr at zero", [] { SpriteAtlas_MapSimple(sized(16, 16), 32, 8, 0); }},
        {"First character must be space or bigger",
         [] { SpriteAtlas_MapSelective(sized(16, 16), 8, 8, "\tab"); }},
        {"No characters given to BindSelective",
         [] { SpriteAtlas_MapSelective(sized(16, 16), 8, 8, nullptr); }},
        {"No characters given to BindSelective", [] { SpriteAtlas_MapSelective(sized(16, 16), 8, 8, ""); }},
        {"SpriteAtlas_MapSimple got nullptr for texture", [] { SpriteAtlas_MapSimple(nullptr, 8, 8, 0); }},
        {"SpriteAtlas is null", [] { SpriteAtlas_CreateTextureCoordList(nullptr, 1, 1, 8, 8); }},
    };
    for (auto k : cases)
    {
        SCOPED_TRACE(k.message);
        ChildResult child = RunInChild(k.body, "\n");
        // The failed assertion ends the child without a normal exit.
        EXPECT_FALSE(child.exited);
        // Each message must be reported from the atlas source, so a failure raised elsewhere does
        // not satisfy the case.
        EXPECT_NE(child.out.find("Assert failed! source/cross/vorn-spriteatlas.cpp:"), std::string::npos)
            << child.out;
        EXPECT_NE(child.out.find(k.message), std::string::npos) << child.out;
    }
}
