// The WAV reader: an arbitrary file is loaded as a sound through the OpenAL driver (on
// OpenAL's null back end). A file that cannot be read gives an error line and null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "core/SoundDriver.h"
#include "files/Asset.h"
#include "files/Bank.h"
#include "graphics/GraphicsSeams.h"
#include "scene/SceneSeams.h"
#include "sound/OpenALSoundDriver.h"
#include "sound/Sound.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace Corvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    CorvantisFuzz::Prepare();
    RegisterDefaultBackends();
    InstallScriptHost();
    InstallSceneSeams();
    InstallGraphicsSeams();
    if (!SoundDriver::GetCurrent()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = CorvantisFuzz::WriteInput("input.wav", data, size);
    Sound* sound = Sound::Load(path, Asset::Unmanaged);
    if (!sound) return 0;
    if (!sound->data) __builtin_trap();
    if (static_cast<size_t>(sound->data->GetSize()) > size) __builtin_trap();
    float length = sound->GetLength();
    if (!(length >= 0.0f)) __builtin_trap();
    sound->Release();
    return 0;
}
