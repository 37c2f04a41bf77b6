/*
 * Reads a JSON text into a tree of CJsonValue by recursive descent, and escapes text for writing
 * JSON. ParseJson clears the result and runs a CJsonParser, whose Value looks at one byte to
 * choose the reader for an object, array, string, literal or number; objects and arrays call Value
 * again for what they hold. The readers share one position, one count of values and one error
 * text. The first failure sets the text and returns false up through the callers, which stop at
 * once.
 */
#include "bridge/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vq::bridge {

// A linear search in document order, so a repeated name gives its first value. A value that is not
// an object has no members and gives null. The pointer is into this value's own storage and lasts
// as long as that is unchanged.
const CJsonValue* CJsonValue::Find(std::string_view key) const {
    for (const auto& [name, value] : m_members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

// Serves one text: position and count start at zero and are not reset. `m_text` is a view, so the
// caller's text must outlive the parser.
class CJsonParser {
  public:
    CJsonParser(std::string_view text, const JsonLimits& limits) : m_text(text), m_limits(limits) {}

    // The byte in an error is where reading stopped, which for some failures is just past the
    // offending character.
    bool Parse(CJsonValue* out, std::string* error) {
        SkipSpace();
        if (!Value(out, 0)) {
            *error = m_error + " at byte " + std::to_string(m_pos);
            return false;
        }
        SkipSpace();
        // Catches leftovers the grammar below stops in front of: "01" reads as 0 and then fails
        // here on the '1'.
        if (m_pos != m_text.size()) {
            *error = "text after the value at byte " + std::to_string(m_pos);
            return false;
        }
        return true;
    }

  private:
    // Returns false so that a reader can set the error and leave in one statement.
    bool Fail(const char* what) {
        m_error = what;
        return false;
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // Does not check the end itself; callers test AtEnd first.
    char Peek() const { return m_text[m_pos]; }
    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++m_pos;
        }
    }
    // substr cuts the view at the end of the text, so a short tail such as "tr" just compares
    // unequal to "true".
    bool Literal(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) {
            return Fail("unknown literal");
        }
        m_pos += word.size();
        return true;
    }

    // `v` must be a fresh value: the null and false cases rely on its defaults, and the string,
    // array and object readers append to what is there.
    bool Value(CJsonValue* v, std::size_t depth) {
        // Counted before anything is read, over the whole text. Names are not counted: {"a":[1,2]}
        // makes 4, the object, the array and two numbers.
        if (++m_elements > m_limits.maxElements) {
            return Fail("too many values");
        }
        if (AtEnd()) {
            return Fail("value expected");
        }
        switch (Peek()) {
            case '{':
                // Depth grows only on entering a container. With maxDepth 4, [[[[1]]]] passes, and
                // a fifth bracket fails before its contents are read, which bounds the recursion.
                return Object(v, depth + 1);
            case '[':
                return Array(v, depth + 1);
            case '"':
                v->m_type = CJsonValue::Type::String;
                return String(&v->m_string);
            case 't':
                v->m_type = CJsonValue::Type::Bool;
                v->m_bool = true;
                return Literal("true");
            case 'f':
                v->m_type = CJsonValue::Type::Bool;
                return Literal("false");
            case 'n':
                return Literal("null");
            // Any other byte goes to Number, which refuses what cannot start one. That is also how
            // the trailing comma in [1,] fails: Value meets the ']' and reports "number expected".
            default:
                v->m_type = CJsonValue::Type::Number;
                return Number(&v->m_number);
        }
    }

    bool Object(CJsonValue* v, std::size_t depth) {
        if (depth > m_limits.maxDepth) {
            return Fail("nested too deeply");
        }
        v->m_type = CJsonValue::Type::Object;
        ++m_pos;  // '{'
        SkipSpace();
        // The empty object is handled before the loop, because the loop demands a name each time
        // round and so refuses a comma before '}'.
        if (!AtEnd() && Peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (AtEnd() || Peek() != '"') {
                return Fail("member name expected");
            }
            std::string key;
            if (!String(&key)) {
                return false;
            }
            SkipSpace();
            if (AtEnd() || Peek() != ':') {
                return Fail("':' expected");
            }
            ++m_pos;
            SkipSpace();
            CJsonValue member;
            if (!Value(&member, depth)) {
                return false;
            }
            // A member is added only when its name and value are complete; duplicates are kept in
            // order.
            v->m_members.emplace_back(std::move(key), std::move(member));
            SkipSpace();
            if (AtEnd()) {
                return Fail("unterminated object");
            }
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            if (Peek() == '}') {
                ++m_pos;
                return true;
            }
            return Fail("',' or '}' expected");
        }
    }

    bool Array(CJsonValue* v, std::size_t depth) {
        if (depth > m_limits.maxDepth) {
            return Fail("nested too deeply");
        }
        v->m_type = CJsonValue::Type::Array;
        ++m_pos;  // '['
        SkipSpace();
        // As with objects, only an array with nothing in it may close here; after a comma another
        // value is required.
        if (!AtEnd() && Peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            SkipSpace();
            CJsonValue item;
            if (!Value(&item, depth)) {
                return false;
            }
            v->m_items.push_back(std::move(item));
            SkipSpace();
            if (AtEnd()) {
                return Fail("unterminated array");
            }
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            if (Peek() == ']') {
                ++m_pos;
                return true;
            }
            return Fail("',' or ']' expected");
        }
    }

    // The value of one hex digit in either case, or -1.
    static int Hex(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool Hex4(std::uint32_t* out) {
        // The position is never past the end, so the unsigned subtraction cannot wrap.
        if (m_text.size() - m_pos < 4) {
            return Fail("short \\u escape");
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = Hex(m_text[m_pos + static_cast<std::size_t>(i)]);
            if (h < 0) {
                return Fail("bad \\u escape");
            }
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        m_pos += 4;
        *out = v;
        return true;
    }

    // Encodes a code point in 1 to 4 bytes, six bits in each continuation byte. U+20AC falls in
    // the third range: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, that is E2 82 AC. Surrogates must be
    // dealt with by the caller.
    static void PutUtf8(std::string* s, std::uint32_t cp) {
        if (cp < 0x80) {
            s->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Called with the position on the opening quote; appends decoded bytes to `out`. Also used for
    // member names, so the length limit holds for them too.
    bool String(std::string* out) {
        ++m_pos;  // '"'
        for (;;) {
            if (AtEnd()) {
                return Fail("unterminated string");
            }
            // Tested on each pass, the closing quote's included: a string of exactly maxString
            // decoded bytes passes, and one byte more fails. An escape counts as what it decodes
            // to.
            if (out->size() > m_limits.maxString) {
                return Fail("string too long");
            }
            // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
            // negative and fail the control character test.
            const auto c = static_cast<unsigned char>(Peek());
            ++m_pos;
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return Fail("control character in a string");
            }
            if (c != '\\') {
                out->push_back(static_cast<char>(c));
                continue;
            }
            if (AtEnd()) {
                return Fail("unterminated escape");
            }
            const char e = Peek();
            ++m_pos;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out->push_back(e);
                    break;
                case 'b':
                    out->push_back('\b');
                    break;
                case 'f':
                    out->push_back('\f');
                    break;
                case 'n':
                    out->push_back('\n');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!Hex4(&cp)) {
                        return false;
                    }
                    // Characters above U+FFFF come as two escapes, a high surrogate and then a low
                    // one; either alone is refused.
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        std::uint32_t low = 0;
                        if (m_text.substr(m_pos, 2) != "\\u") {
                            return Fail("lone surrogate");
                        }
                        m_pos += 2;
                        if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000) {
                            return Fail("bad surrogate pair");
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return Fail("lone surrogate");
                    }
                    PutUtf8(out, cp);
                    break;
                }
                default:
                    return Fail("unknown escape");
            }
        }
    }

    // Takes a run of digits and tells whether there was at least one.
    bool Digits() {
        const std::size_t start = m_pos;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
            ++m_pos;
        }
        return m_pos > start;
    }

    // The JSON number grammar first (from_chars alone would take "inf" or hex), then the value.
    bool Number(double* out) {
        const std::size_t start = m_pos;
        if (!AtEnd() && Peek() == '-') {
            ++m_pos;
        }
        if (AtEnd()) {
            return Fail("number expected");
        }
        // After a leading 0 no further digit is taken, since JSON has no leading zeros.
        if (Peek() == '0') {
            ++m_pos;
        } else if (!Digits()) {
            return Fail("number expected");
        }
        if (!AtEnd() && Peek() == '.') {
            ++m_pos;
            if (!Digits()) {
                return Fail("digits expected after '.'");
            }
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            ++m_pos;
            if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
                ++m_pos;
            }
            if (!Digits()) {
                return Fail("digits expected in the exponent");
            }
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        const auto [ptr, ec] = std::from_chars(first, last, *out);
        // from_chars must use up exactly the span the grammar accepted. Out of range is let
        // through here to get its own message below.
        if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
            return Fail("bad number");
        }
        // Refuses 1e999, for example, so a number in the tree is finite.
        if (ec == std::errc::result_out_of_range || !std::isfinite(*out)) {
            return Fail("number out of range");
        }
        return true;
    }

    std::string_view m_text;
    JsonLimits m_limits;
    std::size_t m_pos = 0;
    std::size_t m_elements = 0;
    std::string m_error;
};

// On failure `*out` may hold the part read so far, so use it only when this returns true.
bool ParseJson(std::string_view text, CJsonValue* out, std::string* error,
               const JsonLimits& limits) {
    *out = CJsonValue();
    CJsonParser parser(text, limits);
    return parser.Parse(out, error);
}

std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace vq::bridge
