// example: the Example object's script side: the host for the main script,
// its init once and its frame every frame.
#include "example.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-platform.h"

// The one object lives in static storage, so every field not set here
// starts at zero.
Example::Example()
{
    cameraDistance = 1.0f;
    showAngelScript = false;
}

void Example::AngelInit()
{
    angelScript = vorn_InitAngelScript("scripts/angel.cpp", "scripts", "example");
    if (angelScript != nullptr)
        vorn_RunAngelScriptInit(angelScript);
    AssetManager_PrintLoadedTextures();
}

void Example::AngelFrame()
{
    if (angelScript != nullptr)
        vorn_RunAngelScriptFrame(angelScript, vorn_GetDeltaTime());
}

void Example::Quit()
{
}
