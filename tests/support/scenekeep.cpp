// The process-lifetime list behind keep() of the 3D tests.
#include "scenekeep.h"

std::vector<void*>& SceneTest_KeptRecords(void)
{
    static std::vector<void*>* records = new std::vector<void*>();
    return *records;
}
