// hestral-bridge's command line: what it refuses before anything starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge.h"

using namespace vq::bridge;

namespace {

// The arguments are taken by value so that the program name can go in front as argv[0]. Unlike the
// argv of main, the array has no null pointer after its last entry, so the parser has to go by the
// count alone.
BridgeParse Parse(std::vector<const char*> args, BridgeOptions* options, std::string* message) {
    args.insert(args.begin(), "hestral-bridge");
    return ParseBridgeArgs(static_cast<int>(args.size()), args.data(), options, message);
}

}  // namespace

TEST(BridgeArgsTest, AnotherInterfaceNeedsAKeyOrInsecure) {
    // Declared ahead of the table because its row keeps just the c_str() pointer, which stays
    // valid while this string lives. At 300 characters it is over the 256 named in the refusal.
    const std::string longName(300, 's');
    struct Case {
        std::vector<const char*> args;
        BridgeParse expected;
        const char* says;  // part of the message, for the refusals
    };
    // Port 65535 is refused although it is a valid TCP port: the heartbeat uses the port after the
    // data port, so 65534 is the highest that leaves room for it.
    const std::vector<Case> cases = {
        {{}, BridgeParse::Run, ""},
        {{"--bind", "tcp://127.0.0.1:7000"}, BridgeParse::Run, ""},
        {{"--bind", "tcp://0.0.0.0:7000"}, BridgeParse::ExitFailure, "--key"},
        {{"--bind", "tcp://*:7000"}, BridgeParse::ExitFailure, "--key"},
        {{"--bind", "tcp://192.168.1.5:7000", "--insecure"}, BridgeParse::Run, ""},
        {{"--bind", "tcp://192.168.1.5:7000", "--key", "k"}, BridgeParse::Run, ""},
        {{"--clients", "c"}, BridgeParse::ExitFailure, "--key"},
        {{"--bind", "ipc:///tmp/x"}, BridgeParse::ExitFailure, "tcp://"},
        {{"--bind", "tcp://127.0.0.1:65535"}, BridgeParse::ExitFailure, "65534"},
        {{"--block-ms", "0"}, BridgeParse::ExitFailure, "--block-ms"},
        {{"--block-ms", "nan"}, BridgeParse::ExitFailure, "--block-ms"},
        {{"--hwm", "2.5"}, BridgeParse::ExitFailure, "--hwm"},
        {{"--duration"}, BridgeParse::ExitFailure, "needs a value"},
        {{"--stream", longName.c_str()}, BridgeParse::ExitFailure, "256"},
        {{"--frobnicate"}, BridgeParse::ExitFailure, "unknown argument"},
        {{"--keygen", "/tmp/k"}, BridgeParse::Run, ""},
        {{"--help"}, BridgeParse::ExitSuccess, "--bind ENDPOINT"},
        {{"--version"}, BridgeParse::ExitSuccess, "hestral-bridge"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a flag set by one command line can't make the next one pass.
        BridgeOptions options;
        std::string message;
        const BridgeParse got = Parse(c.args, &options, &message);
        std::string line;
        for (const char* a : c.args) {
            line += std::string(a) + " ";
        }
        EXPECT_EQ(got, c.expected) << line << message;
        // An empty `says` is found at position 0 of whatever message there is, so the Run rows
        // check the result alone.
        EXPECT_NE(message.find(c.says), std::string::npos) << line << message;
    }
}

TEST(BridgeArgsTest, ChannelListsAreSetsOfChannels1To160) {
    std::vector<std::uint32_t> out;
    std::string error;
    // Channel 3 is given twice, by itself and inside 1-4, and 129 comes before the lower numbers:
    // the result holds each channel once, in ascending order.
    ASSERT_TRUE(ParseChannelSet("129,1-4,3,160", &out, &error)) << error;
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 3, 4, 129, 160}));
    // 0 and 161 lie just outside the range, "4-2" runs backwards and "1," ends in an empty item.
    for (const char* bad : {"", "0", "161", "4-2", "1.5", "1,", "-3", "a-b", "1-2-3"}) {
        EXPECT_FALSE(ParseChannelSet(bad, &out, &error)) << bad;
    }
}
