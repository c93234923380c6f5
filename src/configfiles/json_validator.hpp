#pragma once
// A JSON validator of our own: one pass, no recursion (an explicit stack of open containers), no
// allocation per value. It accepts exactly RFC 8259 documents of well-formed UTF-8 whose \u escapes
// pair their surrogates and whose numbers fit a double, as the typed reader later expects; a zero
// byte outside a string, a byte-order mark or trailing text are refused.
//
// A watcher sees the white space between every two tokens, named by where it lies, so that a
// caller can look at the layout in the same pass: gap<Gap>(from, to, depth), with `depth` the
// number of containers open around it; and string(open, end, name, depth, plain) once a string is
// known valid, where a member's name has `name` set and its object's depth (a value has neither),
// and `plain` tells that it holds only printable ASCII but \ < > &, nothing a writer escapes.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::json_detail {

enum class Gap : std::uint8_t {
    lead,         // before the document's value
    trail,        // after it
    empty,        // inside an empty container
    opened,       // after an opening bracket, before the first element
    beforeColon,  // between a member's name and its colon
    afterColon,   // between the colon and the member's value
    beforeComma,  // after an element, before its comma
    afterComma,   // after a comma, before the next element
    beforeClose,  // after the last element, before the closing bracket
};

// The watcher of plain validation.
struct NoWatch {
    template <Gap>
    void gap(std::size_t, std::size_t, std::size_t) {}
    void string(std::size_t, std::size_t, bool, std::size_t, bool) {}
};

// What a byte can be, for the two hot loops, as bits: white space between tokens, and ASCII that
// stands for itself inside a string and in any writer's output (anything but the quote, the
// backslash, control bytes and the HTML characters < > &).
inline constexpr std::uint8_t kSpace = 1, kPlain = 2;
constexpr std::array<std::uint8_t, 256> byteClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (std::size_t c = 0x20; c < 0x80; ++c) classes[c] = kPlain;
    for (const unsigned char c : {'"', '\\', '<', '>', '&'}) classes[c] = 0;
    for (const unsigned char c : {' ', '\t', '\n', '\r'}) classes[c] |= kSpace;
    return classes;
}
inline constexpr std::array<std::uint8_t, 256> kClass = byteClasses();

template <class Watch>
class Validator {
  public:
    Validator(std::string_view t, Watch& watch) : t_(t), watch_(watch) {}

    bool document() {
        space<Gap::lead>(0);
        if (!value()) return false;
        space<Gap::trail>(0);
        return at_ == t_.size();
    }

  private:
    // Skips the white space at the current position and shows it to the watcher.
    template <Gap kind>
    void space(std::size_t depth) {
        const std::size_t from = at_;
        skipSpace();
        watch_.template gap<kind>(from, at_, depth);
    }

    bool more() const { return at_ < t_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(t_[at_]); }
    void skipSpace() {
        while (more() && (kClass[peek()] & kSpace) != 0) ++at_;
    }
    // Compared byte by byte: the words are a few bytes long, too short to pay for a call to memcmp.
    bool literal(std::string_view word) {
        if (t_.size() - at_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (t_[at_ + i] != word[i]) return false;
        at_ += word.size();
        return true;
    }

    // Values iteratively: after each scalar or closed container, the innermost open container
    // decides what may follow. Every path back to the loop's top has taken the white space.
    bool value() {
        std::vector<char> open;
        for (;;) {
            if (!more()) return false;
            const char c = static_cast<char>(peek());
            if (c == '{' || c == '[') {
                ++at_;
                const std::size_t from = at_;
                skipSpace();
                if (more() && peek() == static_cast<unsigned char>(c == '{' ? '}' : ']')) {
                    watch_.template gap<Gap::empty>(from, at_, open.size());
                    ++at_;
                } else {
                    open.push_back(c);
                    watch_.template gap<Gap::opened>(from, at_, open.size());
                    if (c == '{' && !memberName(open.size())) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: a comma starts the next one, a bracket closes, until none is open.
            for (;;) {
                if (open.empty()) return true;
                const std::size_t from = at_;
                skipSpace();
                if (!more()) return false;
                const char next = static_cast<char>(peek());
                if (next == ',') {
                    watch_.template gap<Gap::beforeComma>(from, at_, open.size());
                    ++at_;
                    space<Gap::afterComma>(open.size());
                    if (open.back() == '{' && !memberName(open.size())) return false;
                    break;
                }
                if (next != (open.back() == '{' ? '}' : ']')) return false;
                watch_.template gap<Gap::beforeClose>(from, at_, open.size());
                ++at_;
                open.pop_back();
            }
        }
    }

    // A member's name, its colon and the white space up to its value.
    bool memberName(std::size_t depth) {
        if (!more() || peek() != '"' || !stringToken(true, depth)) return false;
        space<Gap::beforeColon>(depth);
        if (!more() || peek() != ':') return false;
        ++at_;
        space<Gap::afterColon>(depth);
        return true;
    }

    bool scalar() {
        const char c = static_cast<char>(peek());
        if (c == '"') return stringToken(false, 0);
        return c == 't'   ? literal("true")
               : c == 'f' ? literal("false")
               : c == 'n' ? literal("null")
                          : number();
    }

    bool stringToken(bool name, std::size_t depth) {
        const std::size_t open = at_;
        bool plain = true;
        if (!string(plain)) return false;
        watch_.string(open, at_, name, depth, plain);
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (more() && peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }

    bool number() {
        const std::size_t start = at_;
        bool exponent = false;
        if (!numberText(exponent)) return false;
        return finite(t_.substr(start, at_ - start), exponent);
    }

    // A number too large for a double is refused, as the typed reader would refuse it. Only a
    // long literal or one with an exponent can be that large, so only those are converted.
    static bool finite(std::string_view literal, bool exponent) {
        if (literal.size() < 300 && !exponent) return true;
        const std::string text(literal);
        return std::isfinite(std::strtod(text.c_str(), nullptr));
    }

    bool numberText(bool& exponent) {
        if (more() && peek() == '-') ++at_;
        if (!more()) return false;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (more() && peek() == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (more() && (peek() == 'e' || peek() == 'E')) {
            exponent = true;
            ++at_;
            if (more() && (peek() == '+' || peek() == '-')) ++at_;
            if (!digits()) return false;
        }
        return true;
    }

    bool string(bool& plain) {
        ++at_;  // the opening quote
        while (more()) {
            // Most bytes of a string are plain ASCII: one table look-up each.
            while (more() && (kClass[peek()] & kPlain) != 0) ++at_;
            if (!more()) return false;
            const unsigned char c = peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            plain = false;
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x80) {
                ++at_;
            } else if (!utf8()) {
                return false;
            }
        }
        return false;
    }

    // Four hex digits after "\u"; -1 when they are not.
    long hex4() {
        if (t_.size() - at_ < 4) return -1;
        long v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = t_[at_ + static_cast<std::size_t>(i)];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        at_ += 4;
        return v;
    }

    bool escape() {
        ++at_;
        if (!more()) return false;
        const char c = static_cast<char>(peek());
        ++at_;
        if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos) return true;
        if (c != 'u') return false;
        const long unit = hex4();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        // A high surrogate must be followed by an escaped low one.
        if (!literal("\\u")) return false;
        const long low = hex4();
        return low >= 0xDC00 && low <= 0xDFFF;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates,
    // nothing past U+10FFFF).
    bool utf8() {
        const unsigned char c = peek();
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (t_.size() - at_ < static_cast<std::size_t>(length)) return false;
        for (int i = 1; i < length; ++i) {
            const auto b = static_cast<unsigned char>(t_[at_ + static_cast<std::size_t>(i)]);
            if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return false;
        }
        at_ += static_cast<std::size_t>(length);
        return true;
    }

    std::string_view t_;
    Watch& watch_;
    std::size_t at_ = 0;
};

}  // namespace veltrano::json_detail
