#include "sound/OpenALFunctions.h"

#include "files/Bank.h"
#include "sound/OpenALSoundDriver.h"

namespace Corvantis {

bool UseOpenALDriver(Driver* driver);

OpenALSound::OpenALSound(SoundDriver* d) : Sound(d) {
    if (UseOpenALDriver(d)) {
        ALuint b = 0;
        alGenBuffers(1, &b);
        buffer = b;
    }
}

OpenALSound::~OpenALSound() {
    if (UseOpenALDriver(driver)) {
        OpenALSoundDriver::CheckError();
        if (buffer) {
            ALuint b = buffer;
            alDeleteBuffers(1, &b);
        }
        OpenALSoundDriver::CheckError();
    }
    buffer = 0;
}

void OpenALSound::Reset() {
    if (buffer && UseOpenALDriver(driver)) {
        ALuint b = buffer;
        alDeleteBuffers(1, &b);
        alGenBuffers(1, &b);
        buffer = b;
    }
    Sound::Reset();
}

bool OpenALSound::Reload(int flags) {
    if (!Sound::Reload(flags)) return false;
    if (!UseOpenALDriver(driver)) return false;
    OpenALSoundDriver::CheckError();
    ALenum alformat = 0;
    if (bits == 8 && channels == 1) {
        alformat = AL_FORMAT_MONO8;
    } else if (bits == 8 && channels == 2) {
        alformat = AL_FORMAT_STEREO8;
    } else if (bits == 16 && channels == 1) {
        alformat = AL_FORMAT_MONO16;
    } else if (bits == 16 && channels == 2) {
        alformat = AL_FORMAT_STEREO16;
    }
    // OpenAL refuses a frequency of 0 or less: such a file does not load.
    if (alformat == 0 || frequency <= 0) {
        Reset();
        return false;
    }
    // Only whole sample frames go to OpenAL (it refuses a partial last frame); the data
    // block keeps every byte of the file.
    int frame = bits / 8 * channels;
    int size = data->GetSize();
    size -= size % frame;
    OpenALSoundDriver::CheckError();
    alBufferData(buffer, alformat, data->GetData(), size, frequency);
    OpenALSoundDriver::CheckError();
    return true;
}

}  // namespace Corvantis
