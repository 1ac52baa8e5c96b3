#pragma once
// WAV files for tests, and a bounded wait that runs a sound driver's update.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/SoundDriver.h"

namespace CorvantisTest {

struct WavSpec {
    int bits = 8;
    int channels = 1;
    int frequency = 8000;
    int frames = 4000;     // sample frames in the data chunk
    int fmtsize = 16;      // 16, 18, 40...
    bool list = false;     // a LIST chunk between fmt and data
    bool data = true;      // write a data chunk
    int declared = -1;     // data size to declare (-1: the real size)
    bool padbyte = false;  // one stray byte after the data chunk
    std::string riff = "RIFF";
    std::string wave = "WAVE";
};

inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}

// A square wave loud enough to measure.
inline std::string MakeWav(const WavSpec& w) {
    std::string body;
    body += w.wave;
    body += "fmt ";
    Put32(body, w.fmtsize);
    Put16(body, 1);
    Put16(body, static_cast<uint16_t>(w.channels));
    Put32(body, w.frequency);
    Put32(body, w.frequency * w.channels * (w.bits / 8));
    Put16(body, static_cast<uint16_t>(w.channels * (w.bits / 8)));
    Put16(body, static_cast<uint16_t>(w.bits));
    for (int i = 16; i < w.fmtsize; ++i) body.push_back('\x01');
    if (w.list) {
        body += "LIST";
        Put32(body, 10);
        body += "INFOabcdef";
    }
    if (w.data) {
        int bytes = w.frames * w.channels * (w.bits / 8);
        body += "data";
        Put32(body, w.declared >= 0 ? static_cast<uint32_t>(w.declared) : static_cast<uint32_t>(bytes));
        for (int f = 0; f < w.frames; ++f) {
            bool high = (f / 8) % 2 == 0;
            for (int c = 0; c < w.channels; ++c) {
                if (w.bits == 16) {
                    Put16(body, static_cast<uint16_t>(high ? 8000 : -8000));
                } else {
                    for (int b = 0; b < w.bits / 8; ++b) body.push_back(static_cast<char>(high ? 228 : 28));
                }
            }
        }
    }
    if (w.padbyte) body.push_back('\0');
    std::string file = w.riff;
    Put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// Runs the driver's update until pred holds, for at most timeoutms milliseconds.
inline bool PumpUntil(Corvantis::SoundDriver* driver, const std::function<bool()>& pred, int timeoutms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    while (true) {
        driver->Update();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace CorvantisTest
