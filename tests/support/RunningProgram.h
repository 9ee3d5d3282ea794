#pragma once
// The real executable started without waiting for it, for a test that acts on the game while it
// plays (limits, signals, the window) and reads its output as it comes.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace programtest {

// Both output streams are read through a pipe as they come: a pipe, unlike a file, takes the
// output of a game whose files may not grow.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& arguments) {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        // The game keeps going when a write passes its file-size limit: the write fails and says so.
        const std::string command = "trap '' XFSZ; exec '" + std::string(ZELVAN_PROGRAM) + "' " + arguments;
        _pid = fork();
        if (_pid == 0) {
            ::dup2(ends[1], 1);
            ::dup2(ends[1], 2);
            ::close(ends[0]);
            ::close(ends[1]);
            execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
            _exit(127);
        }
        ::close(ends[1]);
        _reader = std::thread([this, from = ends[0]] {
            char block[4096];
            ssize_t n;
            while ((n = ::read(from, block, sizeof block)) > 0) {
                std::lock_guard<std::mutex> guard(_lock);
                _output.append(block, (size_t)n);
            }
            ::close(from);
        });
    }
    ~RunningProgram() { end(SIGKILL); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return _pid; }
    std::string output() const {
        std::lock_guard<std::mutex> guard(_lock);
        return _output;
    }
    bool said(const std::string& text) const { return output().find(text) != std::string::npos; }
    bool running() const { return _pid > 0 && ::waitpid(_pid, nullptr, WNOHANG) == 0; }
    // The last few thousand characters of the output, for a failure's message.
    std::string tail() const {
        const std::string out = output();
        return out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }
    // Sends the signal and waits for the end; the status as waitpid gives it.
    int end(int signal) {
        if (_pid > 0) {
            ::kill(_pid, signal);
            ::waitpid(_pid, &_status, 0);
            _pid = -1;
        }
        return finished();
    }
    // Waits for the end (killed after the limit); the status as waitpid gives it, -1 when it had
    // to be killed.
    int wait(int limitMs) {
        if (_pid > 0) {
            int status = 0;
            const bool ended =
                testsupport::waitUntil([&] { return ::waitpid(_pid, &status, WNOHANG) == _pid; }, limitMs);
            if (!ended) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &status, 0);
                status = -1;
            }
            _status = status;
            _pid = -1;
        }
        return finished();
    }

private:
    int finished() {
        if (_reader.joinable())
            _reader.join();
        return _status;
    }

    pid_t _pid = -1;
    int _status = -1;
    std::thread _reader;
    mutable std::mutex _lock;
    std::string _output;
};

// The file-size limit of a running program (prlimit): a full disk for its files from now on.
inline bool setFileSizeLimit(pid_t pid, rlim_t bytes) {
    struct rlimit limit = {bytes, RLIM_INFINITY};
    return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

}  // namespace programtest
