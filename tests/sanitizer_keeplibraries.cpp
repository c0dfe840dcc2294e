// Linked into every program of the sanitizer build. LeakSanitizer reports at
// the very end of exit, after GLUT's exit handler has closed the display and
// with it unloaded the GL driver: the driver's own allocations then lose both
// their library name (so sanitizer.supp cannot name it) and the globals that
// still pointed at them. Keeping every library mapped until the process ends
// lets the report say who made each leak.
extern "C" int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
