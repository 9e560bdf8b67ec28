#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qmcore {

// The worker threads that run asynchronous calls. Tasks of one lane run one at a time, in the
// order they were submitted (writes to one store keep their order); tasks without a lane run
// as soon as a worker is free.
class WorkerPool
{
public:
    using Task = std::function<void()>;

    static WorkerPool &instance();

    void submit(const std::string &lane, Task task);

private:
    explicit WorkerPool(unsigned threads);
    void work();
    // The task, followed by the start of the next task of its lane.
    Task inLane(const std::string &lane, Task task);
    void finishLane(const std::string &lane);

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Task> _ready;
    // Lanes with a task in _ready or running; each holds the tasks waiting behind it.
    std::map<std::string, std::deque<Task>> _lanes;
};

} // namespace qmcore
