// Records the 3D tests create (meshes, nodes, scenes, materials, lights) live
// for the whole process, as they do in the library; holding them here keeps
// them reachable, which tells LeakSanitizer so.
#pragma once
#include <vector>

std::vector<void*>& SceneTest_KeptRecords(void);

template <typename T> T* keep(T* record)
{
    SceneTest_KeptRecords().push_back(record);
    return record;
}
