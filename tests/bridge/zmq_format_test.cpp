// The network stream's message parser and builder, the bounded JSON reader under it, the drop
// log, key files and endpoints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bridge/curve_keys.h"
#include "bridge/json_reader.h"
#include "bridge/zmq_format.h"

using namespace vq::bridge;

namespace {

// Owns the parts of one message as separate fields, so a case can spoil one part and leave the
// others valid. By default it is a data message of three frames with an empty header and payload.
struct Message {
    std::string envelope{kEnvelopeData};
    std::string header;
    std::vector<std::uint8_t> payload;
    // How many of the four entries in Parse are handed over: 2 leaves the payload out, 4 sends it
    // a second time as a surplus frame. It must not exceed 4, the size of the array there.
    std::size_t frames = 3;

    // The frames point into this object's own strings and payload without copying, so the object
    // has to outlive the call.
    ParseOutcome Parse(StreamMessage* out) const {
        const Frame f[4] = {{envelope.data(), envelope.size()},
                            {header.data(), header.size()},
                            {payload.data(), payload.size()},
                            {payload.data(), payload.size()}};
        return ParseStreamMessage(f, frames, out);
    }
};

// Uses the same AppendSamples as the code under test, four bytes a sample, so three floats make a
// payload of 12 bytes.
std::vector<std::uint8_t> Floats(std::vector<float> v) {
    std::vector<std::uint8_t> out;
    AppendSamples(v.data(), v.size(), &out);
    return out;
}

// A data header with one field replaced by `field: value` (or added).
std::string DataHeader(const std::string& contentExtra = "", const std::string& topExtra = "",
                       int numSamples = 3) {
    // The defaults agree with each other and with WithHeader's samples: 3 samples give num_samples
    // 3 and data_size 12, which is the length of the payload {1, 2, 3}. A case that overrides one
    // field therefore breaks just that agreement.
    std::string content =
        "\"stream\": \"s\", \"channel_num\": 2, \"num_samples\": " + std::to_string(numSamples) +
        ", \"sample_num\": 100, \"sample_rate\": 30000";
    std::string top =
        "\"message_num\": 7, \"type\": \"data\", \"data_size\": " + std::to_string(4 * numSamples) +
        ", \"timestamp\": 1";
    // Later duplicates do not override: the first member of a name counts, so replacements
    // go in front.
    return "{" + (topExtra.empty() ? "" : topExtra + ", ") + "\"content\": {" +
           (contentExtra.empty() ? "" : contentExtra + ", ") + content + "}, " + top + "}";
}

}  // namespace

// The values are picked to strain the round trip: quotes in the stream name have to be escaped and
// read back, and the sample number doesn't fit in 32 bits. The floats are compared exactly because
// their bytes are carried over without any conversion to text.
TEST(ZmqFormatTest, ABuiltDataMessageParsesBackToTheSameBlock) {
    Message m;
    m.header = FormatDataHeader(41, "rig \"A\"", 127, 4, 123456789012LL, 30000.0, 1700000000000);
    m.payload = Floats({0.25f, -8191.0f, 1e-3f, 0.0f});
    StreamMessage msg;
    const ParseOutcome o = m.Parse(&msg);
    ASSERT_TRUE(o.ok) << o.detail;
    EXPECT_EQ(msg.type, MessageType::Data);
    EXPECT_TRUE(msg.hasMessageNum);
    EXPECT_EQ(msg.messageNum, 41u);
    EXPECT_EQ(msg.data.stream, "rig \"A\"");
    EXPECT_EQ(msg.data.channelNum, 127u);
    EXPECT_EQ(msg.data.numSamples, 4u);
    EXPECT_EQ(msg.data.sampleNum, 123456789012LL);
    EXPECT_EQ(msg.data.sampleRate, 30000.0);
    EXPECT_EQ(msg.data.samples, (std::vector<float>{0.25f, -8191.0f, 1e-3f, 0.0f}));
}

TEST(ZmqFormatTest, EventsAndSpikesAsClientsReadThem) {
    // A TTL event: line, state, then the 64-bit word.
    Message e;
    e.envelope = std::string(kEnvelopeEvent);
    e.header =
        R"({"message_num": 1, "type": "event", "content": {"stream": "s", "source_node": 104,)"
        R"( "type": 3, "sample_num": 900}, "data_size": 10, "timestamp": 0})";
    // One byte for the line, one for the state and eight for the word make the 10 bytes that
    // data_size announces. The word is little-endian, so 0x34, 0x12 and six zeros read as 0x1234.
    e.payload = {5, 1, 0x34, 0x12, 0, 0, 0, 0, 0, 0};
    // Used again for the spikes below, so the later type check also shows that a parse replaces
    // what an earlier one left.
    StreamMessage msg;
    ASSERT_TRUE(e.Parse(&msg).ok);
    EXPECT_EQ(msg.type, MessageType::Event);
    EXPECT_TRUE(msg.event.hasTtl);
    EXPECT_EQ(msg.event.line, 5);
    EXPECT_EQ(msg.event.state, 1);
    EXPECT_EQ(msg.event.word, 0x1234u);
    EXPECT_EQ(msg.event.sampleNum, 900);
    EXPECT_EQ(msg.event.sourceNode, 104);

    // Our spike header: the fields under "spike", as the clients read them; no waveform.
    Message s;
    s.envelope = std::string(kEnvelopeSpike);
    // The last argument gives a waveform of 0 bytes, which matches the empty payload still sent as
    // a third frame.
    s.header = FormatSpikeHeader(2, "s", "chan5", 4500, 3, 0);
    ASSERT_TRUE(s.Parse(&msg).ok);
    EXPECT_EQ(msg.type, MessageType::Spike);
    EXPECT_EQ(msg.spike.electrode, "chan5");
    EXPECT_EQ(msg.spike.sampleNum, 4500);
    EXPECT_EQ(msg.spike.sortedId, 3);
    s.frames = 2;  // a payload of 0 bytes may also be left out
    EXPECT_TRUE(s.Parse(&msg).ok);
}

// One message that must be refused, with the reason expected. The name becomes part of the test's
// name in GoogleTest, so it has to be unique in the list and made of letters and digits.
struct BadCase {
    const char* name;
    Message message;
    Reject expected;
};

class ZmqFormatRejectTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ZmqFormatRejectTest, IsDroppedForItsReason) {
    StreamMessage msg;
    const ParseOutcome o = GetParam().message.Parse(&msg);
    EXPECT_FALSE(o.ok);
    // Compared by name and not by enum value, so that a failure prints readable reasons next to
    // the parser's detail.
    EXPECT_EQ(RejectName(o.reason), std::string(RejectName(GetParam().expected))) << o.detail;
    EXPECT_FALSE(o.detail.empty());
}

// The default samples fit the default DataHeader. A case about the payload passes its own, such as
// {1, 2}, whose 8 bytes contradict the 12 in the header.
Message WithHeader(std::string header, std::vector<float> samples = {1, 2, 3}) {
    Message m;
    m.header = std::move(header);
    m.payload = Floats(std::move(samples));
    return m;
}

Message WithFrames(std::size_t frames) {
    Message m = WithHeader(DataHeader());
    m.frames = frames;
    return m;
}

Message WithEnvelope(std::string envelope) {
    Message m = WithHeader(DataHeader());
    m.envelope = std::move(envelope);
    return m;
}

// The header announces 10 bytes but just two frames are sent. Leaving out the payload is allowed
// when its size is 0, as for the spike above, and not here.
Message EventWithoutPayload() {
    Message m;
    m.header = R"({"type": "event", "content": {"type": 3, "sample_num": 1}, "data_size": 10})";
    m.frames = 2;
    return m;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Some rows also fix the order of the checks. The header of blanks is not JSON either, yet must be
// refused for its length, so length is checked before parsing. The claims of 1073741824 bytes, and
// of 268435456 samples at four bytes each, also disagree with the 12 bytes sent, yet must give
// TooLarge: the limits come before the comparison of sizes, and a claimed size is refused as such.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZmqFormatRejectTest,
    ::testing::Values(
        BadCase{"OneFrame", WithFrames(1), Reject::MissingFrames},
        BadCase{"DataWithoutSamples", WithFrames(2), Reject::MissingFrames},
        BadCase{"FourFrames", WithFrames(4), Reject::ExtraFrames},
        BadCase{"LongEnvelope", WithEnvelope(std::string(100, 'D')), Reject::Envelope},
        BadCase{"HugeHeader", WithHeader(std::string(kMaxHeaderBytes + 1, ' ')),
                Reject::HeaderTooLarge},
        BadCase{"Truncated", WithHeader(R"({"type": "data", "content": {)"), Reject::Json},
        BadCase{"NotAnObject", WithHeader("[1, 2]"), Reject::Json},
        BadCase{"TrailingText", WithHeader(DataHeader() + "x"), Reject::Json},
        BadCase{"NoType", WithHeader(R"({"content": {}})"), Reject::UnknownType},
        BadCase{"UnknownType", WithHeader(DataHeader("", "\"type\": \"param\"")),
                Reject::UnknownType},
        BadCase{"NoContent", WithHeader(R"({"type": "data", "data_size": 12})"), Reject::Fields},
        BadCase{"DataSizeDisagrees", WithHeader(DataHeader("", "\"data_size\": 16")),
                Reject::SizeMismatch},
        BadCase{"NumSamplesDisagree", WithHeader(DataHeader("\"num_samples\": 2")),
                Reject::SizeMismatch},
        BadCase{"PayloadShort", WithHeader(DataHeader(), {1, 2}), Reject::SizeMismatch},
        BadCase{"AGigabyteClaimed", WithHeader(DataHeader("", "\"data_size\": 1073741824")),
                Reject::TooLarge},
        BadCase{"ManySamplesClaimed", WithHeader(DataHeader("\"num_samples\": 268435456")),
                Reject::TooLarge},
        BadCase{"NaNSample", WithHeader(DataHeader(), {1, kNaN, 3}), Reject::NotFinite},
        BadCase{"InfiniteSample", WithHeader(DataHeader(), {-kInf, 2, 3}), Reject::NotFinite},
        BadCase{"RateZero", WithHeader(DataHeader("\"sample_rate\": 0")), Reject::Rate},
        BadCase{"RateAbsurd", WithHeader(DataHeader("\"sample_rate\": 1e12")), Reject::Rate},
        BadCase{"RateText", WithHeader(DataHeader("\"sample_rate\": \"30000\"")), Reject::Rate},
        BadCase{"ChannelNegative", WithHeader(DataHeader("\"channel_num\": -1")), Reject::Channel},
        BadCase{"ChannelAbsurd", WithHeader(DataHeader("\"channel_num\": 1000000")),
                Reject::Channel},
        BadCase{"ChannelFraction", WithHeader(DataHeader("\"channel_num\": 1.5")), Reject::Channel},
        BadCase{"SampleNumNegative", WithHeader(DataHeader("\"sample_num\": -3")),
                Reject::SampleNum},
        BadCase{"SampleNumHuge", WithHeader(DataHeader("\"sample_num\": 1e300")),
                Reject::SampleNum},
        BadCase{"MessageNumText", WithHeader(DataHeader("", "\"message_num\": \"7\"")),
                Reject::Fields},
        BadCase{"EventPayloadMissing", EventWithoutPayload(), Reject::MissingFrames}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(JsonReaderTest, ReadsWhatJsonAllowsAndNothingElse) {
    CJsonValue v;
    std::string error;
    ASSERT_TRUE(ParseJson(R"( {"a": [1, -2.5e3, true, false, null], "s": "\u00e9\ud83d\ude00\n"} )",
                          &v, &error))
        << error;
    // An ASSERT, because the next line indexes the array and must not run if it came out shorter.
    ASSERT_EQ(v.Find("a")->Items().size(), 5u);
    EXPECT_EQ(v.Find("a")->Items()[1].Number(), -2500.0);
    EXPECT_EQ(v.Find("s")->String(), "\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_EQ(v.Find("missing"), nullptr);

    // Among the less obvious ones: a raw tab inside a string, half a surrogate pair, a number with
    // a leading zero, and 1e999, which is well-formed but overflows a double.
    for (const char* bad :
         {"", "01", "1.", "-", ".5", "1e", "+1", "\"\\x\"", "\"a\tb\"", "\"\\ud800\"", "[1,]",
          "{\"a\" 1}", "{\"a\":1,}", "nul", "Infinity", "NaN", "0x10", "1e999", "\"abc"}) {
        EXPECT_FALSE(ParseJson(bad, &v, &error)) << bad;
    }
}

TEST(JsonReaderTest, LimitsHoldAgainstDeepOrLongInput) {
    CJsonValue v;
    std::string error;
    // Balanced brackets make this valid JSON, so the nesting depth is the reason to refuse it. A
    // reader that recursed without a limit could run out of stack here.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_FALSE(ParseJson(deep, &v, &error));
    std::string wide = "[";
    for (int i = 0; i < 5000; ++i) {
        wide += "0,";
    }
    // The last 0 closes the list without a trailing comma, so its 5001 items are valid JSON and
    // their number is what gets it refused.
    wide += "0]";
    EXPECT_FALSE(ParseJson(wide, &v, &error));
    JsonLimits small;
    // The limit is inclusive and leaves the quotes out: ten characters are refused, exactly eight
    // are accepted.
    small.maxString = 8;
    EXPECT_FALSE(ParseJson("\"0123456789\"", &v, &error, small));
    EXPECT_TRUE(ParseJson("\"01234567\"", &v, &error, small));
}

// The formatter's output has to pass the parser, and text that lacks a field, has the wrong type
// or gives a number for a name has to fail. The last three rows each differ from a good heartbeat
// in one field.
TEST(HeartbeatTest, OnlyWellFormedHeartbeatsAreTaken) {
    Heartbeat h;
    ASSERT_TRUE(ParseHeartbeat(FormatHeartbeat("viewer", "1234-abcd"), &h));
    EXPECT_EQ(h.application, "viewer");
    EXPECT_EQ(h.uuid, "1234-abcd");
    for (const char* bad : {"", "heartbeat", "{}", R"({"application": "a", "uuid": "u"})",
                            R"({"application": "a", "uuid": "u", "type": "event"})",
                            R"({"application": 5, "uuid": "u", "type": "heartbeat"})",
                            R"({"application": "a", "type": "heartbeat"})"}) {
        EXPECT_FALSE(ParseHeartbeat(bad, &h)) << bad;
    }
}

TEST(DropLogTest, CountsEveryDropButLogsAFewLinesASecond) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream allocates the buffer and sets text and size when it is flushed or closed. Both
    // are read after fclose for that reason, and the buffer is then ours to free.
    std::FILE* log = open_memstream(&text, &size);
    ASSERT_NE(log, nullptr);
    {
        // The inner scope ends the drop log before the stream it writes to is closed.
        CDropLog sut(log, "test");
        for (int i = 0; i < 100; ++i) {
            sut.Drop(ParseOutcome{false, Reject::NotFinite, "sample 1"});
        }
        // A second reason after the first has used up the allowance: it still gets its own count,
        // and the total becomes 101.
        sut.Drop(ParseOutcome{false, Reject::Json, "x"});
        EXPECT_EQ(sut.Count(Reject::NotFinite), 100u);
        EXPECT_EQ(sut.Count(Reject::Json), 1u);
        EXPECT_EQ(sut.Total(), 101u);
    }
    std::fclose(log);
    const std::string lines(text, size);
    std::free(text);
    int n = 0;
    for (char c : lines) {
        n += c == '\n';
    }
    // Each line ends in one newline, so newlines count lines. The 101 drops have to fall within
    // the same second for the number to equal one second's allowance.
    EXPECT_EQ(n, CDropLog::kLinesPerSecond);
    EXPECT_NE(lines.find("test: dropped a message (NaN or infinite sample: sample 1)"),
              std::string::npos);
}

// A valid endpoint is split into host and port, the host is judged as loopback or not, and the
// heartbeat endpoint is the same host with the port plus one, as 5556 gives 5557.
TEST(EndpointTest, LoopbackAndHeartbeatPort) {
    struct Case {
        const char* endpoint;
        bool valid;
        bool loopback;
        const char* heartbeat;
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:5556", true, true, "tcp://127.0.0.1:5557"},
        {"tcp://localhost:6000", true, true, "tcp://localhost:6001"},
        {"tcp://127.8.9.10:5556", true, true, "tcp://127.8.9.10:5557"},
        {"tcp://[::1]:5556", true, true, "tcp://[::1]:5557"},
        {"tcp://*:5556", true, false, "tcp://*:5557"},
        {"tcp://0.0.0.0:5556", true, false, "tcp://0.0.0.0:5557"},
        {"tcp://127.evil.example:5556", true, false, "tcp://127.evil.example:5557"},
        {"tcp://192.168.1.2:5556", true, false, "tcp://192.168.1.2:5557"},
        {"tcp://127.0.0.1:65535", false, false, ""},
        {"tcp://127.0.0.1:", false, false, ""},
        {"tcp://:5556", false, false, ""},
        {"ipc:///tmp/x", false, false, ""},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        ASSERT_EQ(SplitTcpEndpoint(c.endpoint, &host, &port), c.valid) << c.endpoint;
        // A refused endpoint has no host to judge and no heartbeat address.
        if (!c.valid) {
            continue;
        }
        EXPECT_EQ(IsLoopbackHost(host), c.loopback) << c.endpoint;
        std::string hb;
        ASSERT_TRUE(HeartbeatEndpoint(c.endpoint, &hb));
        EXPECT_EQ(hb, c.heartbeat);
    }
}

TEST(CurveKeysTest, KeyPairWrittenPrivateReadBackAndNeverOverwritten) {
    // A writable array and not a pointer to a literal, because mkdtemp puts the folder's real name
    // over the X characters.
    char folder[] = "/tmp/vq-keys-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/bridge.key";
    std::string error;
    ASSERT_TRUE(WriteKeyPair(path, &error)) << error;
    // One call writes two files, and both get mode 0600, the public one included.
    for (const std::string& p : {path, path + ".pub"}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    CurveKeys secret;
    CurveKeys pub;
    // The flag says whether a secret key is required. The file at `path` holds both keys, which is
    // why its public key can be compared with the one in the .pub file.
    ASSERT_TRUE(ReadKeyFile(path, true, &secret, &error)) << error;
    ASSERT_TRUE(ReadKeyFile(path + ".pub", false, &pub, &error)) << error;
    EXPECT_EQ(secret.publicKey, pub.publicKey);
    // A CURVE key is 32 bytes, and ZeroMQ's Z85 text uses five characters for four bytes: 32 / 4 *
    // 5 = 40.
    EXPECT_EQ(secret.secretKey.size(), 40u);
    EXPECT_TRUE(pub.secretKey.empty());
    EXPECT_FALSE(ReadKeyFile(path + ".pub", true, &pub, &error)) << "no secret key in it";
    EXPECT_FALSE(WriteKeyPair(path, &error)) << "an existing key is kept";
    // Adds read permission for the group, which is enough for the file to be refused when the
    // secret key is asked for. The contents are still the ones read successfully above, so the
    // mode is the reason.
    chmod(path.c_str(), 0640);
    EXPECT_FALSE(ReadKeyFile(path, true, &secret, &error)) << "a secret others can read";
    EXPECT_NE(error.find("chmod 600"), std::string::npos);
    // rmdir removes empty folders only, so both files have to go first.
    unlink((path + ".pub").c_str());
    unlink(path.c_str());
    rmdir(folder);
}
