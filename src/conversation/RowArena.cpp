#include "conversation/RowArena.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The thread of RowArena: made at the first use, it waits for work and lives to the end
// of the process (its arena with it), so that a model freed late still has it.
class RowArenaThread
{
public:
    RowArenaThread() : _thread([this] { loop(); }) { }

    bool isCurrent() const { return std::this_thread::get_id() == _thread.get_id(); }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(std::move(work));
        }
        _wake.notify_one();
    }

    // The work is handed over by address, so that a run allocates nothing of its own
    // on the caller's side for this thread to free.
    void run(const std::function<void()> &work)
    {
        Job job;
        job.work = &work;
        std::unique_lock lock(_mutex);
        _done.wait(lock, [this] { return !_job; });
        _job = &job;
        _wake.notify_one();
        _done.wait(lock, [&] { return job.finished; });
        lock.unlock();
        if (job.error)
            std::rethrow_exception(job.error);
    }

private:
    struct Job
    {
        const std::function<void()> *work = nullptr;
        std::exception_ptr error;
        bool finished = false;
    };

    [[noreturn]] void loop()
    {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return (_job && !_job->finished) || !_queue.empty(); });
            if (_job && !_job->finished) {
                Job *job = _job;
                lock.unlock();
                try {
                    (*job->work)();
                } catch (...) {
                    job->error = std::current_exception();
                }
                lock.lock();
                job->finished = true;
                _job = nullptr;
                _done.notify_all();
                continue;
            }
            std::function<void()> work = std::move(_queue.front());
            _queue.pop_front();
            lock.unlock();
            work();
            // Freed here, on this thread, like everything the work made.
            work = nullptr;
            lock.lock();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _done;
    Job *_job = nullptr;
    std::deque<std::function<void()>> _queue;
    // Last: started once the members it uses are made.
    std::thread _thread;
};

RowArenaThread &rowArenaThread()
{
    static auto *thread = new RowArenaThread;
    return *thread;
}

} // namespace

void RowArena::run(const std::function<void()> &work)
{
    RowArenaThread &t = rowArenaThread();
    if (t.isCurrent())
        work();
    else
        t.run(work);
}

void RowArena::post(std::function<void()> work)
{
    rowArenaThread().post(std::move(work));
}

bool RowArena::onArenaThread()
{
    return rowArenaThread().isCurrent();
}
