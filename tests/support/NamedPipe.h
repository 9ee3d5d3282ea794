#pragma once
// A named pipe where the code under test expects a file, for code that must never wait on one.
// Should that code block opening the pipe (for reading or for writing), the pipe's other ends are
// opened after a while and from then on, which lets it go on (a reader then finds the pipe empty, a
// writer's bytes stay in its buffer), and released() tells the test that it had to: the test fails
// instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class NamedPipe {
public:
    explicit NamedPipe(const std::string& path, std::chrono::seconds patience = std::chrono::seconds(10))
        : _path(path) {
        _made = ::mkfifo(path.c_str(), 0644) == 0;
        if (_made)
            _watcher = std::thread([this, patience] { watch(patience); });
    }
    ~NamedPipe() {
        {
            std::lock_guard<std::mutex> g(_lock);
            _done = true;
        }
        _wake.notify_all();
        if (_watcher.joinable())
            _watcher.join();
        if (_readEnd >= 0)
            ::close(_readEnd);
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool made() const { return _made; }
    // True when the code under test was still blocked on the pipe when patience ran out.
    bool released() const {
        std::lock_guard<std::mutex> g(_lock);
        return _released;
    }

private:
    void watch(std::chrono::seconds patience) {
        std::unique_lock<std::mutex> g(_lock);
        if (_wake.wait_for(g, patience, [this] { return _done; }))
            return;
        _released = true;
        // A reader's end, held until the pipe object goes (a blocked writer goes on, and never
        // writes into a pipe nobody reads), then, again and again until the test is done, a
        // writer's end opened and closed at once (each blocked reader goes on and reads the end of
        // the pipe).
        _readEnd = ::open(_path.c_str(), O_RDONLY | O_NONBLOCK);
        do {
            const int writeEnd = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writeEnd >= 0)
                ::close(writeEnd);
        } while (!_wake.wait_for(g, std::chrono::milliseconds(100), [this] { return _done; }));
    }

    std::string _path;
    bool _made = false;
    mutable std::mutex _lock;
    std::condition_variable _wake;
    bool _done = false, _released = false;
    int _readEnd = -1;
    std::thread _watcher;
};

}  // namespace testsupport
