// The command line of oscilloscope-ctl.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "remote/ctl/ctl_arguments.h"

using namespace vq::remote;

namespace {

// The option and its value are taken off first, then the method, and the rest are name=value
// pairs. 20, true and -35 parse as JSON; normal does not and is sent as a string. Quotes inside
// the argument force a string, so "7" stays text.
TEST(CtlArgumentsTest, ValuesAreJsonWhenTheyAreJsonAndStringsOtherwise) {
    const CtlArguments a =
        ParseCtlArguments({"--pid", "42", "set", "timebase_ms=20", "trigger.single_shot=true",
                           "trigger.mode=normal", "trigger.level=-35", "label=\"7\""},
                          "/home/u");
    ASSERT_TRUE(a.ok) << a.error.toStdString();
    EXPECT_EQ(a.pid, 42);
    EXPECT_EQ(a.method, "set");
    EXPECT_EQ(a.params.value("timebase_ms"), QJsonValue(20));
    EXPECT_EQ(a.params.value("trigger.single_shot"), QJsonValue(true));
    EXPECT_EQ(a.params.value("trigger.mode"), QJsonValue("normal"));
    EXPECT_EQ(a.params.value("trigger.level"), QJsonValue(-35));
    EXPECT_EQ(a.params.value("label"), QJsonValue("7"));
}

TEST(CtlArgumentsTest, GetTakesBareNamesAndPathsBecomeAbsolute) {
    const CtlArguments get = ParseCtlArguments({"get", "timebase_ms", "trace1.scale"}, "/w");
    ASSERT_TRUE(get.ok);
    EXPECT_EQ(get.params.value("names").toArray(), (QJsonArray{"timebase_ms", "trace1.scale"}));
    const CtlArguments shot = ParseCtlArguments({"screenshot", "path=shots/a.png"}, "/w");
    EXPECT_EQ(shot.params.value("path"), QJsonValue("/w/shots/a.png"));
    const CtlArguments save = ParseCtlArguments({"save", "path=/abs/x.ocf"}, "/w");
    EXPECT_EQ(save.params.value("path"), QJsonValue("/abs/x.ocf"));
}

TEST(CtlArgumentsTest, RefusesWhatItCannotSend) {
    // In order: no method, an option lacking its value, a pid that is no number, an unknown
    // option, a pair without an equals sign, and a pair with an empty name.
    for (const QStringList& args :
         {QStringList{}, QStringList{"--pid"}, QStringList{"--pid", "x", "status"},
          QStringList{"--frob", "status"}, QStringList{"set", "timebase_ms"},
          QStringList{"set", "=3"}}) {
        EXPECT_FALSE(ParseCtlArguments(args, "/").ok) << args.join(' ').toStdString();
    }
}

}  // namespace
