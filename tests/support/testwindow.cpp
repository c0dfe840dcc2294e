// A real GLUT window for tests that draw.
#include "testwindow.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

// Opens one GLUT window per process and reads its back buffer as 0xRRGGBBAA values, under a
// projection where one unit is one pixel. window_ holds the GLUT window id: it is 0 until
// TestWindow_Open first creates the window, and later calls only resize it.
static int window_ = 0;

static void displayNothing()
{
}

void TestWindow_Open(int width, int height)
{
    if (window_ == 0)
    {
        int argc = 1;
        char name[] = "vorn-test";
        char* argv[] = {name, nullptr};
        // glutInit needs an argc/argv pair; a one-element writable argv is enough.
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        glutInitWindowSize(width, height);
        window_ = glutCreateWindow("vorn test");
        glutDisplayFunc(displayNothing);
        // With this option, closing the window does not terminate the test process.
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    }
    else
        glutReshapeWindow(width, height);
    // Processing pending events lets the new or resized window settle before the test draws.
    for (int i = 0; i < 5; i++)
        glutMainLoopEvent();
    TestWindow_Set2D(width, height);
}

void TestWindow_Set2D(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // (0, 0) is the bottom-left pixel and (width, height) is the top-right corner.
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void TestWindow_Clear(uint32_t rgba)
{
    // 0xRRGGBBAA is unpacked channel by channel: 0xFF000080 gives red 1.0, green 0, blue 0 and
    // alpha about 0.5.
    glClearColor(((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f,
                 (rgba & 0xFF) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

uint32_t TestWindow_ReadPixel(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glReadBuffer(GL_BACK);
    // An alignment of 1 means no padding is added after the single pixel.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::vector<uint32_t> TestWindow_ReadFrame(int width, int height)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // Rows come back bottom first and tightly packed, so index y * width + x holds window pixel
    // (x, y).
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint32_t(bytes[i * 4]) << 24) | (uint32_t(bytes[i * 4 + 1]) << 16) |
                    (uint32_t(bytes[i * 4 + 2]) << 8) | bytes[i * 4 + 3];
    return pixels;
}

void TestWindow_Swap(void)
{
    glutSwapBuffers();
}
