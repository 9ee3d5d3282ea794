/*
 * MetalView is a view backed by a Metal layer; each display call runs the game's update, resizes
 * the layer's drawable when scale or layout changed, builds a render pass on the next drawable,
 * lets the game draw and presents. MetalViewController owns the display-link timer that drives
 * display through gameloop, starting it when the view appears and stopping it when it disappears
 * or the controller is destroyed. Every entry into the game first checks CIphoneGame::instance,
 * which is null after termination. Pausing drops the depth, stencil and MSAA textures, and the
 * next frame makes new ones.
 */
#include "engine/plat_iphone/MetalView.h"

#include "engine/IGame.h"
#include "engine/MetalRender/MetalRender.h"
#include "engine/plat_iphone/CIphoneGame.h"
#include "engine/plat_iphone/GLView.h"
#include "engine/utils.h"

namespace {
const char* const kSource = "source/engine/plat_iphone/MetalViewController";
}

// ---------------------------------------------------------------------------------------------------
// MetalView

MetalView::MetalView(const ui::Rect& frame) : ui::View(frame) {
    opaque = true;
    multipleTouchEnabled = true;
    _device = mtl::createSystemDefaultDevice();
    _metalLayer = std::make_unique<mtl::MetalLayer>(_device);
    _metalLayer->pixelFormat = mtl::PixelFormatBGRA8Unorm;
}

void MetalView::setContentScaleFactor(float scale) {
    ui::View::setContentScaleFactor(scale);
    // Marks the drawable size stale; display recomputes it from bounds times scale before the next
    // render pass.
    _layerSizeDidUpdate = true;
}

void MetalView::layoutSubviews() {
    ui::View::layoutSubviews();
    _layerSizeDidUpdate = true;
}

// One drawable is fetched lazily per frame and reused until display drops it after presenting;
// nextDrawable may give none.
mtl::DrawablePtr MetalView::currentDrawable() {
    if (!_currentDrawable)
        _currentDrawable = _metalLayer->nextDrawable();
    return _currentDrawable;
}

mtl::RenderPassDescriptorPtr MetalView::renderPassDescriptor() {
    mtl::DrawablePtr drawable = currentDrawable();
    if (drawable) {
        setupRenderPassDescriptorForTexture(drawable->texture());
    } else {
        Logger::error(">> ERROR: Failed to get a drawable!");
        // Emptied so the caller gets no descriptor rather than one still naming the previous
        // frame's texture.
        _renderPassDescriptor.reset();
    }
    return _renderPassDescriptor;
}

void MetalView::setupRenderPassDescriptorForTexture(const mtl::TexturePtr& texture) {
    if (!_renderPassDescriptor)
        _renderPassDescriptor = std::make_shared<mtl::RenderPassDescriptor>();
    mtl::RenderPassColorAttachment& colour = _renderPassDescriptor->colorAttachments[0];
    colour.texture = texture;
    colour.loadAction = mtl::LoadActionClear;
    colour.clearColor = mtl::ClearColor{0, 0, 0, 1};
    colour.storeAction = mtl::StoreActionStore;

    // An invalid format means no attachment. A kept texture of the drawable's size is reused, so a
    // new one is made only on the first frame, after releaseTextures, or on a resize: a 750x1334
    // drawable turning 1334x750 after rotation gets a new depth texture.
    auto attach = [&](mtl::PixelFormat format, mtl::TexturePtr& kept, mtl::RenderPassDepthAttachment& attachment,
                      double clear) {
        if (format == mtl::PixelFormatInvalid)
            return;
        if (kept && kept->width() == texture->width() && kept->height() == texture->height())
            return;
        mtl::TextureDescriptor d = mtl::TextureDescriptor::texture2D(format, texture->width(), texture->height(), false);
        d.textureType = mtl::TextureType2D;
        d.usage = mtl::TextureUsageRenderTarget;
        kept = _device->newTexture(d);
        attachment.texture = kept;
        attachment.loadAction = mtl::LoadActionDontCare;
        attachment.storeAction = mtl::StoreActionDontCare;
        attachment.clearDepth = clear;
    };
    // With viewDidLoad's formats, depth is Depth32Float and stencil invalid, so only a depth
    // texture is made.
    attach(_depthPixelFormat, _depthTex, _renderPassDescriptor->depthAttachment, 1.0);
    attach(_stencilPixelFormat, _stencilTex, _renderPassDescriptor->stencilAttachment, 0.0);
}

void MetalView::releaseTextures() {
    _depthTex.reset();
    _stencilTex.reset();
    _msaaTex.reset();
    // The kept descriptor still names them: its attachments would hold the textures through the
    // whole time in the background. The next frame attaches new ones.
    if (_renderPassDescriptor) {
        _renderPassDescriptor->depthAttachment.texture.reset();
        _renderPassDescriptor->stencilAttachment.texture.reset();
    }
}

void MetalView::display() {
    CIphoneGame* game = CIphoneGame::instance();
    if (!game)
        return;
    // Update comes first; it may end the application, which the check before drawView catches.
    game->update();
    if (_layerSizeDidUpdate) {
        // A bounds of 375x667 at scale 2 gives a 750x1334 drawable.
        _metalLayer->drawableWidth = (uint32_t)(bounds().size.width * contentScaleFactor);
        _metalLayer->drawableHeight = (uint32_t)(bounds().size.height * contentScaleFactor);
        _layerSizeDidUpdate = false;
    }
    mtl::RenderPassDescriptorPtr descriptor = renderPassDescriptor();
    MetalRender::beginDrawable(descriptor);
    // The game's update may have ended the application.
    if (_currentDrawable && CIphoneGame::instance())
        CIphoneGame::instance()->drawView();
    // Reached on every path after beginDrawable, with a null drawable when none was got.
    MetalRender::presentDrawable(_currentDrawable, descriptor);
    // Dropping it here makes the next frame's currentDrawable fetch a fresh drawable.
    _currentDrawable.reset();
}

void MetalView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    // Forwarded only while the platform game object exists.
    if (CIphoneGame* game = CIphoneGame::instance())
        game->touchesBegan(touches, event);
}
void MetalView::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
    if (CIphoneGame* game = CIphoneGame::instance())
        game->touchesMoved(touches, event);
}
void MetalView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    if (CIphoneGame* game = CIphoneGame::instance())
        game->touchesEnded(touches, event);
}
void MetalView::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    if (CIphoneGame* game = CIphoneGame::instance())
        game->touchesCancelled(touches, event);
}

// ---------------------------------------------------------------------------------------------------
// MetalViewController

MetalViewController::MetalViewController() { initCommon(); }

void MetalViewController::initCommon() {
    MetalRender::create();
    // Both observers are keyed on this; the destructor removes them before the lambdas capturing
    // this could outlive it.
    ui::NotificationCenter::shared().addObserver(this, ui::DidEnterBackgroundNotification,
                                                 [this] { didEnterBackground(); });
    ui::NotificationCenter::shared().addObserver(this, ui::WillEnterForegroundNotification,
                                                 [this] { willEnterForeground(); });
    // An interval of 1 makes the display link fire at every display refresh.
    _interval = 1;
}

MetalViewController::~MetalViewController() {
    ui::NotificationCenter::shared().removeObserver(this);
    if (_timer)
        stopGameLoop();
}

void MetalViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (MetalView* view = dynamic_cast<MetalView*>(this->view())) {
        view->setDepthPixelFormat(mtl::PixelFormatDepth32Float);
        view->setStencilPixelFormat(mtl::PixelFormatInvalid);
    }
    // The renderer made at initialisation is replaced (and freed) by this one, which is the one
    // initialised and used.
    MetalRender::create();
    MetalRender::callInit();
}

void MetalViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    dispatchGameLoop();
}

void MetalViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopGameLoop();
}

void MetalViewController::dispatchGameLoop() {
    // Any old timer is invalidated first, so two links never drive gameloop at once.
    if (_timer)
        _timer->invalidate();
    _timer = ui::DisplayLink::create([this] { gameloop(); });
    _timer->frameInterval = (int)_interval;
    _timer->addToRunLoop();
    _gameLoopPaused = false;
}

void MetalViewController::stopGameLoop() {
    if (_timer) {
        _timer->invalidate();
        _timer.reset();
    }
}

void MetalViewController::gameloop() {
    const double now = ui::mediaTime();
    // The first tick reports zero elapsed time instead of time since the media clock began.
    if (!_firstDrawOccurred) {
        _timeSinceLastDraw = 0;
        _timeSinceLastDrawPreviousTime = now;
        _firstDrawOccurred = true;
    } else {
        // Ticks at 10.000 and 10.016 give 0.016 seconds.
        _timeSinceLastDraw = now - _timeSinceLastDrawPreviousTime;
        _timeSinceLastDrawPreviousTime = now;
    }
    MetalView* view = dynamic_cast<MetalView*>(this->view());
    // The view is used unchecked below, so a view of another class fails here first.
    XAssert(view ? 1 : 0, "[self.view isKindOfClass:[MetalView class]]", kSource, __LINE__);
    view->display();
}

void MetalViewController::setPaused(bool paused) {
    // Nothing happens when already in that state or with no timer, so pausing after stopGameLoop
    // is a no-op.
    if (paused == _gameLoopPaused || !_timer)
        return;
    _gameLoopPaused = paused;
    _timer->paused = paused;
    // Only pausing releases textures; on resume, the render-pass set-up rebuilds them because the
    // kept pointers are empty.
    if (paused)
        if (MetalView* view = dynamic_cast<MetalView*>(this->view()))
            view->releaseTextures();
}

unsigned MetalViewController::supportedInterfaceOrientations() {
    const uint8_t mode = IGame::instance() ? IGame::instance()->GetOrientationMode() : 0;
    // A nonzero orientation mode allows both landscape orientations; zero, or no game, allows
    // portrait only.
    return mode ? (ui::MaskLandscapeLeft | ui::MaskLandscapeRight) : ui::MaskPortrait;
}

bool MetalViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientationAllowed(orientation, IGame::instance() ? IGame::instance()->GetOrientationMode() : 0);
}
