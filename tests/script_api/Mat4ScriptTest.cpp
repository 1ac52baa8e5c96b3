// Script classes Mat3 and Mat4: constructors and their overload order, row views against
// row copies, operators, and the life of a view after its matrix is collected.
#include <gtest/gtest.h>

#include "tests/support/ScriptTest.h"

namespace {

class MatrixScript : public CorvantisTest::ScriptTest {};

using Case = CorvantisTest::EvalCase;

}  // namespace

TEST_F(MatrixScript, Constructors) {
    // Numbers overwrite an identity from its first element on, so Mat4(2) keeps j.y at 1; text
    // puts 0 for what is missing, so '1,2,3' gives j.y = 0. The text form also hands its text back
    // as a second result, which is how the new_local counts tell the two forms apart.
    const Case cases[] = {
        {"Mat4():ToString()",
         "1.000000, 0.000000, 0.000000, 0.000000;\n0.000000, 1.000000, 0.000000, 0.000000;\n"
         "0.000000, 0.000000, 1.000000, 0.000000;\n0.000000, 0.000000, 0.000000, 1.000000;"},
        {"Mat4(2):Debug()", "{[0]=_{2,0,0,0},[1]=_{0,1,0,0},[2]=_{0,0,1,0},[3]=_{0,0,0,1}}"},
        {"Mat4(2, 3).i:xyz():ToString()", "2.000000, 3.000000, 0.000000"},
        {"Mat4('2').i.x", "2"},  // a numeric text goes to the number form
        {"select('#', Mat4:new_local('2'))", "1"},
        {"select('#', Mat4:new_local('1,2,3'))", "2"},
        {"select(2, Mat4:new_local('1,2,3'))", "1,2,3"},
        {"Mat4('1,2,3').j.y", "0"},  // text: missing values are 0
        {"Mat4(nil).t.w", "0"},      // nil is the empty text
        {"select(2, Mat4:new(nil))", ""},
        {"Mat4(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9), Vec3(10, 11, 12)):Debug()",
         "{[0]=_{1,2,3,0},[1]=_{4,5,6,0},[2]=_{7,8,9,0},[3]=_{10,11,12,1}}"},
        {"Mat4(Mat4(2).i, Mat4().j, Mat4().k, Mat4().t).i.x", "2"},
        {"tolua.type(Mat3())", "Mat3"},
        {"Mat3()[2]:ToString()", "0.000000, 0.000000, 1.000000"},
        {"Mat3(Mat4(2))[0].x", "2"},
        {"Mat3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9))[1]:ToString()", "4.000000, 5.000000, 6.000000"},
    };
    ExpectValues(cases);
    std::string error = ErrorOf("return Mat4(Mat4())");
    EXPECT_NE(error.find("error in function 'new'."), std::string::npos) << error;
}

TEST_F(MatrixScript, RowsViewsAndCopies) {
    ASSERT_TRUE(Run("m = Mat4() m.t.x = 5 m[3].y = 7 n = Mat4(2) m[1] = n.i"));
    EXPECT_EQ(Eval("m:GetTranslation():ToString()"), "5.000000, 0.000000, 0.000000");  // m[3].y wrote a copy
    EXPECT_EQ(Eval("m.j.x"), "2");
    // A fractional index is cut, not rounded: 1.9 reads row 1, whose x is 2. An index outside the
    // matrix reads row 0, whose x is 1.
    const Case cases[] = {
        {"m[7].x", "1"}, {"m[-1].x", "1"},     {"m[0.5].x", "1"},     {"m[1.9].x", "2"},
        {"m[3].x", "5"}, {"Mat3()[3].x", "1"}, {"Mat3()[-1].x", "1"},
    };
    ExpectValues(cases);
    ASSERT_TRUE(Run("m3 = Mat3() m3[1] = Vec3(4, 5, 6)"));
    EXPECT_EQ(Eval("m3[1].z"), "6");

    const CorvantisTest::ErrorCase errors[] = {
        {"local m = Mat4() m.i = nil", "invalid type in variable assignment."},
        {"local m = Mat4() m.i = Vec3(1, 2, 3)", "invalid type in variable assignment."},
        {"return Mat4.t", "invalid 'self' in accessing variable 't'"},
        {"return Mat4() * 2", "error in function '.mul'."},
        {"local m = Mat4() m.t:Release()", "Release"},
    };
    ExpectErrors(errors);
}

TEST_F(MatrixScript, AViewOutlivingItsMatrixFailsSafely) {
    // Only the views are kept, so nothing holds the matrix or the box. Lua may need a second full
    // collection to free what the first one finalized.
    ASSERT_TRUE(Run("row = Mat4(3).i box = AABB(1, 1, 1, 0, 0, 0).max collectgarbage() collectgarbage()"));
    std::string error = ErrorOf("return row.x");
    EXPECT_NE(error.find("invalid 'self' in accessing variable 'x'"), std::string::npos) << error;
    error = ErrorOf("return box.x");
    EXPECT_NE(error.find("invalid 'self' in accessing variable 'x'"), std::string::npos) << error;
    // A view kept with its owner stays valid.
    ASSERT_TRUE(Run("owner = Mat4(4) kept = owner.i collectgarbage()"));
    EXPECT_EQ(Eval("kept.x"), "4");
}

TEST_F(MatrixScript, Operators) {
    // a moves by 1 along x; b turns (1, 0, 0) into (0, 0, 1). With b first, a * b gives (1, 0, 1);
    // with a first it would give (0, 0, 2).
    ASSERT_TRUE(Run("a = Mat4() a.t.x = 1 b = Mat4() b.i.x = 0 b.i.z = 1 b.k.x = -1 b.k.z = 0"));
    const Case cases[] = {
        {"Mat4() == Mat4()", "true"},
        {"Mat4(2) == Mat4()", "false"},
        {"(a * Vec3(1, 2, 3)):ToString()", "2.000000, 2.000000, 3.000000"},
        {"tolua.type(a * b)", "Mat4"},
        {"((a * b) * Vec3(1, 0, 0)):ToString()", "1.000000, 0.000000, 1.000000"},  // b applies first
        {"a.t.x .. ' ' .. b.i.z", "1 1"},
        {"a:Inverse().t.x", "-1"},
        {"a:Transpose().i.w", "1"},
        {"Mat4(2):GetScale().x", "2"},
        {"tolua.type(Mat4():GetQuaternion())", "Quat"},
        {"Mat4():GetQuaternion():ToString()", "0.000000,0.000000,0.000000,1.000000"},
        {"Mat4(2):Normalize().i.x", "1"},
        {"Mat4():GetRotation():Length()", "0"},
        {"(Mat3(Mat4(2)) * Mat3(Mat4(3)))[0].x", "6"},
        {"Mat3(Mat4(2)):Inverse()[0].x", "0.5"},
        {"Mat3(b):Transpose()[0].z", "-1"},
    };
    ExpectValues(cases);
}
