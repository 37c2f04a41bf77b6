// Request lines as a client may send them, well-formed or not, and the line splitter.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <string>

#include "remote/json_rpc.h"
#include "remote/line_buffer.h"

using namespace vq::remote;

namespace {

// One line and what ParseRequest makes of it. The code, id and silent fields matter only in rows
// where ok is false.
struct ParseCase {
    const char* name;
    std::string line;
    bool ok;
    int code;        // when !ok
    const char* id;  // the id the answer goes to, as JSON ("null" when unknown)
    bool silent;
};

class ParseRequestTest : public ::testing::TestWithParam<ParseCase> {};

// For an accepted line the check ends with ok. For a refused one the code, the silence and the id
// to answer to are compared too.
TEST_P(ParseRequestTest, AcceptsOrNamesTheError) {
    const ParseCase& c = GetParam();
    const CParseResult r = ParseRequest(c.line);
    ASSERT_EQ(r.ok, c.ok) << r.message.toStdString();
    if (!c.ok) {
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.silent, c.silent);
        // The id is a bare JSON value, so it is wrapped in an array to be parsed as a document: 3
        // becomes [3], and its first element is the 3 again.
        const QJsonDocument id = QJsonDocument::fromJson(QByteArray("[") + c.id + "]");
        EXPECT_EQ(r.id, id.array().first()) << c.id;
    }
}

// The rows follow the stages of parsing. Text that is not JSON is a parse error with a null id,
// and so is the scalar 42. An object or array that is no request is an invalid request, and it
// keeps its id if that is usable: 3 is kept, while true or an object becomes null. Bad params are
// reported last, and silently when there is no id to answer. The 100000 open brackets must end in
// an error and not exhaust the stack.
const ParseCase kParseCases[] = {
    {"named_params", R"({"jsonrpc":"2.0","id":1,"method":"set","params":{"timebase_ms":5}})", true,
     0, "1", false},
    {"no_params", R"({"jsonrpc":"2.0","id":"a","method":"status"})", true, 0, "\"a\"", false},
    {"notification", R"({"jsonrpc":"2.0","method":"play"})", true, 0, "null", false},
    {"carriage_return", "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"status\"}\r", true, 0, "2",
     false},
    {"not_json", "hello", false, kParseError, "null", false},
    {"truncated", R"({"jsonrpc":"2.0","id":1,"method":"sta)", false, kParseError, "null", false},
    {"bad_utf8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\xfe\"}", false, kParseError,
     "null", false},
    {"nul_byte", std::string("{\"jsonrpc\":\"2.0\",\0\"id\":1}", 24), false, kParseError, "null",
     false},
    {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"status"}])", false, kInvalidRequest, "null",
     false},
    {"empty_batch", "[]", false, kInvalidRequest, "null", false},
    {"scalar", "42", false, kParseError, "null", false},
    {"no_version", R"({"id":3,"method":"status"})", false, kInvalidRequest, "3", false},
    {"old_version", R"({"jsonrpc":"1.0","id":3,"method":"status"})", false, kInvalidRequest, "3",
     false},
    {"version_number", R"({"jsonrpc":2.0,"id":3,"method":"status"})", false, kInvalidRequest, "3",
     false},
    {"method_number", R"({"jsonrpc":"2.0","id":4,"method":7})", false, kInvalidRequest, "4", false},
    {"no_method", R"({"jsonrpc":"2.0","id":4})", false, kInvalidRequest, "4", false},
    {"id_object", R"({"jsonrpc":"2.0","id":{"a":1},"method":"status"})", false, kInvalidRequest,
     "null", false},
    {"id_bool", R"({"jsonrpc":"2.0","id":true,"method":"status"})", false, kInvalidRequest, "null",
     false},
    {"positional_params", R"({"jsonrpc":"2.0","id":5,"method":"set","params":[1,2]})", false,
     kInvalidParams, "5", false},
    {"scalar_params_notification", R"({"jsonrpc":"2.0","method":"set","params":3})", false,
     kInvalidParams, "null", true},
    {"deep_nesting", std::string(100000, '['), false, kParseError, "null", false},
};

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ParseRequestTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRpcLinesTest, ResponsesAreOneCompactLineEach) {
    // The line break inside the value must leave as the two characters \n, or it would split the
    // answer in two. The exact text can be compared because QJsonObject keeps its keys sorted: id,
    // jsonrpc, result.
    const QByteArray ok = ResultLine(QJsonValue(7), QJsonObject{{"a", "x\ny"}});
    EXPECT_EQ(ok, R"({"id":7,"jsonrpc":"2.0","result":{"a":"x\ny"}})"
                  "\n");
    const QByteArray err = ErrorLine(QJsonValue::Null, kMethodNotFound, "Method not found: x");
    EXPECT_EQ(err.count('\n'), 1);
    const QJsonObject e = QJsonDocument::fromJson(err).object();
    EXPECT_TRUE(e.value("id").isNull());
    EXPECT_EQ(e.value("error").toObject().value("code").toInt(), kMethodNotFound);
}

// The second piece completes the first line, brings an empty one and starts a third. Empty lines
// are handed out, not swallowed, so the caller has to deal with them.
TEST(LineBufferTest, SplitsLinesArrivingInPieces) {
    CLineBuffer sut;
    std::string line;
    sut.Append("{\"a\":");
    EXPECT_FALSE(sut.TakeLine(&line));
    EXPECT_TRUE(sut.HasPartialLine());
    sut.Append("1}\n\n{\"b\"");
    ASSERT_TRUE(sut.TakeLine(&line));
    EXPECT_EQ(line, "{\"a\":1}");
    ASSERT_TRUE(sut.TakeLine(&line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(sut.TakeLine(&line));
    sut.Append(":2}\n");
    ASSERT_TRUE(sut.TakeLine(&line));
    EXPECT_EQ(line, "{\"b\":2}");
    EXPECT_FALSE(sut.HasPartialLine());
}

TEST(LineBufferTest, ALineOfExactlyTheLimitPassesOneMoreByteOverflows) {
    CLineBuffer sut(16);
    std::string line;
    // The newline is not counted: 17 bytes arrive, but the line is 16 long and just fits.
    sut.Append(std::string(16, 'x') + "\n");
    ASSERT_TRUE(sut.TakeLine(&line));
    EXPECT_EQ(line.size(), 16u);
    EXPECT_FALSE(sut.Overflowed());

    // Without its newline yet: the 17th byte already tells.
    sut.Append(std::string(17, 'y'));
    EXPECT_FALSE(sut.TakeLine(&line));
    EXPECT_TRUE(sut.Overflowed());
    // An overflow is final. Neither the newline that ends the long line nor the good line after it
    // brings the buffer back.
    sut.Append("\n{}\n");
    EXPECT_FALSE(sut.TakeLine(&line)) << "nothing is taken after an overflow";
}

TEST(LineBufferTest, ACarriageReturnBeforeTheNewlineIsNotCounted) {
    struct Case {
        const char* name;
        std::string bytes;
        bool overflows;
    };
    // With a limit of 16, a carriage return as the 17th byte is let through while it may still
    // belong to the line's end. Once an x follows it, it counts as content and the line is too
    // long. Of two carriage returns only the last is free, so the first one is the 17th byte.
    const Case cases[] = {
        {"limit_crlf", std::string(16, 'x') + "\r\n", false},
        {"limit_cr_pending", std::string(16, 'x') + "\r", false},
        {"limit_plus_one_crlf", std::string(17, 'x') + "\r\n", true},
        {"limit_cr_then_more", std::string(16, 'x') + "\rx", true},
        {"limit_two_cr", std::string(16, 'x') + "\r\r\n", true},
    };
    for (const Case& c : cases) {
        CLineBuffer sut(16);
        // In pieces of any size, the verdict is the same.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, c.bytes.size()}) {
            CLineBuffer pieces(16);
            std::string line;
            for (std::size_t i = 0; i < c.bytes.size(); i += piece) {
                // The last piece may be shorter, as substr stops at the end: 18 bytes in pieces of
                // 5 come as 5, 5, 5 and 3.
                pieces.Append(std::string_view(c.bytes).substr(i, piece));
                (void)pieces.TakeLine(&line);
            }
            EXPECT_EQ(pieces.Overflowed(), c.overflows) << c.name << " in pieces of " << piece;
        }
        sut.Append(c.bytes);
        std::string line;
        // A line comes out only if it is complete and within the limit. The row "limit_cr_pending"
        // gives none without overflowing, because its newline has not come.
        EXPECT_EQ(sut.TakeLine(&line), c.bytes.back() == '\n' && !c.overflows) << c.name;
    }
}

TEST(LineBufferTest, AnOversizeLineArrivingWithItsNewlineOverflowsToo) {
    CLineBuffer sut(16);
    std::string line;
    sut.Append("{}\n" + std::string(20, 'z') + "\n");
    // The good line ahead of the long one can still be taken, even though both arrived in one
    // piece. Only the next attempt fails.
    ASSERT_TRUE(sut.TakeLine(&line));
    EXPECT_FALSE(sut.TakeLine(&line));
    EXPECT_TRUE(sut.Overflowed());
}

}  // namespace
