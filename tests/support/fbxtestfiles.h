// Where the FBX tests find their files: the FBX models of Debian's
// assimp-testmodels package, our committed fixtures, and the large fixtures
// that the fixture tool writes on demand.
#pragma once
#include <string>
#include <vector>

// Every .fbx file of the test-model package, sorted by path.
std::vector<std::string> FbxTest_ModelFiles(void);
// The one file of the package that is corrupt on purpose.
bool FbxTest_IsCorruptModel(const std::string& path);
std::string FbxTest_Fixture(const char* name);
// Runs tools/fbxfixtures --large into a fresh temporary folder (once per
// process) and returns the path of the named file in it.
std::string FbxTest_LargeFixture(const char* name);
