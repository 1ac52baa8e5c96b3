#pragma once
// Text functions over 8-bit strings. Characters are bytes; lengths and positions count bytes.
#include <string>
#include <vector>

namespace Corvantis {

class String {
public:
    static std::string Lower(const std::string& text);
    static std::string Upper(const std::string& text);
    static std::string Left(const std::string& text, int count);
    static std::string Right(const std::string& text, int count);
    static int Length(const std::string& text);
    // Position of the first occurrence, -1 when absent; an empty token is found at 0.
    static int Find(const std::string& text, const std::string& token);
    static char Asc(const std::string& text);
    static std::string Chr(char c);
    // Pieces between separators; the separator "" splits on runs of blanks and tabs.
    static std::vector<std::string> Split(const std::string& text, const std::string& separator);
    static std::string Trim(const std::string& text);
    // Non-overlapping, left to right; an empty search returns the text unchanged.
    static std::string Replace(const std::string& text, const std::string& search, const std::string& replacement);
    // "0x..." (lower-case x) is hexadecimal, anything else decimal as atoi; saturates to 32 bits.
    static int Int(const std::string& text);
    static float Float(const std::string& text);
    static std::string FromInt(int value);
    static std::string FromLong(long value);
    // The engine's one number format: 6 significant digits, no trailing zeros, exponent
    // form padded to at least three digits ("1.23457e+006"); "nan", "inf" as glibc prints.
    static std::string FromFloat(double value);
};

}  // namespace Corvantis
