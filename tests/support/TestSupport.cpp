#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/file.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/utils.h"

namespace {

// Every test runs on OpenAL Soft's null back end unless its CTest entry names another (the
// no-device and wave-writer tests do); set before any test opens a device.
const bool kNullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

// Every temporary folder of a test program lies in one folder of the program's own, removed when
// the program ends. A death test's child ends without running a destructor, whether it was forked
// or is the test program started again for that one test: its folders lie in the same root (its
// path passes to the child in the environment) and go when the parent ends. Made before any test
// runs, so no child is the first to make one.
const char* const kRootVariable = "ZELVAN_TEST_TEMP_ROOT";
std::string g_root;
pid_t g_rootOwner = 0;

void removeRoot() {
    if (g_rootOwner != getpid())
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

std::string makeTempFolder(const std::filesystem::path& in, const char* prefix) {
    std::string tmpl = (in / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}

const bool kTempRoot = [] {
    const char* inherited = std::getenv(kRootVariable);
    std::error_code ec;
    if (inherited && *inherited && std::filesystem::is_directory(inherited, ec)) {
        g_root = inherited;
        return true;
    }
    g_root = makeTempFolder(std::filesystem::temp_directory_path(ec), "zelvan-tests-");
    if (g_root.empty())
        return false;
    g_rootOwner = getpid();
    setenv(kRootVariable, g_root.c_str(), 1);
    std::atexit(removeRoot);
    return true;
}();

}  // namespace

namespace testsupport {

TempDir::TempDir() {
    std::error_code ec;
    const std::filesystem::path in = kTempRoot ? std::filesystem::path(g_root) : std::filesystem::temp_directory_path(ec);
    _path = makeTempFolder(in, "zelvan-test-");
    if (_path.empty())
        _path = (in / "zelvan-test-unmade").string();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
    // A folder used as the documents folder gets the keychain's folder beside it, not inside.
    std::filesystem::remove_all(_path + ".keychain", ec);
}

std::string contentDir() {
    const char* env = std::getenv("ZELVAN_CONTENT_DIR");
    if (env && *env)
        return env;
    return ZELVAN_CONTENT_DIR_DEFAULT;
}

ScopedStores::ScopedStores(const std::string& bundle, const std::string& documents)
    : _oldBundle(platform::bundlePath()), _oldDocuments(platform::documentsPath()) {
    platform::setBundlePath(bundle);
    platform::setDocumentsPath(documents);
}

ScopedStores::~ScopedStores() {
    platform::setBundlePath(_oldBundle);
    platform::setDocumentsPath(_oldDocuments);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string noiseBytes(size_t count, uint32_t seed, int shift) {
    std::string bytes(count, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = (char)(uint8_t)(x >> shift);
    }
    return bytes;
}

void ByteWriter::u16(uint16_t v) {
    u8((uint8_t)v);
    u8((uint8_t)(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        u8((uint8_t)(v >> (8 * i)));
}

void ByteWriter::f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
}

void ByteWriter::str16(const std::string& s) {
    u16((uint16_t)s.size());
    raw(s.data(), s.size());
}

void ByteWriter::raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
}

namespace {

void captureSink(uint8_t, const char* line, void* key) {
    LogCapture* capture = static_cast<LogCapture*>(key);
    std::lock_guard<std::mutex> guard(capture->lock);
    capture->lines.push_back(line ? line : "");
}

// The process-wide capture. Never destroyed: a network worker may still log while the program
// ends, after the statics made later than its exit handler are gone.
struct ProcessLog {
    std::mutex lock;
    std::vector<std::string> lines;
    std::string echoPrefix;
};
ProcessLog& processLog() {
    static ProcessLog* log = new ProcessLog();
    return *log;
}

void processSink(uint8_t, const char* line, void*) {
    if (!line)
        line = "";
    ProcessLog& log = processLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.lines.push_back(line);
    if (!log.echoPrefix.empty() && std::strncmp(line, log.echoPrefix.c_str(), log.echoPrefix.size()) == 0)
        std::fputs(line, stderr);
}

void stderrSink(uint8_t, const char* line, void*) { std::fputs(line ? line : "", stderr); }

}  // namespace

// A capture adds and removes only its own sink: a process-wide capture (captureLog) or another
// fixture's sink registered before it keeps receiving lines after it ends.
LogCapture::LogCapture() { Logger::addSink(&captureSink, this); }

LogCapture::~LogCapture() { Logger::removeSinkForTests(&captureSink, this); }

void LogCapture::clear() {
    std::lock_guard<std::mutex> guard(lock);
    lines.clear();
}

int LogCapture::count(const std::string& text) const {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (const std::string& l : lines)
        n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::string LogCapture::all() const {
    std::lock_guard<std::mutex> guard(lock);
    std::string out;
    for (const std::string& l : lines)
        out += l;
    return out;
}

std::vector<std::string> LogCapture::errors() const {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    for (std::string l : lines) {
        if (l.compare(0, 7, "ERROR: ") != 0)
            continue;
        l.erase(0, 7);
        while (!l.empty() && l.back() == '\n')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

void captureLog(const char* prefix) {
    {
        std::lock_guard<std::mutex> guard(processLog().lock);
        processLog().echoPrefix = prefix ? prefix : "";
    }
    Logger::addSink(&processSink, nullptr);
}

std::vector<std::string>& logLines() { return processLog().lines; }

void clearLog() {
    std::lock_guard<std::mutex> guard(processLog().lock);
    processLog().lines.clear();
}

bool logContains(const std::string& text) {
    std::lock_guard<std::mutex> guard(processLog().lock);
    for (const std::string& l : processLog().lines) {
        if (l.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void logToStderr() { Logger::addSink(&stderrSink, nullptr); }

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    _oldCurrent = limit.rlim_cur;
    _oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = (rlim_t)bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = (rlim_t)_oldCurrent;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, _oldSignal);
}

bool waitUntil(const std::function<bool()>& test, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return test();
}

int threadCount() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            count += e->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

}  // namespace testsupport
