// The s_server fixture must not outlive a test program that dies without
// stopping it (a crash, an abort, the ctest timeout).

#include "tlscerts_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tlscerts_test
{

namespace
{

// True while pid names a process that has not ended (a zombie has ended).
bool Running(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(TlsServerFixture, ServerEndsWithAProgramThatDiesWithoutStoppingIt)
{
    const tlstest::Certs &certs = tlstest::GetCerts();
    ASSERT_TRUE(certs.ok) << certs.error;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(fds[0]);
        // Stands for a test program that crashes with its server running.
        static tlstest::TlsServer server;
        std::string error;
        pid_t serverPid =
            server.Start(certs.Pem("server"), certs.Key("server"), {}, &error) ? server.Pid() : -1;
        (void)!write(fds[1], &serverPid, sizeof serverPid);
        _exit(0);
    }
    close(fds[1]);
    pid_t serverPid = -1;
    ssize_t got = read(fds[0], &serverPid, sizeof serverPid);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof serverPid));
    ASSERT_GT(serverPid, 0) << "s_server did not start";

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Running(serverPid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool left = Running(serverPid);
    if (left) kill(serverPid, SIGKILL);
    EXPECT_FALSE(left) << "s_server " << serverPid << " outlived the program that started it";
}

} // namespace

} // namespace tlscerts_test
