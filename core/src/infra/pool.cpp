/*
 * Runs tasks on four detached worker threads that take them from one shared ready queue under a
 * mutex. A task with a lane runs only after the task before it in that lane has finished: submit
 * queues the first task of a lane and parks later ones in _lanes, and each lane task, once run,
 * hands its lane's next task to the ready queue through finishLane.
 */
#include "infra/pool.h"

#include <thread>

#include "infra/log.h"

namespace qmcore {

WorkerPool &WorkerPool::instance()
{
    // Never destroyed: its threads live as long as the process.
    static WorkerPool *pool = new WorkerPool(4);
    return *pool;
}

WorkerPool::WorkerPool(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i)
        std::thread([this] { work(); }).detach();
}

void WorkerPool::submit(const std::string &lane, Task task)
{
    {
        std::lock_guard lock(_mutex);
        if (lane.empty()) {
            _ready.push_back(std::move(task));
        } else {
            // The lane already has a task queued or running, so this one waits behind it; no
            // worker needs waking yet.
            auto it = _lanes.find(lane);
            if (it != _lanes.end()) {
                it->second.push_back(std::move(task));
                return;
            }
            // An empty waiting queue marks the lane as busy until finishLane finds nothing left.
            _lanes.emplace(lane, std::deque<Task>());
            _ready.push_back(inLane(lane, std::move(task)));
        }
    }
    _wake.notify_one();
}

WorkerPool::Task WorkerPool::inLane(const std::string &lane, Task task)
{
    // The catch lets finishLane run even when the task throws; otherwise the lane would stay busy
    // and its waiting tasks would never run.
    return [this, lane, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            debugLog("worker: a task failed");
        }
        finishLane(lane);
    };
}

void WorkerPool::finishLane(const std::string &lane)
{
    {
        std::lock_guard lock(_mutex);
        auto it = _lanes.find(lane);
        // The lane is always present here, since inLane wraps only tasks whose lane was entered in
        // _lanes before they were queued.
        if (it->second.empty()) {
            _lanes.erase(it);
            return;
        }
        Task next = std::move(it->second.front());
        it->second.pop_front();
        _ready.push_back(inLane(lane, std::move(next)));
    }
    _wake.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return !_ready.empty(); });
            task = std::move(_ready.front());
            _ready.pop_front();
        }
        try {
            task();
        } catch (...) {
            debugLog("worker: a task failed");
        }
    }
}

} // namespace qmcore
