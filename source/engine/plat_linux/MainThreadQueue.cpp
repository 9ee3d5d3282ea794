#include "engine/plat_linux/MainThreadQueue.h"

#include <mutex>
#include <vector>

namespace {

struct TaskQueue {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    // The batch being run, kept between turns: its room is handed back to the queue, so a turn
    // with nothing to run, or with no more than earlier turns ran, allocates nothing.
    std::vector<std::function<void()>> running;
    bool inRun = false;
};

// Never destroyed: a thread that posts while the program ends (a network worker's answer) finds
// it whole.
TaskQueue& queue() {
    static TaskQueue* q = new TaskQueue();
    return *q;
}

}  // namespace

void postMainThreadTask(std::function<void()> task) {
    if (!task)
        return;
    TaskQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.tasks.push_back(std::move(task));
}

namespace platform {

size_t runMainThreadTasks() {
    TaskQueue& q = queue();
    // Only the main thread runs the queue; the kept batch is its own while it runs. A task that
    // runs the queue itself gets a batch of its own.
    std::vector<std::function<void()>> nested;
    const bool outer = !q.inRun;
    std::vector<std::function<void()>>& batch = outer ? q.running : nested;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.tasks.empty())
            return 0;
        batch.swap(q.tasks);
    }
    // Run outside the lock: a task may post the next answer.
    q.inRun = true;
    for (auto& task : batch)
        task();
    q.inRun = !outer;
    const size_t ran = batch.size();
    batch.clear();
    {
        // The queue takes the larger room of the two for the next turn's posts.
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.tasks.empty() && q.tasks.capacity() < batch.capacity())
            q.tasks.swap(batch);
    }
    return ran;
}

size_t pendingMainThreadTasks() {
    TaskQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.tasks.size();
}

void clearMainThreadTasks() {
    TaskQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.tasks.clear();
}

}  // namespace platform
