// The socket server with small test methods: safe creation of folder and socket, the peer
// check, bad input on a connection, and many connections at once. Clients run on threads of
// their own while this thread turns the server's event loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "remote/client.h"
#include "remote/json_rpc.h"
#include "remote/line_buffer.h"
#include "remote/server.h"
#include "remote/socket_folder.h"
#include "support/test_env.h"

using namespace vq::remote;

namespace {

// Exercises the real socket server inside the test process, with clients that connect through its
// socket file. The server lives on the test's main thread and gets on only while that thread turns
// the event loop, so a client that blocks has to run on another thread or it would wait for
// itself. The fixture gives each test a fresh folder, a listening server and two small methods,
// and tests add further ones before their clients start. Counters that both threads touch are
// atomic; plain ones belong to one thread or are read after the other has been joined.
constexpr int kAnswerMs = 5000;

// Turns the event loop until `condition` holds (at most 5 s).
bool ServeUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Asked once more, so that a condition met during the last turn still counts when the deadline
    // has passed.
    return condition();
}

// A server listening in a folder of its own, with helpers to run clients against it and to read
// their answers.
class ServerTest : public ::testing::Test {
  protected:
    // The counter gives each test in this process a folder name of its own, so nothing left by one
    // test can disturb the next.
    void SetUp() override {
        folder = vq::test::TempDir() + "/remote-" + std::to_string(++s_count);
        Start({});
    }

    void Start(ServerLimits limits) {
        // A value of 10000 is taken as not chosen by the caller and becomes 300 ms, so that the
        // test of a stalled line ends soon. Another value, such as 2000, is kept.
        limits.lineTimeoutMs = limits.lineTimeoutMs == 10000 ? 300 : limits.lineTimeoutMs;
        server = std::make_unique<CRemoteServer>(limits);
        std::string error;
        ASSERT_TRUE(server->Listen(folder, "s.sock", &error)) << error;
        server->AddMethod("echo", [](const CallPtr& call) { call->Reply(call->Params()); });
        // The timer's lambda holds its own CallPtr, so the call can still be answered 50 ms after
        // the handler has returned.
        server->AddMethod("later", [](const CallPtr& call) {
            QTimer::singleShot(50, [call] { call->Reply(QJsonValue("late")); });
        });
    }

    // Runs `client` on its own thread while this one serves.
    void WithClient(const std::function<void()>& client) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            // A failed ASSERT in the client leaves only the client's function. The flag is still
            // set after it, so the serving loop ends and the failure is reported without a hang.
            client();
            done = true;
        });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        t.join();
        // The client's connections close as its function ends, perhaps after the loop's last turn.
        // This extra pass picks up what has arrived by then; tests that depend on all of it use
        // ServeUntil.
        QCoreApplication::processEvents();
    }

    // Reads one line as an answer. When none comes in time or the connection is closed the object
    // is empty, so comparisons with its members fail and no separate check is needed.
    static QJsonObject Answer(CRemoteConnection& c) {
        QByteArray line;
        if (!c.ReadLine(&line, kAnswerMs)) {
            return {};
        }
        return QJsonDocument::fromJson(line).object();
    }
    // The result is 0 for an answer without an error and also for no answer at all, so only a
    // comparison with a real error code proves something by itself.
    static int ErrorCode(const QJsonObject& answer) {
        return answer.value("error").toObject().value("code").toInt();
    }

    std::string Path() const { return folder + "/s.sock"; }

    static inline int s_count = 0;
    std::string folder;
    std::unique_ptr<CRemoteServer> server;
};

TEST_F(ServerTest, FolderIsPrivateSocketIsUserOnlyAndGoesAtTheEnd) {
    // lstat looks at the name itself, so a symlink in place of the folder or the socket would not
    // pass for what it points to.
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(server->SocketPath(), Path());
    // Destroying the server has to remove the socket first, since a folder can be removed only
    // when it is empty.
    server.reset();
    EXPECT_NE(lstat(Path().c_str(), &st), 0) << "the socket outlived its server";
    EXPECT_NE(lstat(folder.c_str(), &st), 0) << "the empty folder stays";
}

TEST_F(ServerTest, UnsafeFoldersAreRefused) {
    server.reset();
    const std::string base = vq::test::TempDir();
    std::string error;

    const std::string open = base + "/open-folder";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    // The umask can take bits away from the mode given to mkdir: with 077 the folder would end up
    // as 0700 and be accepted. chmod sets 0755 whatever the umask is.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    CRemoteServer a;
    EXPECT_FALSE(a.Listen(open, "s.sock", &error)) << "a folder others can enter";

    const std::string target = base + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string link = base + "/linked-folder";
    // The target is a private folder that would be accepted by itself, so the link is the only
    // ground for refusal.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    CRemoteServer b;
    EXPECT_FALSE(b.Listen(link, "s.sock", &error)) << "a symlink in the folder's place";
    struct stat st {};
    // Refusing is not enough: nothing may have been created behind the link before the refusal
    // either.
    EXPECT_NE(lstat((target + "/s.sock").c_str(), &st), 0) << "the link was followed";

    const std::string file = base + "/plain-file";
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    CRemoteServer c;
    EXPECT_FALSE(c.Listen(file, "s.sock", &error)) << "a file in the folder's place";
}

TEST_F(ServerTest, AStaleSocketIsReplacedALiveOneIsNot) {
    // A second server on the same name while the first listens: refused, the first unharmed.
    CRemoteServer second;
    std::string error;
    EXPECT_FALSE(second.Listen(folder, "s.sock", &error));
    // The failed attempt must not have removed or replaced the first server's socket file, so a
    // client connects through the path again.
    WithClient([&] {
        CRemoteConnection c;
        QJsonObject answer;
        ASSERT_TRUE(c.Connect(Path()));
        EXPECT_TRUE(c.Call("echo", {{"x", 1}}, &answer, kAnswerMs));
    });

    // A process that died left its socket behind (nobody listens on it): replaced.
    const std::string stale = folder + "/dead.sock";
    {
        // This server's own clean end removes dead.sock. The hard link made below gives the socket
        // file a second name that survives it, which is how a leftover without a listener is
        // obtained.
        CRemoteServer dead;
        ASSERT_TRUE(dead.Listen(folder, "dead.sock", &error)) << error;
        // Leave the file as a crash would: keep a copy of it under the name.
        ASSERT_EQ(link(stale.c_str(), (folder + "/keep").c_str()), 0);
    }
    // The file gets its old name back. It is a socket again, but connecting to it fails because
    // its server is gone.
    ASSERT_EQ(rename((folder + "/keep").c_str(), stale.c_str()), 0);
    CRemoteServer heir;
    EXPECT_TRUE(heir.Listen(folder, "dead.sock", &error)) << error;

    // Whatever else sits under the name in the private folder is a leftover too.
    ASSERT_EQ(symlink("/etc/passwd", (folder + "/odd.sock").c_str()), 0);
    CRemoteServer other;
    EXPECT_TRUE(other.Listen(folder, "odd.sock", &error)) << error;
    struct stat st {};
    // The name must now be a socket itself. A link that had been followed would still be there as
    // a link.
    ASSERT_EQ(lstat((folder + "/odd.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST_F(ServerTest, AnotherUserIsRefused) {
    // The check itself, for any user running the test: a server that admits only someone else.
    server.reset();
    ServerLimits limits;
    // The test's own user is now the wrong one, so the refusal can be seen without a second
    // account.
    limits.allowedUid = geteuid() + 1;
    Start(limits);
    WithClient([&] {
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(Path()));
        // No request has been sent: the refusal is the first thing the server says, and it closes
        // the connection after it.
        const QJsonObject refusal = Answer(c);
        EXPECT_EQ(ErrorCode(refusal), kInvalidRequest);
        EXPECT_TRUE(c.WaitClosed(kAnswerMs));
    });
}

TEST_F(ServerTest, ARealSecondUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to become another user";
    }
    // The child connects as user 65534 (its file access stays root's, so the private folder
    // does not stop it first) and reports what the server said.
    int pipeFds[2];
    // The pipe carries a single letter from the child, which has no other way to report since its
    // test results would be lost with it.
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string path = Path();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        char verdict = 'x';
        // Only the effective user changes, and that is the one the kernel reports to the server
        // for the peer. The real and saved ids stay root.
        if (setresuid(0, 65534, 0) == 0) {
            // Changing the effective user takes the file system user along with it, so this has to
            // come after the change and not before.
            setfsuid(0);
            const int fd = ConnectTo(path);
            char buffer[512];
            if (fd >= 0) {
                ssize_t n = 0;
                std::string got;
                // Reads until the server closes the connection. The text is gathered first because
                // the word looked for could be split between two reads.
                while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                }
                verdict = got.find("refused") != std::string::npos ? 'r' : 'a';
            } else {
                verdict = 'c';
            }
        }
        (void)!write(pipeFds[1], &verdict, 1);
        // Leaves without running the exit handlers and destructors that the child inherited, which
        // belong to the parent's test run.
        _exit(0);
    }
    // With the parent's copy of the writing end closed, a child that dies without a word ends the
    // read below. The verdict then stays 0 and the test fails instead of hanging.
    close(pipeFds[1]);
    char verdict = 0;
    std::atomic<bool> done{false};
    // The read blocks until the child reports, and the child waits for the server, so the read has
    // a thread of its own while this one serves.
    std::thread reader([&] {
        (void)!read(pipeFds[0], &verdict, 1);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    reader.join();
    close(pipeFds[0]);
    // Collects the child's exit status so that no zombie process stays behind.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(verdict, 'r') << "c: could not connect, a: admitted, x: could not change user";
}

// A line to send, with its newline included, and the error code it has to be answered with.
struct BadLine {
    const char* name;
    QByteArray line;
    int code;
};

TEST_F(ServerTest, BadLinesGetErrorsAndTheConnectionGoesOn) {
    // A batch is good JSON but an array, hence an invalid request and not a parse error. The
    // binary line is built with its length of 4, because it starts with a zero byte at which a
    // plain string would end.
    const BadLine lines[] = {
        {"not_json", "this is not json\n", kParseError},
        {"not_jsonrpc",
         R"({"id":1,"method":"echo"})"
         "\n",
         kInvalidRequest},
        {"unknown_method",
         R"({"jsonrpc":"2.0","id":2,"method":"frobnicate"})"
         "\n",
         kMethodNotFound},
        {"positional",
         R"({"jsonrpc":"2.0","id":3,"method":"echo","params":[1]})"
         "\n",
         kInvalidParams},
        {"batch",
         R"([{"jsonrpc":"2.0","id":4,"method":"echo"}])"
         "\n",
         kInvalidRequest},
        {"binary", QByteArray("\x00\x01\xff\n", 4), kParseError},
    };
    WithClient([&] {
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(Path()));
        for (const BadLine& bad : lines) {
            ASSERT_TRUE(c.Send(bad.line));
            // All lines use one connection and each answer is read before the next line goes out,
            // so a connection closed by one bad line would fail the lines after it.
            EXPECT_EQ(ErrorCode(Answer(c)), bad.code) << bad.name;
        }
        // Blank lines and notifications are not answered; the next request is.
        ASSERT_TRUE(
            c.Send("\n  \r\n"
                   R"({"jsonrpc":"2.0","method":"echo"})"
                   "\n"));
        QJsonObject answer;
        ASSERT_TRUE(c.Call("echo", {{"v", "ok"}}, &answer, kAnswerMs));
        EXPECT_EQ(answer.value("result").toObject().value("v"), QJsonValue("ok"));
        // Lines passed to Send do not use up the ids that Call counts from 1. An answer to the
        // blank lines or the notification would have been read here in place of this one.
        EXPECT_EQ(answer.value("id"), QJsonValue(1));
    });
}

TEST_F(ServerTest, AnOversizeLineClosesItsConnectionOnly) {
    WithClient([&] {
        CRemoteConnection bystander;
        ASSERT_TRUE(bystander.Connect(Path()));
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(Path()));
        // 1 MiB and one byte, no newline yet: the server need not wait for the rest.
        const QByteArray big(static_cast<qsizetype>(kMaxLineBytes) + 1, 'a');
        // The result is not checked, because the server may answer and close before it has taken
        // all of the line.
        c.Send(big);
        const QJsonObject answer = Answer(c);
        EXPECT_EQ(ErrorCode(answer), kInvalidRequest);
        EXPECT_TRUE(c.WaitClosed(kAnswerMs));
        QJsonObject fine;
        // The other connection was opened before the long line was sent and must still be served
        // after it.
        EXPECT_TRUE(bystander.Call("echo", {}, &fine, kAnswerMs));
    });
}

TEST_F(ServerTest, ALineOfExactlyOneMebibyteIsServed) {
    WithClient([&] {
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(Path()));
        QByteArray head = R"({"jsonrpc":"2.0","id":9,"method":"echo","params":{"pad":")";
        const QByteArray tail = "\"}}";
        // Fills the line to exactly the limit without its ending. The head has 57 bytes and the
        // tail 3, so with a limit of 1048576 the padding is 1048516.
        const qsizetype pad = static_cast<qsizetype>(kMaxLineBytes) - head.size() - tail.size();
        // A '\r' before the newline is allowed and not counted.
        for (const char* end : {"\n", "\r\n"}) {
            ASSERT_TRUE(c.Send(head + QByteArray(pad, 'p') + tail + end));
            const QJsonObject answer = Answer(c);
            EXPECT_EQ(answer.value("id"), QJsonValue(9)) << (end[0] == '\r' ? "CRLF" : "LF");
            EXPECT_EQ(answer.value("result").toObject().value("pad").toString().size(), pad);
        }
    });
}

TEST_F(ServerTest, AHalfLineThatStallsIsClosedOthersAreServed) {
    WithClient([&] {
        CRemoteConnection staller;
        ASSERT_TRUE(staller.Connect(Path()));
        // There is no newline, so the server has an unfinished line whose 300 ms are running.
        ASSERT_TRUE(staller.Send(R"({"jsonrpc":"2.0","id":1,"meth)"));
        CRemoteConnection other;
        ASSERT_TRUE(other.Connect(Path()));
        QJsonObject answer;
        EXPECT_TRUE(other.Call("echo", {}, &answer, kAnswerMs));
        EXPECT_TRUE(staller.WaitClosed(kAnswerMs)) << "a stalled client kept its connection";
        // A connection that is merely quiet between lines stays open.
        EXPECT_FALSE(other.WaitClosed(600));
        // The 600 ms waited above are twice the line limit. The limit therefore counts only while
        // a line is unfinished, and not for the connection as a whole.
        EXPECT_TRUE(other.Call("echo", {}, &answer, kAnswerMs));
    });
}

TEST_F(ServerTest, AnswersGivenLaterStayInOrder) {
    WithClient([&] {
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(Path()));
        // Both requests arrive together. The first is answered after 50 ms and the second could be
        // at once, so without ordering the id 2 would come back first.
        ASSERT_TRUE(c.Send(R"({"jsonrpc":"2.0","id":1,"method":"later"})"
                           "\n"
                           R"({"jsonrpc":"2.0","id":2,"method":"echo"})"
                           "\n"));
        EXPECT_EQ(Answer(c).value("id"), QJsonValue(1));
        EXPECT_EQ(Answer(c).value("id"), QJsonValue(2));
    });
}

TEST_F(ServerTest, ManyClientsAtOnce) {
    constexpr int kClients = 40;
    constexpr int kCalls = 25;
    std::atomic<int> answered{0};
    WithClient([&] {
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            // The index is captured by value, as the loop goes on changing it while the threads
            // run.
            clients.emplace_back([&, i] {
                CRemoteConnection c;
                // A client that cannot connect just leaves; its 25 missing answers show in the
                // total.
                if (!c.Connect(Path())) {
                    return;
                }
                for (int k = 0; k < kCalls; ++k) {
                    QJsonObject answer;
                    // With k below 1000 each number is used once: client 3 sends 3007 in its call
                    // 7. An answer delivered to the wrong client or in the wrong order is thus not
                    // counted.
                    if (c.Call("echo", {{"n", i * 1000 + k}}, &answer, kAnswerMs) &&
                        answer.value("result").toObject().value("n").toInt() == i * 1000 + k) {
                        ++answered;
                    }
                }
            });
        }
        for (auto& t : clients) {
            t.join();
        }
    });
    EXPECT_EQ(answered, kClients * kCalls);
}

TEST_F(ServerTest, ConnectionsBeyondTheLimitAreTurnedAway) {
    server.reset();
    ServerLimits limits;
    limits.maxClients = 2;
    Start(limits);
    WithClient([&] {
        CRemoteConnection a, b, c;
        QJsonObject answer;
        ASSERT_TRUE(a.Connect(Path()));
        ASSERT_TRUE(b.Connect(Path()));
        // Connect succeeds as soon as the socket's backlog has the connection. An answered call
        // proves that the server has accepted it, so both places are really taken before the third
        // client comes.
        ASSERT_TRUE(a.Call("echo", {}, &answer, kAnswerMs));
        ASSERT_TRUE(b.Call("echo", {}, &answer, kAnswerMs));
        ASSERT_TRUE(c.Connect(Path()));
        // The one turned away is told so without having asked anything, and is then closed.
        EXPECT_EQ(ErrorCode(Answer(c)), kInternalError);
        EXPECT_TRUE(c.WaitClosed(kAnswerMs));
        a.Close();
    });
    // Once one has gone, a new one is served again.
    WithClient([&] {
        CRemoteConnection d;
        QJsonObject answer;
        ASSERT_TRUE(d.Connect(Path()));
        EXPECT_TRUE(d.Call("echo", {}, &answer, kAnswerMs));
    });
}

// Requests that each take the server's thread for a while, pipelined by one client.
QByteArray PipelinedRequests(const char* method, int count) {
    // The ids run from 1 to count, one request to a line, so the whole run can be sent in one
    // piece.
    QByteArray lines;
    for (int i = 1; i <= count; ++i) {
        lines += QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i) +
                 R"(,"method":")" + method + "\"}\n";
    }
    return lines;
}

TEST_F(ServerTest, APipeliningClientDelaysAnotherByOneRequestAtMost) {
    // 400 calls of 5 ms keep the server busy for at least 2 s. Were they all run in a row, a call
    // from the other client would wait far beyond the 200 ms allowed below.
    constexpr int kSlowCalls = 400;
    constexpr auto kSlowCall = std::chrono::milliseconds(5);
    // The handler sleeps on the server's thread, so nobody is served during those 5 ms.
    server->AddMethod("slow", [&](const CallPtr& call) {
        std::this_thread::sleep_for(kSlowCall);
        call->Reply(QJsonValue(true));
    });
    std::atomic<int> slowAnswers{0};
    qint64 worstMs = 0;
    int quickCalls = 0;
    WithClient([&] {
        CRemoteConnection hog;
        ASSERT_TRUE(hog.Connect(Path()));
        ASSERT_TRUE(hog.Send(PipelinedRequests("slow", kSlowCalls)));
        // The answers are read all the time. If they piled up the server would hold back the slow
        // requests, and the other client would be measured against an idle server.
        std::thread reader([&] {
            QByteArray line;
            while (slowAnswers < kSlowCalls && hog.ReadLine(&line, kAnswerMs)) {
                ++slowAnswers;
            }
        });
        CRemoteConnection other;
        ASSERT_TRUE(other.Connect(Path()));
        // Measuring stops at half of the slow answers, so that slow requests are still waiting
        // during the quick calls.
        while (slowAnswers < kSlowCalls / 2) {
            const auto start = std::chrono::steady_clock::now();
            QJsonObject answer;
            ASSERT_TRUE(other.Call("echo", {}, &answer, kAnswerMs));
            worstMs =
                std::max<qint64>(worstMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
            ++quickCalls;
        }
        reader.join();
    });
    EXPECT_EQ(slowAnswers, kSlowCalls);
    EXPECT_GT(quickCalls, 10) << "the other client was served only now and then";
    // Taking turns costs a quick call about one slow request of 5 ms; the rest of the 200 ms is
    // room for a busy machine.
    EXPECT_LT(worstMs, 200) << "a quick call waited behind the pipelined slow ones";
}

TEST_F(ServerTest, AClientThatDoesNotReadIsNotServedUntilItDoes) {
    std::atomic<int> run{0};
    const QString big(64 * 1024, 'b');
    server->AddMethod("big", [&](const CallPtr& call) {
        ++run;
        call->Reply(big);
    });
    // 2000 answers of 64 KiB come to 125 MiB, far more than socket buffers take in, so the server
    // has to stop running requests for this client.
    constexpr int kCalls = 2000;
    WithClient([&] {
        CRemoteConnection lazy;
        ASSERT_TRUE(lazy.Connect(Path()));
        ASSERT_TRUE(lazy.Send(PipelinedRequests("big", kCalls)));
        // Others are served meanwhile, and the lazy one's requests stay where they are.
        CRemoteConnection other;
        ASSERT_TRUE(other.Connect(Path()));
        // Twenty calls with pauses of 10 ms give the server at least 200 ms in which it could run
        // the waiting requests, and show that it does not block on the full connection.
        for (int i = 0; i < 20; ++i) {
            QJsonObject answer;
            ASSERT_TRUE(other.Call("echo", {}, &answer, kAnswerMs));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The limit of 100 answers is a little over 6 MiB. It leaves room for what the buffers
        // hold without tying the test to their size.
        EXPECT_LT(run, 100) << "answers piled up for a client that does not read them";
        // Once it reads, it gets every answer.
        int answers = 0;
        QByteArray line;
        // Reading makes room again, and the server has to take up the held requests by itself,
        // with no new line from the client to prompt it.
        while (answers < kCalls && lazy.ReadLine(&line, kAnswerMs)) {
            ++answers;
        }
        EXPECT_EQ(answers, kCalls);
    });
    EXPECT_EQ(run, kCalls);
}

TEST_F(ServerTest, ACallEndsWithItsConnection) {
    // Calls that are never answered, like a wait for a sweep that does not come.
    std::atomic<int> held{0};
    // Changed and read on the server's thread only, so it need not be atomic. The count of held
    // calls is, as the client's thread waits on it.
    int abandoned = 0;
    server->AddMethod("hold", [&](const CallPtr& call) {
        ++held;
        call->OnAbandoned([&] { ++abandoned; });
    });
    constexpr int kClients = 64;
    WithClient([&] {
        for (int i = 0; i < kClients; ++i) {
            CRemoteConnection c;
            ASSERT_TRUE(c.Connect(Path()));
            ASSERT_TRUE(c.Send(PipelinedRequests("hold", 1)));
            // Closed while its call is under way.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Waits until this client's call has begun: for i = 0 until one is held, for i = 1
            // until two are. Closing earlier would test a request not yet started.
            while (held <= i && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        CRemoteConnection next;
        const auto start = std::chrono::steady_clock::now();
        QJsonObject answer;
        ASSERT_TRUE(next.Connect(Path()));
        ASSERT_TRUE(next.Call("echo", {}, &answer, kAnswerMs));
        // An answer that turns the client away is an answer too, so the call succeeding is not
        // enough and the code has to be 0.
        EXPECT_EQ(answer.value("error").toObject().value("code").toInt(), 0)
            << "turned away: the closed connections kept their slots";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    });
    EXPECT_EQ(held, kClients);
    // The last ones' closing may not have been read yet.
    EXPECT_TRUE(ServeUntil([&] { return abandoned == kClients && server->ClientCount() == 0; }))
        << abandoned << " of the calls abandoned";

    // A client that only stops sending still gets its answer.
    WithClient([&] {
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(Path()));
        ASSERT_TRUE(c.Send(PipelinedRequests("later", 1)));
        // Closes only the sending half. The server reads the end of the input just as it does when
        // a client has gone, yet it must keep the connection until the open call is answered.
        ASSERT_EQ(shutdown(c.Fd(), SHUT_WR), 0);
        EXPECT_EQ(Answer(c).value("result"), QJsonValue("late"));
        // Once the last answer is out nothing more can come from this client, so the server closes
        // its side.
        EXPECT_TRUE(c.WaitClosed(kAnswerMs));
    });
    // Requests sent just before closing are still carried out.
    int notified = 0;
    server->AddMethod("note", [&](const CallPtr& call) {
        ++notified;
        call->Reply(QJsonValue(true));
    });
    WithClient([&] {
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(Path()));
        // The call in the middle is never answered and holds up the one behind it. Only when the
        // closing ends that call can the second note run, so both notes and one more abandoned
        // call are expected.
        ASSERT_TRUE(c.Send(R"({"jsonrpc":"2.0","method":"note"})"
                           "\n"
                           R"({"jsonrpc":"2.0","method":"hold"})"
                           "\n"
                           R"({"jsonrpc":"2.0","method":"note"})"
                           "\n"));
    });
    EXPECT_TRUE(ServeUntil([&] { return notified == 2 && abandoned == kClients + 1; }));
    EXPECT_EQ(held, kClients + 1);
}

TEST_F(ServerTest, StoppingClosesEveryConnectionAndAbandonsItsCalls) {
    int abandoned = 0;
    int stopping = 0;
    QObject::connect(server.get(), &CRemoteServer::Stopping, [&] { ++stopping; });
    // A plain int will do here: the client runs on this thread as well.
    int held = 0;
    server->AddMethod("hold", [&](const CallPtr& call) {
        ++held;
        call->OnAbandoned([&] { ++abandoned; });
    });
    // Connecting and sending need no turn of the server's loop (the socket's backlog takes it).
    CRemoteConnection c;
    ASSERT_TRUE(c.Connect(Path()));
    ASSERT_TRUE(c.Send(PipelinedRequests("hold", 1)));
    // The call must be under way before Stop, otherwise there would be nothing to abandon.
    ASSERT_TRUE(ServeUntil([&] { return held == 1; }));
    server->Stop();
    // The event loop is not turned between Stop and these checks, so all of it has to be done by
    // the time Stop returns.
    EXPECT_EQ(stopping, 1);
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(server->ClientCount(), 0u);
    struct stat st {};
    EXPECT_NE(lstat(Path().c_str(), &st), 0) << "the socket stays after Stop";
    // The connection is already closed on the server's side, so the client sees its end without
    // the server's loop running.
    EXPECT_TRUE(c.WaitClosed(kAnswerMs));
}

TEST_F(ServerTest, AFolderPathLongerThanASocketAddressIsServedAndReached) {
    // Longer than the 108 bytes of a socket address, as a deep runtime folder can be.
    std::string deep = vq::test::TempDir();
    // mkdir makes one level at a time, so each is created as it is added. A level adds 26
    // characters: a start of 30 reaches 160 after five of them.
    while (deep.size() < 150) {
        deep += "/a-rather-long-folder-name";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    // This last folder is not created here; Listen has to make it at the end of the long path.
    const std::string folder = deep + "/veltrane-oscilloscope";
    CRemoteServer far;
    std::string error;
    // The socket is named after this process, as a running oscilloscope's is, so that the search
    // below can find it.
    ASSERT_TRUE(far.Listen(folder, SocketName(getpid()), &error)) << error;
    far.AddMethod("echo", [](const CallPtr& call) { call->Reply(call->Params()); });
    // Makes sure that the path is really too long for a plain address; otherwise the test would
    // pass without trying anything.
    ASSERT_GT(far.SocketPath().size(), 108u);
    WithClient([&] {
        CRemoteConnection c;
        ASSERT_TRUE(c.Connect(far.SocketPath())) << std::strerror(errno);
        QJsonObject answer;
        EXPECT_TRUE(c.Call("echo", {{"far", true}}, &answer, kAnswerMs));
        EXPECT_EQ(answer.value("result").toObject().value("far"), QJsonValue(true));
        // Found as a running one is, and reached by what was found.
        const std::vector<FoundSocket> found = FindSockets(folder);
        ASSERT_EQ(found.size(), 1u);
        CRemoteConnection again;
        EXPECT_TRUE(again.Connect(found[0].path));
        EXPECT_TRUE(again.Call("echo", {}, &answer, kAnswerMs));
    });
}

TEST(SocketFolderTest, NameFollowsTheRuntimeFolderAndTheScope) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The text is copied because setenv may invalidate what getenv returned. After that the
    // pointer only tells whether the variable was set.
    const std::string kept = runtime != nullptr ? runtime : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    const std::string scope = std::getenv("VQ_IPC_SCOPE");
    EXPECT_EQ(SocketFolderPath(), "/run/user/1000/veltrane-oscilloscope." + scope);
    unsetenv("XDG_RUNTIME_DIR");
    // All users share /tmp, so the name there carries the user's id. A runtime folder belongs to
    // one user and needs none.
    EXPECT_EQ(SocketFolderPath(),
              "/tmp/veltrane-oscilloscope-" + std::to_string(geteuid()) + "." + scope);
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    // rfind from position 0 can match only at the very start, so this tests that the path begins
    // with /tmp/.
    EXPECT_EQ(SocketFolderPath().rfind("/tmp/", 0), 0u) << "a relative runtime folder is unsafe";
    // The environment belongs to the whole process, so it is put back for later tests. A variable
    // that was not set is removed again and not left empty.
    if (runtime != nullptr) {
        setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(SocketName(1234), "1234.sock");
}

}  // namespace
