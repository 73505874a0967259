/*
 * Runs password hashes and checks, either inside the call or on worker threads, and hands the
 * result to a callback unless the job was cancelled. On the threaded path submit() files the job
 * by source and account, work() takes jobs in turn, runs them unlocked and bumps an eventfd, and
 * drain() then matches results to callbacks by id. The queues and finished results are shared
 * under `mutex_`; `callbacks_` and `next_id_` are used without it, so submit(), cancel() and
 * drain() must stay on one thread.
 */
#include "hash_worker.h"

#include <sodium.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quiet_thread.h"
#include "server_log.h"

namespace duel::server {

HashResult run_hash_job(HashJob& job) {
    HashResult result;
    if (job.kind == HashJob::Kind::hash)
        result.hash = hash_password(job.password, job.cost);
    else
        result.verified = verify_password(job.hash, job.password);
    // Wiped before clear(), which only sets the length to zero and would leave the bytes in the
    // buffer.
    if (!job.password.empty()) sodium_memzero(job.password.data(), job.password.size());
    job.password.clear();
    return result;
}

// `done` runs before the id is returned, so a callback cannot count on its caller having stored
// the id yet.
HashExecutor::JobId InlineHashExecutor::submit(HashJob job, Done done) {
    const JobId id = next_id_++;
    done(run_hash_job(job));
    return id;
}

HashWorker::HashWorker(int threads) {
    event_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_fd_ < 0) {
        log_line(std::string("Could not make the hash workers' eventfd: ") + std::strerror(errno));
        return;
    }
    // Zero or a negative count still gives one worker, since queued jobs would otherwise wait
    // forever.
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.push_back(start_quiet_thread([this] { work(); }));
}

HashWorker::~HashWorker() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, or a worker between testing the flag and falling asleep would miss
        // the notify below and join() would hang.
        stopping_ = true;
        for (auto& [source, of_source] : queues_)
            for (auto& [account, queue] : of_source.by_account)
                for (Queued& q : queue)
                    if (!q.job.password.empty())
                        sodium_memzero(q.job.password.data(), q.job.password.size());
        queues_.clear();
        turns_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    // Closed after the joins: a worker that was in the middle of a job still writes to it before
    // it sees `stopping_`.
    if (event_fd_ >= 0) ::close(event_fd_);
}

HashExecutor::JobId HashWorker::submit(HashJob job, Done done) {
    const JobId id = next_id_++;
    callbacks_.emplace(id, std::move(done));
    {
        std::lock_guard lock(mutex_);
        SourceQueue& of_source = queues_[job.source];
        // A source stands in `turns_` once, exactly while it has queued jobs, and so does an
        // account in its source's `turns`. With jobs 1 and 2 from source A, then 3 from B, the
        // line is A, B and the jobs start in the order 1, 3, 2.
        if (of_source.turns.empty()) turns_.push_back(job.source);
        std::deque<Queued>& queue = of_source.by_account[job.account];
        if (queue.empty()) of_source.turns.push_back(job.account);
        queue.push_back({id, std::move(job)});
    }
    wake_.notify_one();
    return id;
}

void HashWorker::cancel(JobId id) {
    // No callback means the job was delivered or cancelled before, so there is nothing to look
    // for.
    if (!callbacks_.erase(id)) return;
    std::lock_guard lock(mutex_);
    for (auto& [source, of_source] : queues_)
        for (auto& [account, queue] : of_source.by_account)
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (it->id != id) continue;
                if (!it->job.password.empty())
                    sodium_memzero(it->job.password.data(), it->job.password.size());
                queue.erase(it);
                if (queue.empty()) {
                    // Copied because `account` refers to the key inside the map node that the
                    // erase destroys; `source_key` below is copied for the same reason.
                    const std::string account_key = account;
                    of_source.turns.erase(
                        std::find(of_source.turns.begin(), of_source.turns.end(), account_key));
                    of_source.by_account.erase(account_key);
                }
                if (of_source.turns.empty()) {
                    const std::string source_key = source;
                    turns_.erase(std::find(turns_.begin(), turns_.end(), source_key));
                    queues_.erase(source_key);
                }
                // The erases may have invalidated the iterators of the loops around this, so the
                // search must end here.
                return;
            }
    // Already running: its result comes back and finds no callback.
}

void HashWorker::work() {
    for (;;) {
        Queued q;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                wake_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
                if (stopping_) return;
                // The source whose turn it is gives the oldest job of its account whose turn it is;
                // both go to the back of their lines.
                const std::string source = std::move(turns_.front());
                turns_.pop_front();
                auto it = queues_.find(source);
                SourceQueue& of_source = it->second;
                const std::string account = std::move(of_source.turns.front());
                of_source.turns.pop_front();
                auto queue = of_source.by_account.find(account);
                q = std::move(queue->second.front());
                queue->second.pop_front();
                // Emptied entries are removed, so the maps do not grow with every address and
                // account ever seen.
                if (queue->second.empty())
                    of_source.by_account.erase(queue);
                else
                    of_source.turns.push_back(account);
                if (of_source.turns.empty())
                    queues_.erase(it);
                else
                    turns_.push_back(source);
                break;
            }
        }
        // Only this job's own strings are touched outside the lock.
        HashResult result = run_hash_job(q.job);
        {
            std::lock_guard lock(mutex_);
            finished_.emplace_back(q.id, std::move(result));
        }
        // Adding to the counter fails only past 2^64 - 2 pending wake-ups. Nothing is logged
        // here: the log belongs to the loop thread.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(event_fd_, &one, sizeof one);
    }
}

size_t HashWorker::drain() {
    uint64_t count = 0;
    // The counter is reset before the results are taken. A job finishing in between is delivered
    // now and costs one empty wake-up later; in the other order its wake-up could be swallowed and
    // its result left waiting.
    [[maybe_unused]] const ssize_t n = ::read(event_fd_, &count, sizeof count);
    std::vector<std::pair<JobId, HashResult>> results;
    {
        std::lock_guard lock(mutex_);
        results.swap(finished_);
    }
    size_t delivered = 0;
    for (auto& [id, result] : results) {
        auto it = callbacks_.find(id);
        if (it == callbacks_.end()) continue;  // cancelled meanwhile
        // Taken out of the map before the call, because `done` may itself submit or cancel jobs
        // and so change `callbacks_`.
        Done done = std::move(it->second);
        callbacks_.erase(it);
        done(std::move(result));
        ++delivered;
    }
    return delivered;
}

}  // namespace duel::server
