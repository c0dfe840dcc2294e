// Recursion to the depth that the test sets, or without end when it is 0.
int depthWanted = 0;
int reached = 0;
int dive(int depth)
{
    reached = depth;
    if (depthWanted != 0 && depth >= depthWanted)
        return depth;
    return dive(depth + 1) + 1;
}
void angelscript_init() {}
void angelscript_frame(float deltatime) { dive(1); }
void angelscript_quit() {}
