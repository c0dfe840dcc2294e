// The example program's entry.
#include <stdio.h>

int main()
{
    printf("vorn example %s\n", VORN_VERSION_STRING);
    return 0;
}
