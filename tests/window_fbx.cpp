// An imported node turned about several axes, under a turned parent, drawn
// in a real window: every pixel clearly inside or outside the shape the
// file's own matrices give must come out so.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <math.h>

#include <vector>

#include "fbxtestfiles.h"
#include "testsupport.h"
#include "testwindow.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-fbx.h"

static const int Size = 160;
static const double Extent = 4.0; // the view spans -4 .. 4 on x and y

static Scene* kept_[1];

struct M3x4
{
    double m[12];
};

static M3x4 multiply(const M3x4& a, const M3x4& b)
{
    M3x4 r;
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 4; c++)
        {
            r.m[row * 4 + c] = (c == 3 ? a.m[row * 4 + 3] : 0.0);
            for (int k = 0; k < 3; k++)
                r.m[row * 4 + c] += a.m[row * 4 + k] * b.m[k * 4 + c];
        }
    return r;
}

static M3x4 rotation(int axis, double degrees)
{
    double a = degrees * M_PI / 180.0, c = cos(a), s = sin(a);
    M3x4 r = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r.m[i * 4 + i] = c;
    r.m[i * 4 + j] = -s;
    r.m[j * 4 + i] = s;
    r.m[j * 4 + j] = c;
    return r;
}

static M3x4 translation(double x, double y, double z)
{
    return {{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}};
}

struct Point
{
    double x, y;
};

// Window pixel coordinates of a point of the arrow under the matrix.
static Point project(const M3x4& m, const double* p)
{
    double x = m.m[0] * p[0] + m.m[1] * p[1] + m.m[2] * p[2] + m.m[3];
    double y = m.m[4] * p[0] + m.m[5] * p[1] + m.m[6] * p[2] + m.m[7];
    return {(x + Extent) / (2 * Extent) * Size, (y + Extent) / (2 * Extent) * Size};
}

// Smallest signed distance in pixels from q to the triangle's edges:
// positive inside.
static double insideDistance(const Point t[3], Point q)
{
    double area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
    double sign = area < 0 ? -1.0 : 1.0, smallest = 1e9;
    for (int e = 0; e < 3; e++)
    {
        Point a = t[e], b = t[(e + 1) % 3];
        double length = hypot(b.x - a.x, b.y - a.y);
        double d = sign * ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x)) / length;
        smallest = d < smallest ? d : smallest;
    }
    return smallest;
}

// The arrow of the fixture: two triangles.
static const double Arrow[4][3] = {{0, 2, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 0.5, 0}};
static const int ArrowTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};

// Which pixels the arrow covers under the matrix: 1 inside, 0 outside, -1
// within a pixel and a half of an edge (not judged).
static std::vector<int> coverage(const M3x4& m)
{
    std::vector<int> cover(Size * Size);
    for (int py = 0; py < Size; py++)
        for (int px = 0; px < Size; px++)
        {
            double best = -1e9;
            for (const auto& tri : ArrowTriangles)
            {
                Point t[3] = {project(m, Arrow[tri[0]]), project(m, Arrow[tri[1]]), project(m, Arrow[tri[2]])};
                double d = insideDistance(t, {px + 0.5, py + 0.5});
                best = d > best ? d : best;
            }
            cover[py * Size + px] = best > 1.5 ? 1 : (best < -1.5 ? 0 : -1);
        }
    return cover;
}

TEST(FbxWindow, RotatedNodeDrawsWhereTheFilesMatricesPutIt)
{
    TestWindow_Open(Size, Size);
    CaptureStdout([] {
        AssetManager_Init();
        kept_[0] = FBX_Load(FbxTest_Fixture("rotated.fbx").c_str());
    });
    Scene* scene = kept_[0];
    ASSERT_NE(scene, nullptr);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-Extent, Extent, -Extent, Extent, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    TestWindow_Clear(0x000000FF);
    glColor4f(1, 1, 1, 1);
    Scene_Draw(scene);
    glFinish();
    std::vector<unsigned char> pixels(Size * Size * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Size, Size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    // The file turns a node about X first, then Y, then Z: R = Rz Ry Rx.
    // Parent at (0.5, 0, 0) turned 20 degrees about Z; arrow at (0, 0.25, 0)
    // turned (30, 45, 60).
    M3x4 parent = multiply(translation(0.5, 0, 0), rotation(2, 20));
    M3x4 fileOrder = multiply(rotation(2, 60), multiply(rotation(1, 45), rotation(0, 30)));
    M3x4 expected = multiply(parent, multiply(translation(0, 0.25, 0), fileOrder));
    // The same angles taken in the library's order draw elsewhere, so the
    // comparison tells the two apart.
    M3x4 libraryOrder = multiply(rotation(0, 30), multiply(rotation(1, 45), rotation(2, 60)));
    M3x4 naive = multiply(parent, multiply(translation(0, 0.25, 0), libraryOrder));

    std::vector<int> want = coverage(expected), wrong = coverage(naive);
    int judged = 0, inside = 0, mismatches = 0, differsFromNaive = 0;
    for (int i = 0; i < Size * Size; i++)
    {
        if (want[i] == -1)
            continue;
        judged++;
        inside += want[i];
        bool white = pixels[i * 4] > 200 && pixels[i * 4 + 1] > 200 && pixels[i * 4 + 2] > 200;
        bool black = pixels[i * 4] < 50 && pixels[i * 4 + 1] < 50 && pixels[i * 4 + 2] < 50;
        if (want[i] == 1 ? !white : !black)
            mismatches++;
        if (wrong[i] != -1 && wrong[i] != want[i])
            differsFromNaive++;
    }
    EXPECT_GT(inside, 300);
    EXPECT_GT(judged, Size * Size / 2);
    EXPECT_GT(differsFromNaive, 100);
    EXPECT_EQ(mismatches, 0);
}
