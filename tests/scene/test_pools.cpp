// Object pools and scene visibility.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/clock.h"
#include "engine/render/RenderTarget.h"
#include "engine_game/KeyFramePlayer.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "support_world.h"

namespace {

using namespace worldtest;

bool has(const std::vector<Object*>& list, const Object* n) { return std::find(list.begin(), list.end(), n) != list.end(); }

class Pools : public WorldFixture {
protected:
    Pools() {
        // The frame step is set before any world update so each update advances animations by the
        // same amount, and the destructor puts it back to zero so the next fixture starts from a
        // known clock.
        frameTime().dt = 1.0f / 48.0f;
        writeObject("item.object", boxObject("item"));
        // The spin object's top keys sit at x 0, 10 and 20;
        // AnInstanceAcquiredAgainIsAnimatedOncePerFrame reads its expected position off these
        // values.
        cw::ObjectFileDesc spin = boxObject("spin");
        spin.top.keys = {{cw::Vec3(0, 0, 0), cw::Vec3()}, {cw::Vec3(10, 0, 0), cw::Vec3()},
                         {cw::Vec3(20, 0, 0), cw::Vec3()}};
        writeObject("spin.object", spin);
        // Only item.object gets the counting factory, so only item instances are CountingObject;
        // every static_cast to CountingObject below is taken from an item.object pool.
        world()->registerObjectClass("item.object", countingFactory);
        scene = world()->createScene("s", 0, 0);
    }
    ~Pools() override { frameTime().dt = 0; }
    Scene* scene = nullptr;
};

TEST_F(Pools, AcquireReleaseFlushAndAcquireAgain) {
    ObjectPool* pool = scene->getObjectPool("item.object");
    // Asking for the same file name again must return the same pool, so a scene keeps one pool per
    // object file.
    EXPECT_EQ(scene->getObjectPool("item.object"), pool);
    auto* item = static_cast<CountingObject*>(pool->acquire(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->_name, "item.object");
    EXPECT_EQ(item->inits, 1);
    EXPECT_TRUE(has(scene->_nodes, item));
    EXPECT_TRUE(has(pool->_inUse, item));

    // Release hides and deactivates the instance at once but only queues it; the second release
    // must not queue it twice.
    pool->release(item);
    pool->release(item);  // queued once
    EXPECT_EQ(pool->_releasing.size(), 1u);
    EXPECT_EQ(item->_hidden, 1);
    EXPECT_EQ(item->_active, 0);
    EXPECT_TRUE(has(scene->_nodes, item));  // still attached until the flush

    // Released and asked for again before the flush: a new instance.
    auto* second = static_cast<CountingObject*>(pool->acquire(0));
    // The released instance is not in _free until the flush, so this acquire has to build another
    // instance.
    EXPECT_NE(second, item);

    // Flush detaches every queued instance exactly once, clears its parent and moves it from
    // _inUse to _free.
    pool->flush();
    EXPECT_EQ(item->detaches, 1);
    EXPECT_TRUE(has(pool->_free, item));
    EXPECT_FALSE(has(pool->_inUse, item));
    EXPECT_FALSE(has(scene->_nodes, item));
    EXPECT_EQ(item->_parent, nullptr);
    EXPECT_FALSE(has(scene->_root->_children, item));
    // Releasing an instance that is already free queues nothing.
    pool->release(item);  // already free
    EXPECT_TRUE(pool->_releasing.empty());

    // Acquire takes the freed instance back and runs its init again, so inits goes from 1 to 2; it
    // is shown, active and parented to the root again.
    Object* again = pool->acquire(0);
    EXPECT_EQ(again, item);
    EXPECT_EQ(item->inits, 2);
    EXPECT_EQ(item->_hidden, 0);
    EXPECT_EQ(item->_active, 1);
    EXPECT_EQ(item->_parent, scene->_root);
    // The test pins that the reused instance gets _parent set to the root without appearing in the
    // root's _children, while it is listed in the scene's _nodes.
    EXPECT_FALSE(has(scene->_root->_children, item));
    EXPECT_TRUE(has(scene->_nodes, item));
}

// A pool only releases its own instances: one from another pool and a null pointer both leave the
// queue empty, and the foreign instance stays shown.
TEST_F(Pools, InstancesOfAnotherPoolAreIgnored) {
    ObjectPool* a = scene->getObjectPool("item.object");
    ObjectPool* b = scene->getObjectPool("spin.object");
    Object* fromB = b->acquire(0);
    a->release(fromB);
    a->release(nullptr);
    EXPECT_TRUE(a->_releasing.empty());
    EXPECT_EQ(fromB->_hidden, 0);
}

TEST_F(Pools, AScenePoolIsFlushedByTheSceneAndAWorldPoolByTheWorld) {
    ObjectPool* scenePool = scene->getObjectPool("item.object");
    ObjectPool* worldPool = world()->getObjectPool("item.object");
    EXPECT_NE(scenePool, worldPool);
    auto* s = static_cast<CountingObject*>(scenePool->acquire(0));
    auto* w = static_cast<CountingObject*>(worldPool->acquire(0));
    // One world update reaches both instances by different routes: the scene instance as a scene
    // node and the world instance through its pool.
    world()->update();
    EXPECT_EQ(s->updates, 1);  // as a scene node
    EXPECT_EQ(w->updates, 1);  // by its pool
    scenePool->release(s);
    worldPool->release(w);
    // This update flushes both queues, and neither released instance is updated again, so both
    // counts stay at 1.
    world()->update();
    EXPECT_TRUE(has(scenePool->_free, s));
    EXPECT_TRUE(has(worldPool->_free, w));
    EXPECT_EQ(s->updates, 1);
    EXPECT_EQ(w->updates, 1);
    EXPECT_EQ(worldPool->acquire(0), w);
}

// After a release, flush and acquire, the instance's animation must still be stepped once per
// update and not once per route that reaches it.
TEST_F(Pools, AnInstanceAcquiredAgainIsAnimatedOncePerFrame) {
    ObjectPool* pool = scene->getObjectPool("spin.object");
    Object* spin = pool->acquire(0);
    // The keys written on the spin file's top part end up on the instance's first child, which
    // holds the animation.
    Object* holder = spin->_children[0];
    pool->release(spin);
    pool->flush();
    ASSERT_EQ(pool->acquire(0), spin);
    // Restarting at frame 0 gives a known start: after one update the time is 0.5 and, halfway
    // between the keys at x 0 and x 10, the position is x 5; a second step in the same frame would
    // give more.
    holder->_animation->setFrame(0);
    world()->update();
    EXPECT_NEAR(holder->_animation->_time, 0.5f, 1e-5f);
    EXPECT_NEAR(holder->getPosition().x, 5.0f, 1e-4f);
}

TEST_F(Pools, MissingObjectFile) {
    // A pool for a file that does not exist hands out null.
    EXPECT_EQ(scene->getObjectPool("gone.object")->acquire(0), nullptr);
}

TEST_F(Pools, HideAndShowAreIdempotent) {
    place(scene, "item.object", "a");
    place(scene, "item.object", "b");
    RenderTarget* target = world()->_renderTarget;
    // Each placed box brings one mesh linked into the render target, so two placements give 2.
    EXPECT_EQ(target->linkedMeshCount(), 2u);
    // Hiding twice and showing twice must leave the same counts as doing each once.
    scene->hide();
    scene->hide();
    EXPECT_EQ(target->linkedMeshCount(), 0u);
    EXPECT_EQ(scene->_shown, 0);
    scene->show();
    scene->show();
    EXPECT_EQ(target->linkedMeshCount(), 2u);
    // Nodes made into a hidden scene are not drawn.
    scene->hide();
    // A node placed while the scene is hidden stays unlinked.
    place(scene, "item.object", "c");
    EXPECT_EQ(target->linkedMeshCount(), 0u);
}

// A pool instance taken again goes through attachObject, a new one through createObject: in a
// hidden scene neither is drawn, and both are once the scene is shown.
TEST_F(Pools, InstancesOfAHiddenSceneAreDrawnOnlyOnceItIsShown) {
    RenderTarget* target = world()->_renderTarget;
    ObjectPool* pool = scene->getObjectPool("item.object");
    Object* reused = pool->acquire(0);
    pool->release(reused);
    pool->flush();
    scene->hide();
    // The freed instance comes back through the reuse path while the scene is hidden.
    ASSERT_EQ(pool->acquire(0), reused);
    Object* fresh = pool->acquire(0);
    ASSERT_NE(fresh, reused);
    for (Object* instance : {reused, fresh}) {
        ASSERT_EQ(instance->_meshes.size(), 1u);
        // A mesh counts as not drawn when it has no render link or its link is not in this
        // target's index.
        EXPECT_FALSE(instance->_meshes[0]->_renderLink && instance->_meshes[0]->_renderLink->isLinkedIn(target->_index))
            << (instance == reused ? "reused" : "fresh");
    }
    EXPECT_EQ(target->linkedMeshCount(), 0u);
    scene->show();
    // Showing the scene links both the reused and the new instance, giving 2.
    EXPECT_EQ(target->linkedMeshCount(), 2u);

    // A world-level pool has no scene to wait for.
    Object* loose = world()->getObjectPool("item.object")->acquire(0);
    world()->getObjectPool("item.object")->release(loose);
    world()->getObjectPool("item.object")->flush();
    world()->getObjectPool("item.object")->acquire(0);
    // The world pool instance is linked at once, so the count rises from 2 to 3.
    EXPECT_EQ(target->linkedMeshCount(), 3u);
}

TEST_F(Pools, FreedWithTheirSceneAndWorld) {
    ObjectPool* pool = scene->getObjectPool("item.object");
    // Kept stays in use while returned goes to the free list, so teardown has to free instances in
    // both states, plus one in a world pool.
    Object* kept = pool->acquire(0);
    Object* returned = pool->acquire(0);
    pool->release(returned);
    pool->flush();
    world()->getObjectPool("spin.object")->acquire(0);
    (void)kept;
    resetWorld();  // the sanitizer build checks that nothing leaks or is freed twice
}

}  // namespace
