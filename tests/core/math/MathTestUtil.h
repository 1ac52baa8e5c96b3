/*
 * Gives the math tests stream round trips, small value builders and tolerant comparisons. Record
 * writes an object into a memory bank through a stream and returns the raw bytes; ReadBack loads
 * such bytes into a bank and lets an object read itself from them. Used together they show that a
 * type's stored form is complete. The macros compare vectors and quaternions component by
 * component within a tolerance.
 */
#pragma once
// Helpers shared by the math value-type tests.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/Mat4.h"
#include "core/Quat.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "files/Bank.h"
#include "files/Stream.h"

namespace MathTest {

// The bytes an object writes to a stream.
inline std::vector<unsigned char> Record(Corvantis::Object& object) {
    // The bank starts empty and grows as the object writes, so its size afterwards is the length
    // of the record.
    Corvantis::BankStream* stream = Corvantis::BankStream::Create(Corvantis::Bank::Create(0), true);
    object.WriteToStream(stream);
    std::vector<unsigned char> bytes(stream->bank->GetSize());
    // The bytes are copied out before the stream is deleted, because the bank is reached through
    // it.
    for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = stream->bank->PeekByte((int)n);
    delete stream;
    return bytes;
}

// Reads object back from bytes; returns the position the stream ended at.
inline int ReadBack(Corvantis::Object& object, const std::vector<unsigned char>& bytes) {
    Corvantis::Bank* bank = Corvantis::Bank::Create((int)bytes.size());
    for (size_t n = 0; n < bytes.size(); ++n) bank->PokeByte((int)n, bytes[n]);
    Corvantis::BankStream* stream = Corvantis::BankStream::Create(bank, true);
    object.ReadFromStream(stream);
    // Taken before the delete. A position equal to the byte count means that the object read its
    // whole record.
    int position = stream->GetPos();
    delete stream;
    return position;
}

// The matrix that moves points by (x, y, z).
inline Corvantis::Mat4 Translation(float x, float y, float z) {
    // A new Mat4 is the identity, so setting the translation is enough.
    Corvantis::Mat4 m;
    m.SetTranslation(x, y, z);
    return m;
}

inline uint32_t Bits(float f) {
    // Copying the bytes is the defined way to see a float's bit pattern; 1.0f gives 0x3F800000. It
    // can tell 0 from -0, which compare equal as floats.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace MathTest

// The value is bound to a reference so that the expression runs once, and a temporary lives until
// the last check. The do/while makes the checks one statement, usable after an if or a for without
// braces.
#define EXPECT_VEC3_NEAR(v, ex, ey, ez, eps) \
    do {                                     \
        const Corvantis::Vec3& vv_ = (v);    \
        EXPECT_NEAR(vv_.x, (ex), (eps));     \
        EXPECT_NEAR(vv_.y, (ey), (eps));     \
        EXPECT_NEAR(vv_.z, (ez), (eps));     \
    } while (0)

#define EXPECT_VEC4_NEAR(v, ex, ey, ez, ew, eps) \
    do {                                         \
        const Corvantis::Vec4& vv_ = (v);        \
        EXPECT_NEAR(vv_.x, (ex), (eps));         \
        EXPECT_NEAR(vv_.y, (ey), (eps));         \
        EXPECT_NEAR(vv_.z, (ez), (eps));         \
        EXPECT_NEAR(vv_.w, (ew), (eps));         \
    } while (0)

// Signs matter here: q and -q describe the same rotation but fail this comparison.
#define EXPECT_QUAT_NEAR(q, ex, ey, ez, ew, eps) \
    do {                                         \
        const Corvantis::Quat& qq_ = (q);        \
        EXPECT_NEAR(qq_.x, (ex), (eps));         \
        EXPECT_NEAR(qq_.y, (ey), (eps));         \
        EXPECT_NEAR(qq_.z, (ez), (eps));         \
        EXPECT_NEAR(qq_.w, (ew), (eps));         \
    } while (0)
