#pragma once
// Shared test helpers: a temporary folder per test, the sample content folder, small file writers,
// log capture, polling, and a host game object of a chosen size.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/IGame.h"

namespace testsupport {

// A fresh folder under the system's temp dir, removed when the object dies, together with the
// keychain folder the game makes beside it when the folder serves as the documents folder.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// The repository's sample content folder (the bundle root; files live under "data/").
std::string contentDir();

// Points the bundle and the documents folder somewhere for one test and restores them after.
class ScopedStores {
public:
    ScopedStores(const std::string& bundle, const std::string& documents);
    ~ScopedStores();

private:
    std::string _oldBundle, _oldDocuments;
};

void writeFile(const std::string& path, const std::string& bytes);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string readFile(const std::string& path);

// Bytes in no format, the same at every run: the states of a linear congruential generator from
// `seed` on, each giving one byte, its bits from `shift` up.
std::string noiseBytes(size_t count, uint32_t seed = 12345, int shift = 24);

// Little-endian writer for binary fixtures.
class ByteWriter {
public:
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32((uint32_t)v); }
    void f32(float v);
    void str16(const std::string& s);  // 16-bit length, then the bytes
    void raw(const void* data, size_t n);
    void raw(const std::string& s) { raw(s.data(), s.size()); }
    std::vector<uint8_t> bytes;
};

// Every log line written while it lives. It adds its own sink and removes only that one at its end:
// the other sinks (a process-wide captureLog, the log file) go on as before. Network workers log
// from their own threads: count, all, errors and clear take the capture's lock; `lines` itself is
// for tests where only the test's thread logs.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Lines holding text, counted.
    int count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    // Every line, joined.
    std::string all() const;
    // Error lines only ("ERROR: " prefix dropped, trailing newline dropped).
    std::vector<std::string> errors() const;
    void clear();
    std::vector<std::string> lines;  // as written, each with its newline
    mutable std::mutex lock;
};

// The other way: every log line from the first captureLog() on, for the rest of the process. Its
// sink stays registered (until Logger::resetForTests drops every sink). Lines beginning with
// echoPrefix also go to stderr, where death tests read them. clearLog and logContains take its
// lock; logLines itself is for tests where only the test's thread logs.
void captureLog(const char* echoPrefix = nullptr);
std::vector<std::string>& logLines();
void clearLog();
bool logContains(const std::string& text);

// Sends every log line to stderr as well (death tests match what the child wrote there).
void logToStderr();

// Files may grow no further than `bytes` while this lives: a write past it fails part way (the
// signal it would raise is ignored meanwhile), as on a disk that fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t _oldCurrent = 0;
    void (*_oldSignal)(int) = nullptr;
};

// Polls until the test holds or the time runs out; the last answer counts.
bool waitUntil(const std::function<bool()>& test, int timeoutMs = 3000);

// The threads of this process, as the system counts them now.
int threadCount();

// The host's game object with the logical screen size a test chooses (the renderer reads it for
// the screen target). Register it with IGame::setInstance.
class FixedSizeGame : public IGame {
public:
    FixedSizeGame(float w, float h) : width(w), height(h) {}
    float GetWidth() override { return width; }
    float GetHeight() override { return height; }
    float width, height;
};

}  // namespace testsupport
