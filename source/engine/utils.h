#pragma once
// Logging, assertions, formatting, the growable byte buffer and small text/colour helpers.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

typedef void (*LogSinkCallback)(uint8_t firstWrite, const char* line, void* key);

class Logger {
public:
    enum { MaxSinks = 16 };

    struct Sink {
        LogSinkCallback callback;
        void* key;
        uint8_t firstWrite;
    };

    static void addSink(LogSinkCallback callback, void* key);
    static void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void messageV(const char* format, va_list args);
    static void errorV(const char* format, va_list args);
    // An error line no hold drops (LogHold::drop): the one line that tells what a held try found.
    static void errorKept(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static void fileSink(uint8_t firstWrite, const char* line, void* key);
    static void stdoutSink(uint8_t firstWrite, const char* line, void* key);

    // Sinks registered so far (the file sink for "_debug.log" is registered at program load).
    static int sinkCount();
    static const Sink& sink(int index);

    // Tests only: forget every sink, as at a fresh program start (without the default file sink).
    static void resetForTests();
    // Tests only: forget one sink, the others stay.
    static void removeSinkForTests(LogSinkCallback callback, void* key);

private:
    friend class LogHold;
    static void errorLine(const char* format, va_list args, bool kept);
    static void write(const char* line, bool kept = false);
};

// Keeps back the calling thread's log lines from its making until release() or drop(), or its
// end, which releases them. A reader's first try of a file that may give way to another (a
// documents' copy, to the bundle's own) keeps its detail lines until it knows whether they are
// worth telling: a try that fails is told in one line that carries its first detail, one that
// works lets its lines out as they would have been. Other threads' lines are written as ever.
// Holds nest: the lines a hold lets out go to the one made before it. An inactive hold keeps
// nothing. A hold ends on the thread that made it.
class LogHold {
public:
    explicit LogHold(bool active = true);
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;

    bool active() const { return _active; }
    // Writes the held lines, in order, and keeps no more.
    void release();
    // Forgets the held lines, but for those no hold drops (Logger::errorKept), which are written,
    // and keeps no more. Returns the first error forgotten (else the first line), on one line,
    // without its "ERROR: " and its "[Reader] " start; empty when nothing was held.
    std::string drop();

private:
    friend class Logger;
    friend int XAssert(int, const char*, const char*, int);
    struct Line {
        std::string text;
        bool kept;
    };
    void stop();
    // Lets out every hold of this thread, so a line written before an abort is not lost.
    static void releaseAll();

    std::vector<Line> _lines;
    LogHold* _outer = nullptr;
    bool _active = false;
};

// The assertion routine behind every invariant check. Returns 0 when the condition holds;
// otherwise logs "ASSERTATION FAILED -> File: %s@%d: %s" and aborts.
int XAssert(int condition, const char* expressionText, const char* sourcePath, int line);

#define XASSERT_AT(cond, path) XAssert((cond) ? 1 : 0, #cond, path, __LINE__)

void formatString(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void formatStringV(std::string& out, const char* format, va_list args);
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One static 2048-byte buffer; the next call overwrites it. Main thread only.
const char* formatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Buffer {
public:
    explicit Buffer(int32_t capacity = 0);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Returns false when the block could not be grown; the buffer is then empty.
    bool Resize(int32_t n);
    bool Append(uint8_t byte);
    bool Reserve(int32_t n);
    bool SetCapacity(int32_t capacity);
    void Clear() { size = 0; }

    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;

private:
    bool grow(int32_t needed, int32_t step);
};

int startsWith(const std::string& text, const char* prefix);
int startsWith(const char* text, const char* prefix);
int endsWith(const std::string& text, const char* suffix);
int endsWith(const char* text, const char* suffix);

// Packed colour: red in the low byte, then green, blue, alpha in the top byte.
uint32_t colorWithAlpha(float alpha, uint32_t colour);
