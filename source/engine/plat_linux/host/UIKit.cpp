/*
 * Keeps the phone application framework's state that the platform layer sees in file-scope globals
 * and function-local singletons. The host drives time by setting RunLoop::main()'s clock and
 * calling refresh once per display refresh, which fires due display links, then due timers, and
 * then drops invalidated ones. mediaTime and Accelerometer::poll read that same clock. Every
 * OpenGL ES context goes through the one GLSurface registered with setGLSurface: without it no
 * context is created or made current, and presentRenderbuffer hands the bound framebuffer to it.
 * resetForTests restores most of this state, but not the registered surface or the delegate
 * classes.
 */
#include "engine/plat_linux/host/UIKit.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine/utils.h"

namespace ui {

namespace {

// Set by makeKeyAndVisible and cleared when that window is destroyed; it is not owned.
Window* g_keyWindow = nullptr;
Screen g_screen;
bool g_hasScreen = true;
std::string g_systemVersion = "17.0";
// Class name to availability; a name never set counts as absent.
std::map<std::string, bool> g_classes;
std::map<std::string, std::vector<std::string>> g_infoPlist;
GLSurface* g_glSurface = nullptr;
GLContext* g_currentContext = nullptr;
bool g_layerStorage = true;

// A function-local static, so the map is built on first use whatever order static initialisers run
// in.
std::map<std::string, DelegateFactory>& delegateClasses() {
    static std::map<std::string, DelegateFactory> classes;
    return classes;
}

}  // namespace

// ---- Touches and views ----

Point Touch::locationInView(const View* view) const {
    // Subtracts the view's frame origin: (100,200) in a view at (20,50) gives (80,150).
    if (!view)
        return locationInWindow;
    return Point{locationInWindow.x - view->frame.origin.x, locationInWindow.y - view->frame.origin.y};
}

std::vector<Touch*> Event::touchesForView(const View* view) const {
    (void)view;
    return allTouches;
}

void ViewController::presentModal(const std::string& what) {
    // Only one modal is remembered; presenting again replaces the name without logging a
    // dismissal.
    _presented = what;
    Logger::message("[ui] presented %s", what.c_str());
}

void ViewController::dismissModal() {
    if (!_presented.empty())
        Logger::message("[ui] dismissed %s", _presented.c_str());
    _presented.clear();
}

void Window::makeKeyAndVisible() {
    // The window becomes key on every call, but viewWillAppear is sent only when it first turns
    // visible.
    g_keyWindow = this;
    if (_visible)
        return;
    _visible = true;
    if (_root)
        _root->viewWillAppear(false);
}

void Window::setRootViewController(std::unique_ptr<ViewController> controller) { _root = std::move(controller); }

Window::~Window() {
    // Clears the key window only if it is this one, so keyWindow() is not left pointing at this
    // destroyed window.
    if (g_keyWindow == this)
        g_keyWindow = nullptr;
}

Window* keyWindow() { return g_keyWindow; }

// ---- Run loop ----

std::shared_ptr<DisplayLink> DisplayLink::create(std::function<void()> target) {
    auto link = std::make_shared<DisplayLink>();
    link->_target = std::move(target);
    return link;
}

void DisplayLink::addToRunLoop() {
    // _added is set before the duplicate checks, so later calls return at once and the link is
    // queued at most once.
    if (_added || !_valid)
        return;
    _added = true;
    RunLoop& loop = RunLoop::main();
    for (auto& l : loop._links)
        if (l.get() == this)
            return;
    // The run loop keeps the link alive until it is invalidated, as the system's does.
    for (auto& l : loop._pending)
        if (l.get() == this)
            return;
    // shared_from_this needs the link to be owned by a shared_ptr, which create provides.
    loop._pending.push_back(shared_from_this());
}

void DisplayLink::invalidate() {
    // Only marks the link; refresh removes it from the run loop's list at the end of a refresh.
    _valid = false;
    // A link invalidated from its own target lets the target go once it has returned.
    if (!_firing)
        _target = nullptr;
}

std::shared_ptr<Timer> Timer::scheduledRepeating(double interval, std::function<void()> target) {
    auto timer = std::make_shared<Timer>();
    timer->_target = std::move(target);
    // A non-positive interval becomes 0.0001 s, so _nextFire still advances; the late-timer rule
    // in refresh then limits it to one firing per refresh.
    timer->_interval = interval > 0 ? interval : 0.0001;
    RunLoop& loop = RunLoop::main();
    // The first firing comes one interval after the current time. The timer goes straight into
    // _timers, so it can fire in the next refresh; one scheduled from inside a target misses that
    // refresh's snapshot.
    timer->_nextFire = loop.now() + timer->_interval;
    loop._timers.push_back(timer);
    return timer;
}

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

int RunLoop::refresh() {
    int fired = 0;
    // Links added during this refresh fire from the next one on.
    for (auto& l : _pending)
        _links.push_back(l);
    _pending.clear();
    // The sources of this refresh, held while they fire: a target may add or invalidate sources,
    // its own included. The lists keep their room from refresh to refresh, so a refresh allocates
    // nothing.
    _firingLinks.assign(_links.begin(), _links.end());
    for (const auto& link : _firingLinks) {
        if (!link->_valid || link->paused)
            continue;
        // The count rises only while the link is valid and unpaused, so paused refreshes do not
        // count toward frameInterval.
        ++link->_refreshes;
        // A frameInterval below 1 counts as 1; with 2 the target fires on the 2nd, 4th, … counted
        // refresh.
        const uint64_t interval = (uint64_t)std::max(link->frameInterval, 1);
        if (link->_refreshes % interval != 0)
            continue;
        if (link->_target) {
            // _firing stops invalidate from destroying the std::function while it runs; the target
            // is released just below instead.
            link->_firing = true;
            link->_target();
            link->_firing = false;
            if (!link->_valid)
                link->_target = nullptr;
            // Only links that still have a target count as fired.
            ++fired;
        }
    }
    _firingLinks.clear();
    _firingTimers.assign(_timers.begin(), _timers.end());
    const double epsilon = 1e-9;
    for (const auto& timer : _firingTimers) {
        // Due once _now reaches _nextFire; the 1e-9 tolerance absorbs rounding from repeatedly
        // adding the interval.
        if (!timer->_valid || _now + epsilon < timer->_nextFire)
            continue;
        timer->_nextFire += timer->_interval;
        // A late timer fires once and skips what it missed.
        if (timer->_nextFire <= _now)
            timer->_nextFire = _now + timer->_interval;
        if (timer->_target) {
            timer->_target();
            ++fired;
        }
    }
    _firingTimers.clear();
    // Invalidated sources are removed only after both loops, while the snapshots still hold them,
    // so a target may invalidate anything during the refresh.
    _links.erase(std::remove_if(_links.begin(), _links.end(), [](const auto& l) { return !l->_valid; }),
                 _links.end());
    _timers.erase(std::remove_if(_timers.begin(), _timers.end(), [](const auto& t) { return !t->_valid; }),
                  _timers.end());
    return fired;
}

size_t RunLoop::liveDisplayLinks() const {
    size_t n = 0;
    for (const auto& l : _links)
        n += l->_valid ? 1 : 0;
    // Links still waiting in _pending count as live too.
    for (const auto& l : _pending)
        n += l->_valid ? 1 : 0;
    return n;
}

size_t RunLoop::liveTimers() const {
    size_t n = 0;
    for (const auto& t : _timers)
        n += t->_valid ? 1 : 0;
    return n;
}

// Drops the run loop's references without invalidating anything, so a source still held elsewhere
// keeps valid() true.
void RunLoop::reset() {
    _links.clear();
    _pending.clear();
    _timers.clear();
    _now = 0;
}

// Returns exactly the clock the host sets with setNow.
double mediaTime() { return RunLoop::main().now(); }

// ---- Notifications ----

const char* const DidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const WillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* owner, const std::string& name, std::function<void()> callback) {
    // Nothing is merged: the same owner and name added twice is called twice per post.
    _observers.push_back(Observer{owner, name, std::move(callback)});
}

void NotificationCenter::removeObserver(const void* owner) {
    // Removes every observer of the owner, whatever its name.
    _observers.erase(std::remove_if(_observers.begin(), _observers.end(),
                                    [owner](const Observer& o) { return o.owner == owner; }),
                     _observers.end());
}

void NotificationCenter::post(const std::string& name) {
    // Iterates a copy, so callbacks may add or remove observers; an observer removed mid-post is
    // still called this time.
    const std::vector<Observer> observers = _observers;
    for (const Observer& o : observers)
        if (o.name == name && o.callback)
            o.callback();
}

// ---- Accelerometer ----

Accelerometer& Accelerometer::shared() {
    static Accelerometer a;
    return a;
}

void Accelerometer::poll() {
    // The negated comparison also rejects a NaN interval.
    if (!delegate || !(updateInterval > 0))
        return;
    const double now = mediaTime();
    // Same schedule as the timers: _nextSample starts at 0, so the first due poll sends a sample,
    // and a late poll sends one and skips the rest.
    if (now + 1e-9 < _nextSample)
        return;
    _nextSample += updateInterval;
    if (_nextSample <= now)
        _nextSample = now + updateInterval;
    // Sends whatever x, y and z the host last set.
    delegate->accelerometerDidAccelerate(x, y, z);
}

// ---- Screen and application ----

Screen* mainScreen() { return g_hasScreen ? &g_screen : nullptr; }

void setMainScreen(const Screen* screen) {
    // The screen is copied; the pointer is not kept.
    g_hasScreen = screen != nullptr;
    if (screen)
        g_screen = *screen;
}

const std::string& systemVersion() { return g_systemVersion; }
void setSystemVersion(const std::string& version) { g_systemVersion = version; }

// Compares dot-separated fields as numbers, with a missing field counting as 0: "17.0" vs "17"
// gives 0, "9.3" vs "10" gives -1, "17.0.1" vs "17.0" gives 1.
int compareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        long x = 0, y = 0;
        while (i < a.size() && a[i] != '.')
            x = x * 10 + (a[i] >= '0' && a[i] <= '9' ? a[i] - '0' : 0), ++i;
        while (j < b.size() && b[j] != '.')
            y = y * 10 + (b[j] >= '0' && b[j] <= '9' ? b[j] - '0' : 0), ++j;
        if (x != y)
            return x < y ? -1 : 1;
        // Steps over the dot that ended the field.
        if (i < a.size())
            ++i;
        if (j < b.size())
            ++j;
    }
    return 0;
}

const std::vector<std::string>* infoPlistArray(const std::string& key) {
    auto it = g_infoPlist.find(key);
    // Points into the map, and stays valid until that key is set again or erased.
    return it == g_infoPlist.end() ? nullptr : &it->second;
}

void setInfoPlistArray(const std::string& key, const std::vector<std::string>* values) {
    if (values)
        g_infoPlist[key] = *values;
    else
        g_infoPlist.erase(key);
}

bool classExists(const std::string& name) {
    auto it = g_classes.find(name);
    // Both an unknown name and one set to false count as absent.
    return it != g_classes.end() && it->second;
}

void setClassAvailable(const std::string& name, bool available) { g_classes[name] = available; }

Application& Application::shared() {
    static Application app;
    return app;
}

bool Application::openURL(const std::string& url) {
    Logger::message("[ui] open URL %s", url.c_str());
    // Always succeeds; the URL is recorded in openedURLs.
    openedURLs.push_back(url);
    return true;
}

Value Value::makeText(const std::string& t) {
    Value v;
    v.kind = Text;
    v.text = t;
    return v;
}

Value Value::makeInteger(long i) {
    Value v;
    v.kind = Integer;
    v.integer = i;
    return v;
}

Value Value::makeDictionary(std::vector<std::pair<std::string, Value>> entries) {
    Value v;
    v.kind = Dictionary;
    v.entries = std::move(entries);
    return v;
}

const Value* Value::find(const std::string& key) const {
    if (kind != Dictionary)
        return nullptr;
    // Linear search; among duplicate keys the first entry wins.
    for (const auto& e : entries)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

std::string Value::description() const {
    switch (kind) {
    case Text:
        return text;
    case Integer:
        return std::to_string(integer);
    default:
        return std::string();
    }
}

void registerDelegateClass(const std::string& name, DelegateFactory factory) {
    // Registering a name again replaces its factory.
    delegateClasses()[name] = std::move(factory);
}

std::unique_ptr<ApplicationDelegate> makeDelegate(const std::string& name) {
    auto it = delegateClasses().find(name);
    // Null for an unknown name or an empty factory.
    if (it == delegateClasses().end() || !it->second)
        return nullptr;
    return it->second();
}

// ---- OpenGL ES ----

void setGLSurface(GLSurface* surface) { g_glSurface = surface; }
GLSurface* glSurface() { return g_glSurface; }

std::unique_ptr<GLContext> GLContext::create(int apiVersion) {
    // Only version 2, and only once the host has set a surface.
    if (apiVersion != 2 || !g_glSurface)
        return nullptr;
    return std::unique_ptr<GLContext>(new GLContext());
}

GLContext::~GLContext() {
    if (g_currentContext == this)
        g_currentContext = nullptr;
}

bool GLContext::setCurrent(GLContext* context) {
    // A null context clears the current one without touching the surface, and always succeeds.
    if (!context) {
        g_currentContext = nullptr;
        return true;
    }
    // On failure the previously current context stays current.
    if (!g_glSurface || !g_glSurface->makeCurrent())
        return false;
    g_currentContext = context;
    return true;
}

GLContext* GLContext::current() { return g_currentContext; }

bool GLContext::renderbufferStorageFromLayer(const View& layerView) {
    // Truncates toward zero: bounds 320x480 at scale 2 give 640x960.
    const int width = (int)(layerView.bounds().size.width * layerView.contentScaleFactor);
    const int height = (int)(layerView.bounds().size.height * layerView.contentScaleFactor);
    if (!g_layerStorage || width <= 0 || height <= 0) {
        // Clearing the size makes a later presentRenderbuffer refuse.
        _storageWidth = _storageHeight = 0;
        return false;
    }
    // Acts on whichever renderbuffer the caller has bound.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    _storageWidth = width;
    _storageHeight = height;
    // The size is recorded even when GL reports an error.
    return glGetError() == GL_NO_ERROR;
}

bool GLContext::presentRenderbuffer() {
    if (!g_glSurface || _storageWidth <= 0)
        return false;
    GLint framebuffer = 0;
    // Passes the framebuffer currently bound, not one the context owns.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    g_glSurface->present((uint32_t)framebuffer, _storageWidth, _storageHeight);
    return true;
}

void GLContext::setLayerStorageAvailable(bool available) { g_layerStorage = available; }

// ---- Audio session ----

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

int AudioSession::initialize() {
    if (failInitialize) {
        Logger::message("[audio session] initialise failed");
        // A nonzero status; the session state is left as it was.
        return -50;
    }
    Logger::message("[audio session] initialised");
    return 0;
}

int AudioSession::otherAudioIsPlaying(uint32_t& value) {
    if (failQuery) {
        Logger::message("[audio session] other-audio query failed");
        return -50;
    }
    // On failure value is left untouched.
    value = otherAudioPlaying ? 1 : 0;
    Logger::message("[audio session] other audio playing: %u", value);
    return 0;
}

bool AudioSession::setCategory(const std::string& category) {
    if (failSetCategory) {
        Logger::message("[audio session] category %s refused", category.c_str());
        return false;
    }
    // The category is kept only when the change is accepted.
    _category = category;
    Logger::message("[audio session] category %s", category.c_str());
    return true;
}

void resetForTests() {
    RunLoop::main().reset();
    // Replaces each singleton with a default-constructed one, which also drops observers,
    // delegates and recorded URLs.
    NotificationCenter::shared() = NotificationCenter();
    Accelerometer::shared() = Accelerometer();
    g_keyWindow = nullptr;
    g_screen = Screen();
    g_hasScreen = true;
    g_systemVersion = "17.0";
    g_classes.clear();
    g_infoPlist.clear();
    g_currentContext = nullptr;
    g_layerStorage = true;
    Application::shared() = Application();
    AudioSession::shared() = AudioSession();
}

}  // namespace ui
