// The log and its sinks, assertions, bounded formatting and the text and colour helpers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "NamedPipe.h"
#include "TestSupport.h"
#include "engine/utils.h"

namespace {

// One call of recordSink as it arrived: the first-write flag, the line copied into a std::string
// so it outlives the call, and the key the sink was registered with, so tests can check order,
// text and which sink got each line.
struct Received {
    uint8_t firstWrite;
    std::string line;
    void* key;
};

// Shared by every LoggerTest test and cleared in SetUp; the threaded test pushes into it from six
// threads at once, so it depends on the logger calling sinks one line at a time.
std::vector<Received> g_received;

void recordSink(uint8_t firstWrite, const char* line, void* key) { g_received.push_back({firstWrite, line, key}); }
// A second callback with its own address, so the duplicate check in addSink can be shown to
// compare the callback as well as the key.
void otherSink(uint8_t, const char*, void*) {}

// Appends each raw line to the file named by key; survives the abort of a death test.
void rawFileSink(uint8_t, const char* line, void* key) {
    // The key is the file path; the file is opened in append mode and closed again for each line,
    // so every line is on disk before the next call and is still there when a death-test child
    // aborts right after logging.
    FILE* f = std::fopen(static_cast<const char*>(key), "ab");
    if (!f)
        return;
    std::fputs(line, f);
    std::fclose(f);
}

// Resetting the logger both before and after each test keeps sinks registered by one test from
// receiving lines of the next.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::resetForTests();
        g_received.clear();
    }
    void TearDown() override { Logger::resetForTests(); }
};

// Only the addresses of these two ints are used, as two distinct sink keys.
int keyA, keyB;

// A capture inside a test lives next to a process-wide sink registered before it (a test file's
// captureLog): nested captures see their own lines, and each end removes only its own sink.
TEST_F(LoggerTest, CapturesEndWithoutDroppingTheSinksBeforeThem) {
    // Stands for the process-wide sink registered before any capture starts.
    Logger::addSink(&recordSink, &keyA);
    {
        testsupport::LogCapture outer;
        {
            testsupport::LogCapture inner;
            Logger::message("both");
            EXPECT_TRUE(inner.contains("both"));
        }
        Logger::message("outer only");
        EXPECT_TRUE(outer.contains("both"));
        EXPECT_TRUE(outer.contains("outer only"));
        // Two sinks here: the recordSink under keyA and the outer capture, since the inner capture
        // removed only its own sink when it ended.
        EXPECT_EQ(Logger::sinkCount(), 2);
    }
    Logger::message("after");
    ASSERT_EQ(Logger::sinkCount(), 1);
    EXPECT_EQ(Logger::sink(0).key, &keyA);
    // Three lines reached recordSink: "both", "outer only" and "after".
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_EQ(g_received.back().line, "after\n");
}

TEST_F(LoggerTest, AddSinkIgnoresNullDuplicatesAndTheSeventeenth) {
    struct Case {
        const char* name;
        std::vector<std::pair<LogSinkCallback, void*>> adds;
        int expectedCount;
    };
    // Keys 1 to 17 are made from integers and never dereferenced by recordSink; being distinct,
    // none counts as a duplicate, so only the limit of 16 can refuse the last one.
    std::vector<std::pair<LogSinkCallback, void*>> seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen.push_back({&recordSink, reinterpret_cast<void*>(static_cast<intptr_t>(i + 1))});
    const Case cases[] = {
        {"null callback", {{nullptr, &keyA}}, 0},
        {"same callback and key twice", {{&recordSink, &keyA}, {&recordSink, &keyA}}, 1},
        {"same callback, other key", {{&recordSink, &keyA}, {&recordSink, &keyB}}, 2},
        {"other callback, same key", {{&recordSink, &keyA}, {&otherSink, &keyA}}, 2},
        {"null keys are keys too", {{&recordSink, nullptr}, {&recordSink, nullptr}}, 1},
        {"seventeen sinks", seventeen, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset between cases so sink counts do not carry over.
        Logger::resetForTests();
        for (auto& a : c.adds)
            Logger::addSink(a.first, a.second);
        EXPECT_EQ(Logger::sinkCount(), c.expectedCount);
    }

    // The seventeenth sink never receives a line.
    Logger::resetForTests();
    for (auto& a : seventeen)
        Logger::addSink(a.first, a.second);
    g_received.clear();
    Logger::message("x");
    // One line per accepted sink: 16 records, and none carries key 17.
    ASSERT_EQ(g_received.size(), 16u);
    for (const Received& r : g_received)
        EXPECT_NE(r.key, reinterpret_cast<void*>(17));
}

// The flag is 1 on the first line a sink receives, even for a sink added later: keyB's first line
// is "two 2", so it gets 1 there while keyA gets 0.
TEST_F(LoggerTest, FirstWriteFlagIsSetOncePerSink) {
    Logger::addSink(&recordSink, &keyA);
    Logger::message("one");
    Logger::addSink(&recordSink, &keyB);
    Logger::message("two %d", 2);
    Logger::error("three");

    struct Expect {
        uint8_t firstWrite;
        const char* line;
        void* key;
    };
    // For each line the sinks are called in registration order, keyA before keyB, and error lines
    // gain the "ERROR: " prefix.
    const Expect expected[] = {
        {1, "one\n", &keyA},  {0, "two 2\n", &keyA},          {1, "two 2\n", &keyB},
        {0, "ERROR: three\n", &keyA}, {0, "ERROR: three\n", &keyB},
    };
    ASSERT_EQ(g_received.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < g_received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_received[i].firstWrite, expected[i].firstWrite);
        EXPECT_EQ(g_received[i].line, expected[i].line);
        EXPECT_EQ(g_received[i].key, expected[i].key);
    }
}

// Network workers log while the game's thread does: every line of every thread reaches a sink
// that keeps them in a plain vector, whole and once.
TEST_F(LoggerTest, LinesFromSeveralThreadsReachTheSinksWhole) {
    Logger::addSink(&recordSink, &keyA);
    // 6 threads times 3000 lines gives 18000 records; each line is longer than a typical inline
    // string buffer, so each record allocates.
    constexpr int kThreads = 6, kLines = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Logger::message("thread %d line %d of a line long enough to leave the small-string buffer", t, i);
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(g_received.size(), size_t(kThreads * kLines));
    std::vector<int> perThread(kThreads);
    // The group captures a single digit, which holds because kThreads is below 10.
    const std::regex shape("thread ([0-9]) line [0-9]+ of a line long enough to leave the small-string buffer\n");
    for (const Received& r : g_received) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.line, m, shape)) << r.line;
        // Counting per thread shows no line was lost or given twice: each count must come to
        // exactly kLines.
        ++perThread[std::stoi(m[1])];
    }
    for (int count : perThread)
        EXPECT_EQ(count, kLines);
}

// A reader's try holds its thread's lines back: one that works lets them out in their order, in
// their place among what came after; one that fails drops them but for the line that tells it,
// and gives the first error for that line. Another thread's lines are never held.
TEST_F(LoggerTest, AHoldKeepsItsThreadsLinesUntilTheTryIsJudged) {
    Logger::addSink(&recordSink, &keyA);
    std::string detail;
    {
        // The outer hold keeps "outer 1" back until it ends.
        LogHold outer;
        Logger::message("outer 1");
        {
            LogHold inner;
            Logger::message("progress");
            // The first error held by the inner hold; drop returns its text without the "[Reader]
            // " prefix, as the check on detail shows.
            Logger::error("[Reader] 'x.ogg' ends inside a page");
            Logger::error("[Reader] a second fault");
            // Unlike the plain errors, this line survives the drop and moves to the outer hold,
            // landing right after "outer 1".
            Logger::errorKept("[Reader] 'x.ogg' is set aside");
            // Discards the inner hold's lines but the kept one, and returns the first error's
            // detail; "retried", logged after it, still follows the kept error in order.
            detail = inner.drop();
            Logger::message("retried");
        }
        // Holds act only on their own thread: this line reaches the sink at once, ahead of every
        // held line.
        std::thread([] { Logger::message("another thread"); }).join();
        Logger::message("outer 2");
        // A hold built with false does not change the order: "outer 3" still follows "outer 2".
        LogHold idle(false);
        Logger::message("outer 3");
    }
    Logger::message("after");
    EXPECT_EQ(detail, "'x.ogg' ends inside a page");
    std::vector<std::string> lines;
    for (const Received& r : g_received)
        lines.push_back(r.line);
    // Everything held is released when the outer hold ends, in logging order, before "after".
    EXPECT_EQ(lines, (std::vector<std::string>{"another thread\n", "outer 1\n", "ERROR: [Reader] 'x.ogg' is set aside\n",
                                               "retried\n", "outer 2\n", "outer 3\n", "after\n"}));

    // Nothing held, nothing to tell; a line of no reader is given whole, on one line.
    LogHold empty;
    // A hold with nothing in it gives an empty detail.
    EXPECT_EQ(empty.drop(), "");
    LogHold raw;
    Logger::message("no reader\tnamed\nsecond line");
    // The held line names no reader, so its whole text is returned on one line: the tab becomes
    // '?' and the text stops at the newline.
    EXPECT_EQ(raw.drop(), "no reader?named");
}

// Each file gets the banner once, on its first line; a file sink added later starts with its own
// banner and receives only lines logged after it was added.
TEST_F(LoggerTest, FileSinkWritesBannerOnceThenStampedLines) {
    testsupport::TempDir dir;
    std::string first = dir.file("first.log"), second = dir.file("second.log");
    // The key is the path; const_cast only because sink keys are void*.
    Logger::addSink(&Logger::fileSink, const_cast<char*>(first.c_str()));
    Logger::message("hello %s", "world");
    Logger::error("bad %d", 7);
    Logger::addSink(&Logger::fileSink, const_cast<char*>(second.c_str()));
    Logger::message("later");

    const std::string dashes(53, '-');
    // The banner: two blank lines, 53 dashes, the start text with a date and time, 53 dashes and
    // two more blank lines.
    const std::string banner = "\n\n" + dashes + "\n      Naplozas kezdete: \\d{4}\\.\\d{1,2}\\.\\d{1,2}\\.  " +
                               "\\d\\d:\\d\\d:\\d\\d\n" + dashes + "\n\n";
    // Each logged line is stamped with [hh:mm:ss].
    const std::string stamp = "\\[\\d\\d:\\d\\d:\\d\\d\\] ";
    struct Case {
        std::string path;
        std::string pattern;
    };
    const Case cases[] = {
        {first, banner + stamp + "hello world\n" + stamp + "ERROR: bad 7\n" + stamp + "later\n"},
        {second, banner + stamp + "later\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = testsupport::readFile(c.path);
        EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
    }
}

// A log file that cannot be opened, or is no regular file, loses its line at once: a pipe without
// a reader in its place would hold every line (and the start) for good.
TEST_F(LoggerTest, FileSinkThatCannotOpenLosesOnlyItsLine) {
    testsupport::TempDir dir;
    // Three targets no line can be written to: a path inside a missing folder, a directory, and a
    // FIFO with no reader.
    const std::string missing = dir.file("no/such/folder/x.log"), folder = dir.file("folder.log"),
                      pipePath = dir.file("pipe.log");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    testsupport::NamedPipe pipe(pipePath);
    ASSERT_TRUE(pipe.made());
    for (const std::string* path : {&missing, &folder, &pipePath}) {
        SCOPED_TRACE(*path);
        Logger::resetForTests();
        g_received.clear();
        // The file sink goes first, so the record from the sink after it shows one failing file
        // sink does not stop delivery to the rest.
        Logger::addSink(&Logger::fileSink, const_cast<char*>(path->c_str()));
        Logger::addSink(&recordSink, &keyA);
        Logger::message("still delivered");
        ASSERT_EQ(g_received.size(), 1u);
        EXPECT_EQ(g_received[0].line, "still delivered\n");
    }
    // A released pipe would mean the sink had blocked on opening it.
    EXPECT_FALSE(pipe.released()) << "the file sink waited on the pipe";
    struct stat st;
    // The directory must still be a directory: the sink did not replace it with a file.
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(LoggerTest, LinesAreCutAtTheirLimits) {
    Logger::addSink(&recordSink, &keyA);
    struct Case {
        bool error;
        size_t length;
        size_t expectedText;  // characters of formatted text kept
    };
    // A message keeps 4093 characters of formatted text; an error keeps 4086, which is 7 fewer,
    // the length of "ERROR: ", so both lines come to 4093 characters before the "\n".
    const Case cases[] = {
        {false, 10, 10}, {false, 4093, 4093}, {false, 4094, 4093}, {false, 10000, 4093},
        {true, 10, 10},  {true, 4086, 4086},  {true, 4087, 4086},  {true, 10000, 4086},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.error ? "error " : "message ") << c.length);
        g_received.clear();
        std::string text(c.length, 'x');
        if (c.error)
            Logger::error("%s", text.c_str());
        else
            Logger::message("%s", text.c_str());
        ASSERT_EQ(g_received.size(), 1u);
        std::string expected = (c.error ? "ERROR: " : "") + std::string(c.expectedText, 'x') + "\n";
        EXPECT_EQ(g_received[0].line, expected);
    }
}

// A condition of exactly 1 holds and returns 0.
TEST(XAssertTest, HoldingConditionReturnsZero) { EXPECT_EQ(XAssert(1, "x", "source/engine/utils", 1), 0); }

TEST(XAssertDeathTest, FailedAssertionLogsOneErrorLineAndAborts) {
    // Forked child: the file written before the abort can be read back here.
    GTEST_FLAG_SET(death_test_style, "fast");
    testsupport::TempDir dir;
    std::string path = dir.file("assert.log");
    // The child clears all sinks and installs only the file sink, so the file holds nothing but
    // the assertion line.
    auto failing = [&]() {
        Logger::resetForTests();
        Logger::addSink(&rawFileSink, const_cast<char*>(path.c_str()));
        XAssert(0, "isOpened()", "source/engine/file", 143);
    };
    EXPECT_DEATH(failing(), "");
    // The expected text ends in two newlines.
    EXPECT_EQ(testsupport::readFile(path),
              "ERROR: XASSERT: ASSERTATION FAILED -> File: source/engine/file@143: isOpened()\n\n");

    // Lines a reader's try held back are not lost to the abort: they come first.
    std::remove(path.c_str());
    // Two nested holds are active when the assertion fails; their lines are written out, outer
    // then inner, before the assertion line.
    auto failingHeld = [&]() {
        Logger::resetForTests();
        Logger::addSink(&rawFileSink, const_cast<char*>(path.c_str()));
        LogHold outer;
        Logger::message("outer");
        LogHold inner;
        Logger::message("inner");
        XAssert(0, "isOpened()", "source/engine/file", 143);
    };
    EXPECT_DEATH(failingHeld(), "");
    EXPECT_EQ(testsupport::readFile(path),
              "outer\ninner\nERROR: XASSERT: ASSERTATION FAILED -> File: source/engine/file@143: isOpened()\n\n");

    // Any condition other than exactly 1 fails, as callers pass the tested condition as an int.
    EXPECT_DEATH(XAssert(2, "a == b", "source/engine/utils", 5), "");
}

TEST(FormatTest, FormatStringIsCompleteAroundTheFirstBlock) {
    // 511, 512 and 513 sit on both sides of the first block; 5000 needs several times that.
    for (size_t n : {0u, 1u, 511u, 512u, 513u, 5000u}) {
        SCOPED_TRACE(n);
        std::string text(n, 'q');
        std::string out = "old content";
        // The output string is overwritten, not appended to: "old content" must be gone.
        formatString(out, "%s", text.c_str());
        EXPECT_EQ(out, text);
        EXPECT_EQ(formatString("<%s>", text.c_str()), "<" + text + ">");
    }
}

TEST(FormatTest, FormatTempStaysWithinItsBuffer) {
    struct Case {
        size_t length;
        size_t kept;
    };
    // At most 2047 characters come back: lengths 2048 and 9000 both give 2047.
    for (const Case& c : {Case{5, 5}, Case{2047, 2047}, Case{2048, 2047}, Case{9000, 2047}}) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'z');
        EXPECT_EQ(std::string(formatTemp("%s", text.c_str())), std::string(c.kept, 'z'));
    }
    const char* a = formatTemp("%d", 1);
    const char* b = formatTemp("%d", 2);
    // Both calls return the same pointer, so the second result replaced the first: a result must
    // be copied before the next call.
    EXPECT_EQ(a, b);  // one shared buffer
    EXPECT_STREQ(a, "2");
}

TEST(TextTest, StartsWithAndEndsWith) {
    struct Case {
        const char* text;
        const char* affix;
        int starts;
        int ends;
    };
    // An empty or null affix gives 0 for both tests, as does an affix longer than the text.
    const Case cases[] = {
        {"abc", "", 0, 0},   {"", "a", 0, 0},     {"abc", "ab", 1, 0}, {"abc", "bc", 0, 1},
        {"bc", "abc", 0, 0}, {"abc", "abc", 1, 1}, {"abc", nullptr, 0, 0}, {"aXa", "a", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " / " << (c.affix ? c.affix : "null"));
        EXPECT_EQ(startsWith(c.text, c.affix), c.starts);
        EXPECT_EQ(startsWith(std::string(c.text), c.affix), c.starts);
        EXPECT_EQ(endsWith(c.text, c.affix), c.ends);
        EXPECT_EQ(endsWith(std::string(c.text), c.affix), c.ends);
    }
    // A null text also gives 0.
    EXPECT_EQ(startsWith(static_cast<const char*>(nullptr), "a"), 0);
}

TEST(ColourTest, ColorWithAlphaScalesChannelsAndIgnoresOldAlpha) {
    // Red in the low byte, alpha in the top byte.
    auto pack = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; };
    struct Case {
        float alpha;
        uint32_t in;
        uint32_t out;
    };
    // At 0.5: 200 to 100, 100 to 50, 50 to 25, and alpha 255 times 0.5 is 127.5, kept as 127; the
    // old alpha plays no part, so an input alpha of 0 still gives 255 at 1.0.
    const Case cases[] = {
        {0.5f, pack(200, 100, 50, 255), pack(100, 50, 25, 127)},
        {1.0f, pack(1, 2, 3, 0), pack(1, 2, 3, 255)},
        {0.0f, pack(255, 255, 255, 255), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(colorWithAlpha(c.alpha, c.in), c.out);
    }
}

TEST(ColourDeathTest, AlphaOutsideZeroToOneStops) {
    GTEST_FLAG_SET(death_test_style, "fast");
    Logger::resetForTests();
    // The assertion line must reach stderr, where EXPECT_DEATH matches the file, line and
    // condition.
    testsupport::logToStderr();
    EXPECT_DEATH(colorWithAlpha(1.5f, 0), "source/engine/utils@599: a >= 0 && a <= 1");
    Logger::resetForTests();
}

}  // namespace
