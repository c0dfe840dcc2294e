// Has init and quit but no frame.
void angelscript_init()
{
}
void angelscript_quit()
{
}
