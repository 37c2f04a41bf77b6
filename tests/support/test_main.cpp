// Test entry point: every test process gets its own IPC scope (so tests run in parallel
// without meeting each other or a real acquisition application), its own settings folder,
// and an offscreen QApplication for widget tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string scope = "t" + std::to_string(static_cast<long>(getpid()));
    setenv("VQ_IPC_SCOPE", scope.c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (std::getenv("VQ_BUILD_DIR") == nullptr) {
        setenv("VQ_BUILD_DIR", VQ_BUILD_DIR, 1);
    }
    QTemporaryDir tmp(QDir::tempPath() + "/vqtest-XXXXXX");
    const std::string tmpPath = tmp.path().toStdString();
    setenv("VQ_TEST_TMP", tmpPath.c_str(), 1);
    const std::string config = tmpPath + "/config";
    QDir().mkpath(QString::fromStdString(config));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    // A test that failed half-way may have left shared objects of this scope behind.
    const QString suffix =
        QStringLiteral(".%1.%2").arg(getuid()).arg(QString::fromStdString(scope));
    QDir shm(QStringLiteral("/dev/shm"));
    for (const QString& name : shm.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (name.endsWith(suffix)) {
            shm.remove(name);
        }
    }
    return result;
}
