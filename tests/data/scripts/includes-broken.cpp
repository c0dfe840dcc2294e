// Compiles itself, but pulls in a file that does not.
#include "sub/enemy.cpp"
void angelscript_init()
{
}
void angelscript_frame(float deltatime)
{
}
void angelscript_quit()
{
}
