// pc-joystick-linux: the kernel joystick interface: opening a device without
// blocking, asking its counts and name, reading its events.
#include "pc-joystick.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int32_t JoystickDevice_Open(const char* path)
{
    return open(path, O_RDONLY | O_NONBLOCK);
}

void JoystickDevice_Close(int32_t fd)
{
    close(fd);
}

// A request that fails (a path that is no joystick, say) counts as 0.
uint64_t get_axis_count(int32_t fd)
{
    uint8_t count = 0;
    if (ioctl(fd, JSIOCGAXES, &count) < 0)
        return 0;
    return count;
}

uint64_t get_button_count(int32_t fd)
{
    uint8_t count = 0;
    if (ioctl(fd, JSIOCGBUTTONS, &count) < 0)
        return 0;
    return count;
}

// The kernel does not terminate a name that fills the buffer, so it gets one
// byte less than the zeroed buffer holds.
void JoystickDevice_GetName(int32_t fd, char* name, size_t size)
{
    memset(name, 0, size);
    if (ioctl(fd, JSIOCGNAME(size - 1), name) < 0)
        strncpy(name, "Unknown", size - 1);
}

// End of file (a writer that closed) and errors other than "nothing queued"
// both mean the device is gone.
int64_t JoystickDevice_Read(int32_t fd, void* buffer, size_t size)
{
    ssize_t n = read(fd, buffer, size);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1;
}
