#pragma once
// Surfaces on the display-free test graphics back end, released with the fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/Surface.h"
#include "tests/support/PrintLines.h"
#include "tests/support/TestGraphicsDriver.h"

// A statement that must end in the fatal error with the given text.
#define EXPECT_FATAL(statement, text) \
    EXPECT_THAT([&] { statement; }, testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr(text)))

namespace GeometryTest {

using namespace Corvantis;

class Geometry : public ::testing::Test {
protected:
    CorvantisTest::TestGraphicsDriver graphics;
    CorvantisTest::PrintLines printed;
    std::vector<Surface*> made;

    ~Geometry() override {
        for (Surface* s : made) s->Release();
    }

    Surface* NewSurface() {
        Surface* s = Surface::Create();
        made.push_back(s);
        return s;
    }

    // A surface whose triangles index the positions given.
    Surface* Mesh(const std::vector<Vec3>& positions, const std::vector<int>& triangles) {
        Surface* s = NewSurface();
        for (const Vec3& p : positions) s->AddVertex(p);
        for (int i : triangles) s->AddIndice(i);
        return s;
    }

    static std::vector<int> Bytes(Bank* bank) {
        std::vector<int> out;
        for (int i = 0; i < bank->GetSize(); ++i) out.push_back(bank->PeekByte(i));
        return out;
    }
};

inline void ExpectVec(const Vec3& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

}  // namespace GeometryTest
