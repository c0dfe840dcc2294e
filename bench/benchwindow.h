// The real GLUT window a benchmark draws into (run it under Xvfb).
#pragma once
#include <GL/freeglut.h>

static inline int BenchWindow_Open(const char* title, int width, int height)
{
    int glutArgc = 0;
    char* glutArgv[1] = {nullptr};
    glutInit(&glutArgc, glutArgv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    return glutCreateWindow(title);
}
