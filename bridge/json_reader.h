#pragma once
// A small, bounded JSON reader for the headers of the network stream: the input is outside
// input, so depth, element count and string length are capped and every byte is checked.
// No Qt: the fuzz build and the simulator use it as it is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::bridge {

class CJsonValue {
  public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    Type GetType() const { return m_type; }
    bool IsNumber() const { return m_type == Type::Number; }
    bool IsString() const { return m_type == Type::String; }
    bool IsObject() const { return m_type == Type::Object; }
    bool IsArray() const { return m_type == Type::Array; }

    double Number() const { return m_number; }
    bool Bool() const { return m_bool; }
    const std::string& String() const { return m_string; }
    const std::vector<CJsonValue>& Items() const { return m_items; }
    const std::vector<std::pair<std::string, CJsonValue>>& Members() const { return m_members; }

    // The member `key` of an object (the first of that name), or null.
    const CJsonValue* Find(std::string_view key) const;

  private:
    friend class CJsonParser;
    Type m_type = Type::Null;
    bool m_bool = false;
    double m_number = 0.0;
    std::string m_string;
    std::vector<CJsonValue> m_items;
    std::vector<std::pair<std::string, CJsonValue>> m_members;
};

struct JsonLimits {
    std::size_t maxDepth = 16;
    std::size_t maxElements = 4096;  // values of any kind, in all
    std::size_t maxString = 4096;    // bytes of one decoded string
};

// Parses one JSON text (RFC 8259; surrounding white space allowed, nothing else after it).
// False on malformed input or when a limit is reached; `error` then says where and why.
bool ParseJson(std::string_view text, CJsonValue* out, std::string* error,
               const JsonLimits& limits = {});

// `text` as the body of a JSON string (quotes not included).
std::string JsonEscape(std::string_view text);

}  // namespace vq::bridge
