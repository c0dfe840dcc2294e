// Helpers of the 2D drawing tests.
#include "twodraster.h"

#include <GL/gl.h>
#include <stdio.h>

#include "vorn/vorn-defaultfont.h"

// Builds and compares pictures of window regions for the 2D drawing tests. TwoD_Read takes the
// actual pixels from the back buffer, while TwoD_Filled and TwoD_StampGlyph build the expected
// picture. TwoD_Compare then lists where the two differ. Every pixel carries alpha 0xFF, so only
// colour can differ.
TwoDCanvas TwoD_Read(int x0, int y0, int width, int height)
{
    TwoDCanvas canvas = {x0, y0, width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x0, y0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    for (size_t i = 0; i < canvas.pixels.size(); i++)
        canvas.pixels[i] = (uint32_t(bytes[i * 4]) << 24) | (uint32_t(bytes[i * 4 + 1]) << 16) |
                           (uint32_t(bytes[i * 4 + 2]) << 8) | 0xFFu;
    return canvas;
}

TwoDCanvas TwoD_Filled(int x0, int y0, int width, int height, uint32_t rgb)
{
    return TwoDCanvas{x0, y0, width, height,
                      std::vector<uint32_t>(size_t(width) * size_t(height), rgb | 0xFFu)};
}

uint32_t TwoD_At(const TwoDCanvas& canvas, int x, int y)
{
    return canvas.pixels[size_t(y - canvas.y0) * size_t(canvas.width) + size_t(x - canvas.x0)];
}

void TwoD_StampGlyph(TwoDCanvas& canvas, int code, int left, int top, int quarterTurns, uint32_t rgb)
{
    // Cells start at code 32 and lie 16 to a row of a bitmap 128 pixels wide. Code 65, for
    // example, gives cell 33, which covers bitmap columns 8 to 15 and rows 16 to 23.
    int cell = code - 32;
    for (int row = 0; row < 8; row++)
    {
        for (int col = 0; col < 8; col++)
        {
            // Turning clockwise q times: screen (row, col) shows picture
            // (7 - col, row) for each turn.
            int r = row, c = col;
            for (int q = 0; q < quarterTurns % 4; q++)
            {
                // For one turn, screen (0, 0) shows picture (7, 0): the bitmap cell's bottom-left
                // corner lands at the top-left.
                int nr = 7 - c, nc = r;
                r = nr;
                c = nc;
            }
            int px = (cell % 16) * 8 + c;
            int py = (cell / 16) * 8 + r;
            if (header_data[py * 128 + px] == 0)
                continue;
            // top is the row just above the glyph, because window y grows upward. With top 100,
            // glyph row 0 goes to y 99 and row 7 goes to y 92.
            int x = left + col, y = top - 1 - row;
            if (x < canvas.x0 || y < canvas.y0 || x >= canvas.x0 + canvas.width ||
                y >= canvas.y0 + canvas.height)
                continue;
            canvas.pixels[size_t(y - canvas.y0) * size_t(canvas.width) + size_t(x - canvas.x0)] = rgb | 0xFFu;
        }
    }
}

std::string TwoD_Compare(const TwoDCanvas& want, const TwoDCanvas& got)
{
    std::string report;
    int shown = 0;
    for (int y = 0; y < want.height; y++)
    {
        for (int x = 0; x < want.width; x++)
        {
            uint32_t a = want.pixels[size_t(y) * size_t(want.width) + size_t(x)];
            uint32_t b = got.pixels[size_t(y) * size_t(got.width) + size_t(x)];
            // Every difference is counted, but only the first 8, scanned from the bottom row
            // upward, are written out.
            if (a != b && shown++ < 8)
            {
                char line[96];
                snprintf(line, sizeof(line), "(%d, %d): want %08X got %08X\n", want.x0 + x, want.y0 + y, a,
                         b);
                report += line;
            }
        }
    }
    return report;
}
