#include "engine/utils.h"

#include "engine/file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

struct LoggerState {
    Logger::Sink sinks[Logger::MaxSinks];
    int32_t count;
};

// Zero-initialised static storage: the log works before any constructor has run.
LoggerState g_logger;

struct DefaultFileSink {
    DefaultFileSink() { Logger::addSink(&Logger::fileSink, const_cast<char*>("_debug.log")); }
} g_defaultFileSink;

// The network workers and the sound thread log too: sinks append to files and to test buffers
// that are not safe to write from two threads at once, so one line reaches the sinks at a time.
// std::mutex is constant-initialised, so this holds before any constructor has run as well.
std::mutex g_logLock;

// Lines reach the sinks one at a time (g_logLock), so plain flags will do.
bool g_stdoutFailed = false;
bool g_logFileRefused = false;

// The innermost hold of this thread's lines (LogHold), or null.
thread_local LogHold* t_hold = nullptr;

const char* const kDashes = "-----------------------------------------------------";  // 53

}  // namespace

void Logger::addSink(LogSinkCallback callback, void* key) {
    if (!callback)
        return;
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_logger.count > MaxSinks - 1)
        return;
    for (int i = 0; i < g_logger.count; ++i) {
        if (g_logger.sinks[i].callback == callback && g_logger.sinks[i].key == key)
            return;
    }
    for (int i = 0; i <= g_logger.count && i < MaxSinks; ++i) {
        if (!g_logger.sinks[i].callback) {
            g_logger.sinks[i].callback = callback;
            g_logger.sinks[i].key = key;
            g_logger.sinks[i].firstWrite = 1;
            ++g_logger.count;
            return;
        }
    }
}

int Logger::sinkCount() { return g_logger.count; }
const Logger::Sink& Logger::sink(int index) { return g_logger.sinks[index]; }

void Logger::resetForTests() { std::memset(&g_logger, 0, sizeof(g_logger)); }

void Logger::removeSinkForTests(LogSinkCallback callback, void* key) {
    std::lock_guard<std::mutex> lock(g_logLock);
    int kept = 0;
    for (int i = 0; i < g_logger.count; ++i)
        if (g_logger.sinks[i].callback != callback || g_logger.sinks[i].key != key)
            g_logger.sinks[kept++] = g_logger.sinks[i];
    for (int i = kept; i < g_logger.count; ++i)
        g_logger.sinks[i] = Logger::Sink();
    g_logger.count = kept;
}

void Logger::write(const char* line, bool kept) {
    if (LogHold* hold = t_hold) {
        hold->_lines.push_back(LogHold::Line{line, kept});
        return;
    }
    std::lock_guard<std::mutex> lock(g_logLock);
    for (int i = 0; i < g_logger.count; ++i) {
        Sink& s = g_logger.sinks[i];
        if (!s.callback)
            continue;
        s.callback(s.firstWrite, line, s.key);
        s.firstWrite = 0;
    }
}

void Logger::messageV(const char* format, va_list args) {
    char buffer[4096];
    int n = vsnprintf(buffer, 4094, format, args);
    size_t len = n < 0 ? 0 : (n >= 4094 ? 4093 : (size_t)n);
    buffer[len] = '\n';
    buffer[len + 1] = 0;
    write(buffer);
}

void Logger::errorV(const char* format, va_list args) {
    errorLine(format, args, false);
}

void Logger::errorLine(const char* format, va_list args, bool kept) {
    char buffer[4096];
    std::memcpy(buffer, "ERROR: ", 7);
    int n = vsnprintf(buffer + 7, 4087, format, args);
    size_t len = 7 + (n < 0 ? 0 : (n >= 4087 ? 4086 : (size_t)n));
    buffer[len] = '\n';
    buffer[len + 1] = 0;
    write(buffer, kept);
}

void Logger::message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    messageV(format, args);
    va_end(args);
}

void Logger::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    errorV(format, args);
    va_end(args);
}

void Logger::errorKept(const char* format, ...) {
    va_list args;
    va_start(args, format);
    errorLine(format, args, true);
    va_end(args);
}

LogHold::LogHold(bool active) : _active(active) {
    if (!_active)
        return;
    _outer = t_hold;
    t_hold = this;
}

LogHold::~LogHold() { release(); }

void LogHold::stop() {
    if (!_active)
        return;
    _active = false;
    // Ended out of turn, a hold leaves the ones made after it holding into the one before it.
    if (t_hold == this) {
        t_hold = _outer;
        return;
    }
    for (LogHold* h = t_hold; h; h = h->_outer)
        if (h->_outer == this) {
            h->_outer = _outer;
            return;
        }
}

void LogHold::release() {
    stop();
    std::vector<Line> lines;
    lines.swap(_lines);
    for (const Line& line : lines)
        Logger::write(line.text.c_str(), line.kept);
}

void LogHold::releaseAll() {
    while (t_hold)
        t_hold->release();
}

std::string LogHold::drop() {
    stop();
    std::vector<Line> lines;
    lines.swap(_lines);
    const Line* first = nullptr;
    for (const Line& line : lines) {
        if (line.kept)
            Logger::write(line.text.c_str(), true);
        else if (!first || (!startsWith(first->text, "ERROR: ") && startsWith(line.text, "ERROR: ")))
            first = &line;
    }
    if (!first)
        return std::string();
    std::string detail = first->text.substr(0, first->text.find('\n'));
    if (startsWith(detail, "ERROR: "))
        detail.erase(0, 7);
    // "[Reader] " or "<Reader> ": the line that tells the try names its reader itself.
    if (!detail.empty() && (detail[0] == '[' || detail[0] == '<')) {
        const size_t end = detail.find(detail[0] == '[' ? "] " : "> ");
        if (end != std::string::npos)
            detail.erase(0, end + 2);
    }
    // A damaged file's bytes may be quoted in it (a token that makes no sense): the one line
    // stays one line, and short.
    for (char& c : detail)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    const size_t kMostBytes = 160;
    if (detail.size() > kMostBytes) {
        size_t cut = kMostBytes;
        while (cut > 0 && ((unsigned char)detail[cut] & 0xc0) == 0x80)
            --cut;
        detail.erase(cut);
        detail += "...";
    }
    return detail;
}

void Logger::fileSink(uint8_t firstWrite, const char* line, void* key) {
    if (!key)
        return;
    // Opened as the game's other files are: a pipe in the log's place (no reader: the open would
    // wait for one for good) or any other file that is not a regular one takes no line, and nor
    // does a link there (the working folder is the user's choice, the file at this name the game's:
    // its lines never go to a file a link names, nor make one).
    const char* refused = nullptr;
    FILE* f = openRegularFile(static_cast<const char*>(key), "a", &refused);
    if (!f) {
        // Said once, on standard error: the log cannot say it of itself.
        if (refused && !g_logFileRefused) {
            g_logFileRefused = true;
            std::fprintf(stderr, "[Logger] the log file '%s' %s; its lines go to the other sinks only\n",
                         static_cast<const char*>(key), refused);
        }
        return;
    }
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    if (firstWrite) {
        std::fprintf(f, "\n\n%s\n", kDashes);
        std::fprintf(f, "      Naplozas kezdete: %u.%u.%u.  %02u:%02u:%02u\n", (unsigned)(lt.tm_year + 1900),
                     (unsigned)(lt.tm_mon + 1), (unsigned)lt.tm_mday, (unsigned)lt.tm_hour, (unsigned)lt.tm_min,
                     (unsigned)lt.tm_sec);
        std::fprintf(f, "%s\n\n", kDashes);
    }
    std::fprintf(f, "[%02u:%02u:%02u] %s", (unsigned)lt.tm_hour, (unsigned)lt.tm_min, (unsigned)lt.tm_sec, line);
    std::fclose(f);
}

void Logger::stdoutSink(uint8_t, const char* line, void*) {
    // Standard output that fails once (a pipe whose reader has gone, a full disk) is given up for
    // good, as the file sink gives up a line whose file does not open: the other sinks go on.
    if (g_stdoutFailed)
        return;
    if (std::fputs(line, stdout) == EOF || std::fflush(stdout) == EOF)
        g_stdoutFailed = true;
}

int XAssert(int condition, const char* expressionText, const char* sourcePath, int line) {
    if (condition == 1)
        return 0;
    char text[512];
    std::snprintf(text, 511, "ASSERTATION FAILED -> File: %s@%d: %s\n", sourcePath ? sourcePath : "",
                  line, expressionText ? expressionText : "");
    LogHold::releaseAll();
    Logger::error("XASSERT: %s", text);
    std::fflush(nullptr);
    std::abort();
}

void formatStringV(std::string& out, const char* format, va_list args) {
    char block[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(block, sizeof(block), format, copy);
    va_end(copy);
    if (n < 0) {
        out.clear();
        return;
    }
    if (n < (int)sizeof(block)) {
        out.assign(block, (size_t)n);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    vsnprintf(&big[0], big.size(), format, args);
    big.resize((size_t)n);
    out.swap(big);
}

void formatString(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatStringV(out, format, args);
    va_end(args);
}

std::string formatString(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    formatStringV(out, format, args);
    va_end(args);
    return out;
}

const char* formatTemp(const char* format, ...) {
    static char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

Buffer::Buffer(int32_t cap) {
    if (cap > 0)
        SetCapacity(cap < 128 ? 128 : cap);
}

Buffer::~Buffer() { std::free(data); }

bool Buffer::SetCapacity(int32_t cap) {
    if (cap < 0)
        cap = 0;
    if (cap == 0) {
        std::free(data);
        data = nullptr;
        size = 0;
        capacity = 0;
        return true;
    }
    void* block = std::realloc(data, (size_t)cap);
    if (!block) {
        Logger::error("[Buffer::SetCapacity] realloc() failed. (capacity = %u)", (unsigned)cap);
        // Never leave a dangling or null block behind a non-zero size: callers write through data.
        std::free(data);
        data = nullptr;
        size = 0;
        capacity = 0;
        return false;
    }
    data = static_cast<uint8_t*>(block);
    capacity = cap;
    if (size > capacity)
        size = capacity;
    return true;
}

bool Buffer::grow(int32_t needed, int32_t step) {
    if (needed < 0)
        return false;
    if (capacity >= needed)
        return true;
    int64_t cap = capacity;
    while (cap < needed) {
        cap = (int64_t)(cap * 1.5) + step;
        if (step <= 0)
            cap = needed;
    }
    if (cap > INT32_MAX)
        cap = needed;
    return SetCapacity((int32_t)cap);
}

bool Buffer::Resize(int32_t n) {
    if (n < 0)
        return false;
    if (!grow(n, n - size > 0 ? n - size : 1))
        return false;
    size = n;
    return true;
}

bool Buffer::Reserve(int32_t n) { return grow(n, n - size > 0 ? n - size : 1); }

bool Buffer::Append(uint8_t byte) {
    if (size == capacity) {
        if (size == INT32_MAX || !grow(size + 1, 1))
            return false;
    }
    data[size++] = byte;
    return true;
}

int startsWith(const char* text, const char* prefix) {
    if (!prefix || !*prefix || !text || !*text)
        return 0;
    size_t pl = std::strlen(prefix);
    if (pl > std::strlen(text))
        return 0;
    return std::strncmp(text, prefix, pl) == 0 ? 1 : 0;
}

int startsWith(const std::string& text, const char* prefix) { return startsWith(text.c_str(), prefix); }

int endsWith(const char* text, const char* suffix) {
    if (!suffix || !*suffix || !text)
        return 0;
    size_t sl = std::strlen(suffix), tl = std::strlen(text);
    if (sl > tl)
        return 0;
    return std::strcmp(text + tl - sl, suffix) == 0 ? 1 : 0;
}

int endsWith(const std::string& text, const char* suffix) { return endsWith(text.c_str(), suffix); }

uint32_t colorWithAlpha(float alpha, uint32_t colour) {
    XAssert(alpha >= 0 && alpha <= 1 ? 1 : 0, "a >= 0 && a <= 1", "source/engine/utils", 599);
    uint32_t r = (uint32_t)(alpha * (float)(colour & 0xff));
    uint32_t g = (uint32_t)(alpha * (float)((colour >> 8) & 0xff));
    uint32_t b = (uint32_t)(alpha * (float)((colour >> 16) & 0xff));
    uint32_t a = (uint32_t)(alpha * 255.0f);
    return r | (g << 8) | (b << 16) | (a << 24);
}
