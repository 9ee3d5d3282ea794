// The window path under a display (CTest runs it under Xvfb): the window opens with an OpenGL ES
// context, frames are drawn and shown, scripted and window input arrive, and closing quits cleanly.
// The alert overlay's shaders fail to compile on demand through a wrapped glGetShaderiv.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>

#include <thread>

#include "PlatformTestSupport.h"
#include "engine/plat_iphone/GLView.h"
#include "engine/plat_linux/SystemAlert.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "WindowPictures.h"

using namespace platformtest;
using Strings = std::vector<std::string>;

namespace {
std::atomic<bool> g_failShaderCompiles{false};
}

extern "C" void __real_glGetShaderiv(GLuint shader, GLenum name, GLint* value);
extern "C" void __wrap_glGetShaderiv(GLuint shader, GLenum name, GLint* value) {
    __real_glGetShaderiv(shader, name, value);
    if (g_failShaderCompiles && name == GL_COMPILE_STATUS)
        *value = GL_FALSE;
}

TEST(PlatformWindow, OpensDrawsTakesInputAndQuits) {
    HostOptions options = headlessOptions(120, 160);
    options.headless = false;
    PlatformRun run(options);
    ASSERT_NE(run.host, nullptr);
    ASSERT_TRUE(run.host->windowed());
    ASSERT_NE(CIphoneGame::instance()->glView, nullptr);

    run.script("1 touch began 3 10 20\n2 touch ended 3 10 30\n2 key down right\n");
    ASSERT_TRUE(run.turns(3));
    EXPECT_EQ(run.host->presentCount(), 3);
    int w = 0, h = 0;
    std::vector<uint8_t> pixels = run.host->readPresentedPixels(w, h);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 160);
    ASSERT_FALSE(pixels.empty());
    EXPECT_NEAR(pixels[0], 51, 1);
    EXPECT_NEAR(pixels[2], 153, 1);
    ASSERT_TRUE(run.turns(2));  // the arrow's swipe ends

    // The mouse is finger 0: a click is a tap.
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 40;
    e.button.y = 50;
    SDL_PushEvent(&e);
    ASSERT_TRUE(run.turns(1));
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 40;
    e.motion.y = 90;
    SDL_PushEvent(&e);
    ASSERT_TRUE(run.turns(1));
    e = {};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 40;
    e.button.y = 90;
    SDL_PushEvent(&e);
    ASSERT_TRUE(run.turns(1));

    // The right arrow's swipe (three touches) comes around its key; the mouse's touches last.
    ASSERT_EQ(run.recorder.inputs.size(), 9u);
    EXPECT_EQ(run.recorder.inputs[3].keyCode, 73);
    const InputEvent& down = run.recorder.inputs[6];
    EXPECT_EQ(down.type, InputTouchBegan);
    EXPECT_EQ(down.finger, 0);
    EXPECT_EQ(down.x, 40.0f);
    EXPECT_EQ(down.y, 50.0f);
    EXPECT_EQ(run.recorder.inputs[7].type, InputTouchMoved);
    EXPECT_EQ(run.recorder.inputs[7].y, 90.0f);
    EXPECT_EQ(run.recorder.inputs[8].type, InputTouchEnded);

    // Closing the window terminates.
    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_FALSE(run.turns(1));
    EXPECT_EQ(run.recorder.calls.back(), "OnAppTerminate");
}

namespace {

// The window's X id and a connection of our own, as another program would hold them.
unsigned long xWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "no X window id: window %p, subsystem %d, %s\n", static_cast<void*>(window),
                     static_cast<int>(info.subsystem), SDL_GetError());
        return 0;
    }
    return info.info.x11.window;
}

// The window's pixels as the X server holds them (0xRRGGBB), one row: what a person sees.
std::vector<uint32_t> windowRow(unsigned long window, int y, int width) {
    std::vector<uint32_t> row;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return row;
    if (XImage* image = XGetImage(display, window, 0, y, (unsigned)width, 1, AllPlanes, ZPixmap)) {
        for (int x = 0; x < width; ++x)
            row.push_back((uint32_t)XGetPixel(image, x, 0) & 0xffffffu);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return row;
}

bool blueish(uint32_t p) { return ((p >> 16) & 255) < 80 && (p & 255) > 120; }

// Turns the run loop until the test holds, or false after 30 s: what the X server does for the
// window (a resize, a picture shown, a window destroyed) comes when the server gets to it, late
// on a loaded machine.
bool turnsUntil(PlatformRun& run, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end || !run.turns(1))
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void click(int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
}

}  // namespace

TEST(PlatformWindow, ALandscapeWindowShowsTheUprightScreenWholeAndMapsTheMouse) {
    HostOptions options = headlessOptions(160, 90);
    options.headless = false;
    PlatformRun run(options);
    ASSERT_NE(run.host, nullptr);
    ASSERT_TRUE(run.host->windowed());
    // The game's screen is the phone upright; the window shows it scaled by 90/160, centred.
    EXPECT_EQ(run.recorder.lifeCycle().front(), "OnInitWindow 23 1 90x160");
    Host::Placement p = run.host->placement();
    EXPECT_EQ(p.width, 51);
    EXPECT_EQ(p.height, 90);
    EXPECT_EQ(p.x, 54);
    EXPECT_EQ(p.y, 0);
    ASSERT_TRUE(run.turns(3));
    SDL_Window* window = run.host->window();
    const unsigned long xid = xWindowOf(window);
    ASSERT_NE(xid, 0u);
    SDL_GL_SwapWindow(window);  // the last frame stays in front whatever the swap chain keeps
    // The picture reaches the server through the game's connection, the row is read through another.
    std::vector<uint32_t> row;
    const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        row = windowRow(xid, 45, 160);
        if (row.size() == 160u && blueish(row[79]))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < shown);
    ASSERT_EQ(row.size(), 160u);
    EXPECT_EQ(row[10], 0u) << "a black bar to the left";
    EXPECT_EQ(row[150], 0u) << "a black bar to the right";
    EXPECT_TRUE(blueish(row[60]) && blueish(row[79]) && blueish(row[100])) << std::hex << row[79];

    // A click at the picture's centre is the screen's centre; one in a bar touches nothing.
    run.recorder.inputs.clear();
    click(54 + 25, 45);
    click(10, 45);
    ASSERT_TRUE(run.turns(1));
    ASSERT_EQ(run.recorder.inputs.size(), 2u);
    EXPECT_EQ(run.recorder.inputs[0].type, InputTouchBegan);
    EXPECT_NEAR(run.recorder.inputs[0].x, 45.0f, 1.5f);
    EXPECT_NEAR(run.recorder.inputs[0].y, 80.0f, 1.5f);
    EXPECT_EQ(run.recorder.inputs[1].type, InputTouchEnded);

    // The player makes the window tall: the screen fills its width, bars above and below.
    SDL_SetWindowSize(window, 90, 320);
    ASSERT_TRUE(turnsUntil(run, [&] { return run.host->placement().width == 90; }));
    p = run.host->placement();
    EXPECT_EQ(p.width, 90);
    EXPECT_EQ(p.height, 160);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 80);
    run.recorder.inputs.clear();
    click(45, 80 + 40);
    ASSERT_TRUE(run.turns(1));
    ASSERT_EQ(run.recorder.inputs.size(), 2u);
    EXPECT_NEAR(run.recorder.inputs[0].x, 45.0f, 1.0f);
    EXPECT_NEAR(run.recorder.inputs[0].y, 40.0f, 1.0f);
}

TEST(PlatformWindow, AWindowDestroyedFromOutsideEndsAsACloseDoes) {
    HostOptions options = headlessOptions(120, 160);
    options.headless = false;
    PlatformRun run(options);
    ASSERT_NE(run.host, nullptr);
    ASSERT_TRUE(run.turns(2));
    const unsigned long xid = xWindowOf(run.host->window());
    ASSERT_NE(xid, 0u);
    // What "xdotool windowclose" does: another client destroys the window.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, xid);
    XSync(other, False);
    XCloseDisplay(other);
    EXPECT_TRUE(turnsUntil(run, [&] { return run.host->terminated(); })) << "the game goes on in a window that is gone";
    EXPECT_EQ(run.recorder.calls.back(), "OnAppTerminate");
    // The end prints the summary and frees the window without another X error ending the test.
    run.host->finish();
    EXPECT_NE(run.host->summaryLine().find("summary: frames"), std::string::npos);
}

namespace {

void pushKey(SDL_Keycode key, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

void pushButton(bool down, int x, int y) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// The window's picture once it holds what `done` looks for, read again while the run loop turns.
windowpictures::Picture pictureWhen(PlatformRun& run, unsigned long xid,
                                    const std::function<bool(const windowpictures::Picture&)>& done) {
    windowpictures::Picture picture;
    turnsUntil(run, [&] {
        picture = windowpictures::windowPicture(xid);
        return !picture.empty() && done(picture);
    });
    return picture;
}

}  // namespace

// The system's alerts come over the game in its window: the picture dimmed around a box with the
// title, the message and the buttons. While one is up the window's clicks and keys are its own (a
// finger already down on the game is cancelled) and a script's input still reaches the game; Escape,
// Return or a click on a button dismisses it, the next queued one comes, and after the last the
// game's picture is back as it was and the window's input the game's again.
TEST(PlatformWindow, AnAlertOverTheGameTakesTheWindowsInputUntilItIsDismissed) {
    using namespace windowpictures;
    HostOptions options = headlessOptions(180, 320);
    options.headless = false;
    PlatformRun run(options);
    ASSERT_NE(run.host, nullptr);
    ASSERT_TRUE(run.host->windowed());
    testsupport::LogCapture log;
    ASSERT_TRUE(run.turns(2));
    const unsigned long xid = xWindowOf(run.host->window());
    ASSERT_NE(xid, 0u);
    const Picture before = pictureWhen(run, xid, [](const Picture& p) { return blueish(p.at(90, 160)); });
    ASSERT_TRUE(blueish(before.at(90, 160)));
    keep(before, "window-before-alerts");
    EXPECT_FALSE(findAlertBox(before).found);

    // The mouse is down on the game when the alerts come.
    pushButton(true, 20, 20);
    ASSERT_TRUE(run.turns(1));
    ASSERT_FALSE(run.recorder.inputs.empty());
    EXPECT_EQ(run.recorder.inputs.back().type, InputTouchBegan);
    run.recorder.inputs.clear();
    platform::showAlert("First", "The first of two alerts, with a message long enough to take several lines.",
                        "OK", "");
    platform::showAlert("Second", "Two buttons.", "Cancel", "Retry");
    ASSERT_TRUE(run.turns(1));
    ASSERT_EQ(run.recorder.inputs.size(), 1u);
    EXPECT_EQ(run.recorder.inputs[0].type, InputTouchCancelled);
    EXPECT_EQ(run.recorder.inputs[0].finger, 0);

    const Picture first = pictureWhen(run, xid, [](const Picture& p) { return findAlertBox(p).found; });
    keep(first, "window-first-alert");
    const AlertBox box = findAlertBox(first);
    ASSERT_TRUE(box.found) << "no alert in the window";
    EXPECT_EQ(box.buttons, 1);
    EXPECT_GT(box.textPixels, 100) << "no title or message";
    EXPECT_GT(box.labelPixels, 10) << "no button label";
    EXPECT_GT(box.width, 90);
    EXPECT_LT(box.width, 180);
    auto outside = [&box](int x, int y) {
        return x < box.x - 2 || x > box.x + box.width + 2 || y < box.y - 2 || y > box.y + box.height + 2;
    };
    EXPECT_LT(meanGrey(first, outside), 0.7 * meanGrey(before, outside)) << "the game's picture is not dimmed";
    EXPECT_GT(meanGrey(first, outside), 0.45 * meanGrey(before, outside)) << "the game's picture is hidden";

    // The window's keys and clicks go to the alert, the script's to the game; nothing dismisses
    // the alert but its buttons, Return and Escape.
    run.recorder.inputs.clear();
    pushKey(SDLK_LEFT, true);
    pushKey(SDLK_LEFT, false);
    pushButton(true, 20, 20);
    pushButton(false, 20, 20);
    run.script("0 key down right\n0 key up right\n");
    ASSERT_TRUE(run.turns(4));
    bool scripted = false;
    for (const InputEvent& input : run.recorder.inputs) {
        EXPECT_NE(input.keyCode, 72) << "the window's arrow key reached the game";
        // The script's arrow swipes from the screen's centre; the window's click was in a corner.
        const bool touch = input.type >= InputTouchBegan && input.type <= InputTouchCancelled;
        EXPECT_FALSE(touch && input.x < 50 && input.y < 50) << "the window's click reached the game";
        scripted = scripted || (input.type == InputKeyDown && input.keyCode == 73);
    }
    EXPECT_TRUE(scripted) << "the script's key did not reach the game";
    EXPECT_EQ(log.count("is dismissed"), 0);

    // Escape dismisses the first; its release is the alert's too. The second comes.
    run.recorder.inputs.clear();
    pushKey(SDLK_ESCAPE, true);
    ASSERT_TRUE(run.turns(1));
    pushKey(SDLK_ESCAPE, false);
    const Picture second = pictureWhen(run, xid, [](const Picture& p) { return findAlertBox(p).buttons == 2; });
    keep(second, "window-second-alert");
    EXPECT_EQ(log.count("the alert \"First\" is dismissed with \"OK\" (Escape)"), 1) << log.all();
    const AlertBox two = findAlertBox(second);
    ASSERT_EQ(two.buttons, 2);
    for (const InputEvent& input : run.recorder.inputs)
        EXPECT_NE(input.keyCode, 41) << "Escape reached the game";

    // A click on its second button dismisses it: the game's picture is back as it was, and a
    // click is the game's again.
    pushButton(true, two.buttonX(1), two.buttonY());
    pushButton(false, two.buttonX(1), two.buttonY());
    const Picture after = pictureWhen(run, xid, [](const Picture& p) { return !findAlertBox(p).found; });
    keep(after, "window-after-alerts");
    EXPECT_EQ(log.count("the alert \"Second\" is dismissed with \"Retry\" (a click)"), 1) << log.all();
    EXPECT_FALSE(findAlertBox(after).found);
    EXPECT_LT(meanDifference(after, before, [](int, int) { return true; }), 1.0);
    EXPECT_GE(meanDifference(after, before, [](int, int) { return true; }), 0.0);
    run.recorder.inputs.clear();
    pushButton(true, 20, 20);
    pushButton(false, 20, 20);
    ASSERT_TRUE(run.turns(1));
    ASSERT_EQ(run.recorder.inputs.size(), 2u);
    EXPECT_EQ(run.recorder.inputs[0].type, InputTouchBegan);
    EXPECT_EQ(run.recorder.inputs[1].type, InputTouchEnded);
    // The log's record stays as it was.
    const std::vector<platform::AlertRecord>& record = platform::alertsShown();
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(record[record.size() - 2].title, "First");
    EXPECT_EQ(record.back().otherButton, "Retry");
}

// An alert longer than the window (a game centre with many scores) is cut to the window, its
// message ending in an ellipsis, so that its button is always there to be clicked; in a landscape
// window it lies over the upright game and the bars beside it alike.
TEST(PlatformWindow, AnAlertLongerThanTheWindowKeepsItsButtonInView) {
    using namespace windowpictures;
    HostOptions options = headlessOptions(320, 180);
    options.headless = false;
    PlatformRun run(options);
    ASSERT_NE(run.host, nullptr);
    testsupport::LogCapture log;
    ASSERT_TRUE(run.turns(2));
    const unsigned long xid = xWindowOf(run.host->window());
    ASSERT_NE(xid, 0u);
    std::string scores = "meadow:";
    for (int i = 1; i <= 40; ++i)
        scores += "\n" + std::to_string(i) + ". Player" + std::to_string(i) + " " + std::to_string(5000 - i * 100);
    platform::showAlert("Game Center", scores, "Done", "");
    const Picture shown = pictureWhen(run, xid, [](const Picture& p) { return findAlertBox(p).found; });
    keep(shown, "window-long-alert");
    const AlertBox box = findAlertBox(shown);
    ASSERT_TRUE(box.found);
    EXPECT_GT(box.y, 0);
    EXPECT_LT(box.y + box.height, 180);
    EXPECT_LT(box.x, run.host->placement().x) << "the box lies over the bar too";
    ASSERT_EQ(box.buttons, 1);
    EXPECT_GT(box.labelPixels, 10);
    pushButton(true, box.buttonX(0), box.buttonY());
    pushButton(false, box.buttonX(0), box.buttonY());
    const Picture after = pictureWhen(run, xid, [](const Picture& p) { return !findAlertBox(p).found; });
    EXPECT_FALSE(findAlertBox(after).found);
    EXPECT_EQ(log.count("the alert \"Game Center\" is dismissed with \"Done\" (a click)"), 1) << log.all();
}

// The overlay cannot be made (its shaders do not compile): the alert waiting for it and every
// later one are said not to be shown, none is told as shown, and none takes the window's input
// from the player; the record keeps them all, and the game's picture stays as it is.
TEST(PlatformWindow, AlertsTheOverlayCannotDrawAreLeftToTheLog) {
    using namespace windowpictures;
    HostOptions options = headlessOptions(180, 320);
    options.headless = false;
    PlatformRun run(options);
    ASSERT_NE(run.host, nullptr);
    ASSERT_TRUE(run.host->windowed());
    testsupport::LogCapture log;
    ASSERT_TRUE(run.turns(2));
    const unsigned long xid = xWindowOf(run.host->window());
    ASSERT_NE(xid, 0u);
    platform::clearAlerts();
    g_failShaderCompiles = true;
    platform::showAlert("First", "Its overlay fails.", "OK", "");
    ASSERT_TRUE(run.turns(2));
    g_failShaderCompiles = false;
    platform::showAlert("Second", "Shown after the failure.", "Cancel", "Retry");
    ASSERT_TRUE(run.turns(3));
    EXPECT_EQ(log.count("is shown in the window"), 0) << log.all();
    EXPECT_EQ(log.count("the alert \"First\" is not shown in the window (its overlay cannot be drawn)"), 1)
        << log.all();
    EXPECT_EQ(log.count("the alert \"Second\" is not shown in the window (its overlay cannot be drawn)"), 1)
        << log.all();
    EXPECT_EQ(platform::alertsShown().size(), 2u);

    run.recorder.inputs.clear();
    pushButton(true, 20, 20);
    pushButton(false, 20, 20);
    pushKey(SDLK_ESCAPE, true);
    pushKey(SDLK_ESCAPE, false);
    ASSERT_TRUE(run.turns(1));
    ASSERT_EQ(run.recorder.inputs.size(), 4u) << "an alert not drawn took the window's input";
    EXPECT_EQ(run.recorder.inputs[0].type, InputTouchBegan);
    EXPECT_EQ(run.recorder.inputs[1].type, InputTouchEnded);
    EXPECT_EQ(log.count("is dismissed"), 0);
    const Picture picture = pictureWhen(run, xid, [](const Picture& p) { return blueish(p.at(90, 160)); });
    EXPECT_TRUE(blueish(picture.at(90, 160)));
    EXPECT_FALSE(findAlertBox(picture).found);
}
