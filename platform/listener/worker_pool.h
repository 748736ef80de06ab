// Work taken off the event loop's one thread: a few worker threads beside each event loop run
// slow, self-contained work (a password hash) and hand what follows it back to the loop as a
// handler, so the loop goes on answering while the work runs.
//
// The pool belongs to its event loop (an Asio service of the loop's io_context): it is made at
// its first use and ends with the loop. Ending it drops the work not yet started, lets the work
// under way finish and joins the threads; a `done` handler is then never run (it is destroyed
// with the loop). The work runs on a worker thread and must touch nothing the loop owns; the
// handler `done` runs on the loop, after the work, as any handler of the loop does.
//
// Work waits in one of two lanes: the ordinary one, which a caller may bound, and one whose
// work is started before any ordinary work, for work that must not wait behind a crowd (its
// callers bound it by their own rules). Ordinary work waiting still always has one worker (a
// free worker takes it when no other runs ordinary work), so that the lane ahead cannot starve
// it. Within a lane, work waits in lines that its callers name (all in one line unless they name
// others), each line in the order submitted, and the lines take turns: a free worker takes the
// oldest work of the next line in turn. A line that gets work while it holds none goes before the
// lines that hold work already (behind others that came the same way), and once served, if it
// holds more, to the end of the turn. So however much work one line holds, work of another line
// waits for no more of it than the pieces the workers run (the first worker to free takes it)
// and one piece of each other line. Work not yet started can be withdrawn by the loop, for
// instance when the client it was for has gone: neither it nor its `done` then runs.
#pragma once

#include <asio.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace bvs::listener {

class WorkerPool : public asio::execution_context::service {
  public:
    using key_type = WorkerPool;
    static asio::execution_context::id id;

    /// Where submitted work waits for a worker.
    enum class Lane {
        Ordinary, ///< behind the work submitted before it
        Ahead,    ///< before ordinary work (but on the one worker kept for it), in its own order
    };
    /// Names a piece of work submitted, to withdraw it.
    using Ticket = std::uint64_t;
    /// Names the line within its lane that a piece of work waits in.
    using Line = std::uint64_t;

    /// Made by the loop at the first use; starts the worker threads.
    explicit WorkerPool(asio::execution_context& loop);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// The pool of the event loop that `executor` belongs to.
    static WorkerPool& of(const asio::any_io_executor& executor);
    /// The worker threads: one for every two cores of the machine, and at least two. Work such
    /// as password hashing is heavy on memory as well as on the processor: with a worker on
    /// nearly every core, the loop and its clients found no core free and their caches
    /// flushed, and answers slowed several times over.
    static std::size_t defaultSize();

    /// Runs `work` on a worker thread once one is free (the work ahead first but for the one
    /// worker kept for ordinary work; within the lane, `line` in turn with the other lines, and
    /// in the order submitted within the line), then posts `done` to `executor`, which must
    /// belong to this pool's loop. A failure that escapes `work` is dropped; `done` still runs.
    /// Gives the work's ticket, or nothing, taking neither, when `mostWaiting` pieces of work
    /// wait in the lane already (in all its lines; none has started); a pool that is ending
    /// takes them and drops them.
    std::optional<Ticket> submit(std::function<void()> work, std::function<void()> done,
                                 asio::any_io_executor executor,
                                 std::size_t mostWaiting = std::numeric_limits<std::size_t>::max(),
                                 Lane lane = Lane::Ordinary, Line line = 0);
    /// Takes back the work of `ticket` if no worker has started it: neither it nor its `done`
    /// runs, and what they hold is released here. True when it was taken back. Called on the
    /// loop, since `done` may hold what the loop owns.
    bool withdraw(Ticket ticket);
    /// The number of worker threads.
    std::size_t size() const { return workers_.size(); }

  private:
    /// One piece of work and what follows it on the loop.
    struct Job {
        Ticket ticket = 0;          ///< names it while it waits
        std::function<void()> work; ///< runs on a worker thread
        std::function<void()> done; ///< posted to the loop afterwards
        asio::any_io_executor loop; ///< where `done` goes
    };
    /// The jobs of one lane not yet started, in lines that take turns.
    class Waiting {
      public:
        /// The jobs waiting, in all lines.
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        /// Adds the job at the end of its line; a line that had none goes before the lines in
        /// turn, behind those that came the same way.
        void push(Line line, Job job);
        /// Takes the oldest job of the line whose turn it is (not empty); the line, if it
        /// holds more, goes to the end of the turn.
        Job take();
        /// Takes out the job of `ticket`; an empty job when none waits.
        Job withdraw(Ticket ticket);
        /// Takes out every job.
        std::deque<Job> clear();

      private:
        std::unordered_map<Line, std::deque<Job>> lines_; ///< each line's jobs, oldest first
        std::deque<Line> fresh_; ///< lines that got jobs while holding none, not yet served
        std::deque<Line> turn_;  ///< the other lines holding jobs, next first
        std::size_t size_ = 0;   ///< jobs in all lines
    };

    /// Ends the pool with its loop: drops the waiting jobs and joins the threads.
    void shutdown() override;
    /// A worker thread: takes jobs until the pool ends.
    void run();

    std::mutex mutex_;                 ///< guards the lanes, the counts and stopping_
    std::condition_variable wake_;     ///< a job waits, or the pool ends
    Waiting ahead_;                    ///< jobs of the lane ahead not yet started
    Waiting jobs_;                     ///< ordinary jobs not yet started
    std::size_t runningOrdinary_ = 0;  ///< ordinary jobs under way
    Ticket lastTicket_ = 0;            ///< the ticket given last
    bool stopping_ = false;            ///< the pool is ending
    std::vector<std::thread> workers_; ///< the worker threads
};

} // namespace bvs::listener
