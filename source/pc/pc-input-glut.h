// pc-input-glut: keyboard and mouse through GLUT's input callbacks, gathered
// in one controller record of their own.
#pragma once
#include "vorn/vorn-controller.h"

void InitPCInput(void);
WiiController* PCInput_GetController(void);

void keyboardDown(unsigned char key, int x, int y);
void keyboardUp(unsigned char key, int x, int y);
void specialKeyDown(int key, int x, int y);
void specialKeyUp(int key, int x, int y);
void mouseKey(int button, int state, int x, int y);
void mouseMove(int x, int y);
