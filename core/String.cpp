/*
 * Text and number conversions that work on their arguments alone and return new strings or values,
 * so calls share no state. Lower, Upper and Trim go through the C library's character functions
 * and follow the current C locale. Split uses Replace to even out blanks, and Int and FromFloat
 * add their own limits and padding to what strtoll and snprintf deliver.
 */
#include "core/String.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Corvantis {

std::string String::Lower(const std::string& text) {
    std::string s = text;
    // tolower is undefined for negative values other than EOF, so bytes above 127 must pass
    // through unsigned char where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string String::Upper(const std::string& text) {
    std::string s = text;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string String::Left(const std::string& text, int count) {
    if (text.empty()) return "";
    // Compared unsigned: a negative count counts as large.
    if (static_cast<unsigned int>(count) >= text.size()) return text;
    return text.substr(0, static_cast<size_t>(count));
}

std::string String::Right(const std::string& text, int count) {
    if (text.empty()) return "";
    // Compared signed, unlike Left: a negative count falls through to the next test and gives an
    // empty string, where Left returns the whole text.
    if (static_cast<long long>(count) >= static_cast<long long>(text.size())) return text;
    if (count <= 0) return "";
    return text.substr(text.size() - static_cast<size_t>(count));
}

int String::Length(const std::string& text) { return static_cast<int>(text.size()); }

int String::Find(const std::string& text, const std::string& token) {
    size_t p = text.find(token);
    if (p == std::string::npos) return -1;
    return static_cast<int>(p);
}

char String::Asc(const std::string& text) { return text.empty() ? 0 : text[0]; }

std::string String::Chr(char c) { return std::string(1, c); }

std::vector<std::string> String::Split(const std::string& text, const std::string& separator) {
    std::string remaining = text;
    std::string sep = separator;
    if (sep.empty()) {
        // Tabs become blanks first, so a mixed run shrinks to a single blank too. A leading blank
        // survives and yields an empty first piece.
        remaining = Replace(remaining, "\t", " ");
        while (remaining.find("  ") != std::string::npos) remaining = Replace(remaining, "  ", " ");
        sep = std::string(1, ' ');
    }
    std::vector<std::string> pieces;
    for (;;) {
        size_t p = remaining.find(sep);
        if (p == std::string::npos) {
            // An empty remainder is dropped, so with a comma as separator "a,b," gives two pieces,
            // while "a,,b" gives three, the middle one empty.
            if (!remaining.empty()) pieces.push_back(remaining);
            return pieces;
        }
        pieces.push_back(remaining.substr(0, p));
        remaining.erase(0, p + sep.size());
    }
}

std::string String::Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::string String::Replace(const std::string& text, const std::string& search, const std::string& replacement) {
    if (text.empty()) return "";
    // An empty search would match everywhere without advancing.
    if (search.empty()) return text;
    std::string result;
    result.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, search.size(), search) == 0 && pos + search.size() <= text.size()) {
            // The replacement is not scanned again: halving pairs turns four blanks into two,
            // which is why Split repeats the call until no pair is left.
            result += replacement;
            pos += search.size();
        } else {
            result += text[pos];
            ++pos;
        }
    }
    return result;
}

namespace {
int Saturate(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

int String::Int(const std::string& text) {
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        // strtoll clamps to 64 bits and Saturate then to 32, so "0xFFFFFFFF" gives 2147483647, not
        // -1.
        return Saturate(std::strtoll(text.c_str() + 2, nullptr, 16));
    }
    // atoi semantics (leading white space, a sign, digits), saturating to 32 bits.
    return Saturate(std::strtoll(text.c_str(), nullptr, 10));
}

float String::Float(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

std::string String::FromInt(int value) { return std::to_string(value); }

std::string String::FromLong(long value) { return std::to_string(static_cast<int>(value)); }

std::string String::FromFloat(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%g", value);
    std::string s = buffer;
    // Exponent padded to at least three digits: e+06 becomes e+006.
    size_t e = s.find('e');
    if (e != std::string::npos && e + 1 < s.size()) {
        size_t digits = e + 2;  // after the sign
        size_t count = s.size() - digits;
        // For "1e+06" the digits start at index 3 and number two, so one zero goes in there:
        // "1e+006".
        if (count < 3) s.insert(digits, 3 - count, '0');
    }
    return s;
}

}  // namespace Corvantis
