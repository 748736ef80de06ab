// Worker threads beside an event loop. See worker_pool.h.
#include "listener/worker_pool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace bvs::listener {

asio::execution_context::id WorkerPool::id;

namespace {

/// How much lower than the loop's the workers' priority is (nice steps): work handed off the
/// loop yields a shared core to the loop, so what the loop answers is not held up by it.
constexpr int kLowerPriority = 10;

/// Lowers the calling thread's priority by `steps`; a system that refuses leaves it.
void lowerPriority(int steps) {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (now == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, thread, std::min(now + steps, 19));
}

} // namespace

WorkerPool::WorkerPool(asio::execution_context& loop) : asio::execution_context::service(loop) {
    const std::size_t count = defaultSize();
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        workers_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    shutdown();
}

WorkerPool& WorkerPool::of(const asio::any_io_executor& executor) {
    return asio::use_service<WorkerPool>(asio::query(executor, asio::execution::context));
}

std::size_t WorkerPool::defaultSize() {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(2, cores / 2);
}

std::optional<WorkerPool::Ticket>
WorkerPool::submit(std::function<void()> work, std::function<void()> done,
                   asio::any_io_executor executor, std::size_t mostWaiting, Lane lane, Line line) {
    Ticket ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = ++lastTicket_;
        if (stopping_) return ticket; // the loop is ending: nothing more is started
        Waiting& waiting = lane == Lane::Ahead ? ahead_ : jobs_;
        if (waiting.size() >= mostWaiting) return std::nullopt;
        waiting.push(line, Job{ticket, std::move(work), std::move(done), std::move(executor)});
    }
    wake_.notify_one();
    return ticket;
}

bool WorkerPool::withdraw(Ticket ticket) {
    Job taken;
    {
        std::lock_guard lock(mutex_);
        taken = ahead_.withdraw(ticket);
        if (taken.ticket == 0) taken = jobs_.withdraw(ticket);
    }
    // What the job holds is released here, outside the lock.
    return taken.ticket != 0;
}

void WorkerPool::shutdown() {
    std::deque<Job> dropped, droppedAhead;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
        dropped = jobs_.clear();
        droppedAhead = ahead_.clear();
    }
    // The dropped jobs' state goes here, on the thread that ends the loop, never on a worker.
    dropped.clear();
    droppedAhead.clear();
    wake_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
}

void WorkerPool::run() {
    lowerPriority(kLowerPriority);
    for (;;) {
        Job job;
        bool ordinary = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !ahead_.empty() || !jobs_.empty(); });
            // The work ahead first, but ordinary work waiting always keeps one worker: work ahead
            // that never stops coming cannot starve it.
            ordinary = ahead_.empty() || (!jobs_.empty() && runningOrdinary_ == 0);
            Waiting& next = ordinary ? jobs_ : ahead_;
            if (next.empty()) return;
            job = next.take();
            if (ordinary) ++runningOrdinary_;
        }
        try {
            job.work();
        } catch (...) {
            // The work reports its own failures to `done`; one that escapes ends nothing else.
        }
        job.work = nullptr;
        if (ordinary) {
            std::lock_guard lock(mutex_);
            --runningOrdinary_;
        }
        // `done` and whatever it holds go to the loop whole: nothing of the loop's is released
        // on this thread.
        if (job.done) asio::post(job.loop, std::move(job.done));
    }
}

// ---- The lines of a lane ------------------------------------------------------------------------

void WorkerPool::Waiting::push(Line line, Job job) {
    std::deque<Job>& jobs = lines_[line];
    if (jobs.empty()) fresh_.push_back(line);
    jobs.push_back(std::move(job));
    ++size_;
}

WorkerPool::Job WorkerPool::Waiting::take() {
    std::deque<Line>& next = fresh_.empty() ? turn_ : fresh_;
    const Line line = next.front();
    next.pop_front();
    const auto at = lines_.find(line);
    Job job = std::move(at->second.front());
    at->second.pop_front();
    --size_;
    if (at->second.empty())
        lines_.erase(at);
    else
        turn_.push_back(line);
    return job;
}

WorkerPool::Job WorkerPool::Waiting::withdraw(Ticket ticket) {
    for (auto line = lines_.begin(); line != lines_.end(); ++line) {
        std::deque<Job>& jobs = line->second;
        const auto at = std::find_if(jobs.begin(), jobs.end(),
                                     [&](const Job& job) { return job.ticket == ticket; });
        if (at == jobs.end()) continue;
        Job taken = std::move(*at);
        jobs.erase(at);
        --size_;
        if (jobs.empty()) {
            for (std::deque<Line>* order : {&fresh_, &turn_})
                if (const auto in = std::find(order->begin(), order->end(), line->first);
                    in != order->end())
                    order->erase(in);
            lines_.erase(line);
        }
        return taken;
    }
    return Job{};
}

std::deque<WorkerPool::Job> WorkerPool::Waiting::clear() {
    std::deque<Job> all;
    for (auto& [line, jobs] : lines_)
        std::move(jobs.begin(), jobs.end(), std::back_inserter(all));
    lines_.clear();
    fresh_.clear();
    turn_.clear();
    size_ = 0;
    return all;
}

} // namespace bvs::listener
