/*
 * Carries one test at a time from the window's thread to a worker thread and its results back.
 * start() creates a Channel and a thread running work(), which prepares the inputs, paves through
 * a QueueSink and ends in Channel::finish(); take() empties the channel on the window's side. The
 * mutex covers the results, the atomic stop flag carries the request to end, and the shared future
 * done tells a later run and joinEnded() that this run is over. take() has to be called until it
 * returns the summary, since that call joins the thread and drops the channel.
 */
#include "app/test_worker.h"

#include "app/image_window.h"

#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>

struct TestWorker::Channel {
    Channel(TestInputs in, bool fit, unsigned number, std::shared_future<void> before)
        : inputs(std::move(in)), fitImage(fit), run(number), previous(std::move(before)),
          done(ended.get_future().share()) {}

    // Set before the thread exists and const afterwards, so both threads read the inputs without
    // the mutex.
    const TestInputs inputs;
    const bool fitImage;
    const unsigned run;
    const std::shared_future<void> previous;  // the end of the run before this one
    std::promise<void> ended;                 // kept by the run's thread
    // Built from ended in the constructor, so it must stay declared after it: members are
    // initialised in declaration order.
    const std::shared_future<void> done;
    std::atomic<bool> stop{false};

    std::mutex mutex;  // guards everything below
    std::optional<PreparedRun> prepared;
    std::vector<ClassifiedBox> boxes;
    std::vector<LevelEvent> levels;
    std::optional<RunSummary> finished;
    std::vector<box> boxList;

    // Hands the summary to the window and lets the next run begin.
    void finish(const RunSummary& summary, std::vector<box> proven) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            boxList = std::move(proven);
            finished = summary;
        }
        // Set after the lock is released and the summary stored, so whoever sees done ready also
        // finds the summary in the channel.
        ended.set_value();
    }
};

namespace {

// Queues every classified box, and the start of every level, for the window.
class QueueSink : public BoxSink {
public:
    QueueSink(std::mutex& mutex, std::vector<ClassifiedBox>& queue, std::vector<LevelEvent>& levels)
        : mutex_(mutex), queue_(queue), levels_(levels) {}
    void classified(const box& b, BoxClass cls) override {
        // The bounds are copied before the lock is taken, which keeps the window's take() from
        // waiting on the reads.
        const ClassifiedBox c{b.item(1).lower(), b.item(1).upper(), b.item(2).lower(), b.item(2).upper(), cls};
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(c);
    }
    void classifiedMany(const BoxBounds* boxes, std::size_t n, BoxClass cls) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t k = 0; k < n; ++k)
            queue_.push_back({boxes[k].lo[0], boxes[k].hi[0], boxes[k].lo[1], boxes[k].hi[1], cls});
    }
    void levelStarted(std::size_t level, std::size_t candidates, std::size_t memoryBytes) override {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue's size under the same lock places the level among the boxes not yet taken.
        // With 3 boxes waiting, boxIndex is 3 and the level belongs before the box at index 3.
        levels_.push_back({level, candidates, memoryBytes, queue_.size(), now});
    }

private:
    std::mutex& mutex_;
    std::vector<ClassifiedBox>& queue_;
    std::vector<LevelEvent>& levels_;
};

RunSummary stoppedSummary() {
    RunSummary s;
    s.status = RunStatus::Stopped;
    s.message = "The test was stopped.";
    return s;
}

RunSummary failedSummary(const std::string& message) {
    RunSummary s;
    s.status = RunStatus::Fault;
    s.message = message;
    return s;
}

bool ready(const std::shared_future<void>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

void TestWorker::work(const std::shared_ptr<Channel>& channel) {
    // The future is invalid when no run was active at start(). Otherwise the wait comes before
    // TestRun is built, so two runs never work at once.
    if (channel->previous.valid()) channel->previous.wait();
    RunSummary summary;
    std::vector<box> proven;
    try {
        TestRun run(channel->inputs);
        if (channel->stop.load()) {
            summary = stoppedSummary();
        } else {
            PreparedRun p;
            p.accepted = run.prepare();
            p.refusal = run.refusal();
            p.warnings = run.warnings();
            if (p.accepted) {
                p.xInf = run.xInf;
                p.xSup = run.xSup;
                p.yInf = run.yInf;
                p.ySup = run.ySup;
                p.imageXInf = run.imageXInf;
                p.imageXSup = run.imageXSup;
                p.imageYInf = run.imageYInf;
                p.imageYSup = run.imageYSup;
                p.domain = run.domain();
                p.imageWindow = run.imageWindow();
                p.f1 = run.functionList.at(0);
                p.f2 = run.functionList.at(1);
                if (channel->fitImage) {
                    // Without a fitted window the fixed one copied above stays, along with its
                    // four image bounds.
                    if (const auto fitted = fittedImageWindow(p.f1, p.f2, p.domain)) {
                        p.imageWindow = *fitted;
                        p.imageFitted = true;
                        p.imageXInf = fitted->item(1).lower();
                        p.imageXSup = fitted->item(1).upper();
                        p.imageYInf = fitted->item(2).lower();
                        p.imageYSup = fitted->item(2).upper();
                    }
                }
            }
            // Copied out because p is moved into the channel before the decision is made.
            const bool accepted = p.accepted;
            {
                std::lock_guard<std::mutex> lock(channel->mutex);
                channel->prepared = std::move(p);
            }
            if (!accepted) {
                summary.status = RunStatus::Refused;
                summary.message = run.refusal();
            } else if (channel->stop.load()) {
                summary = stoppedSummary();
            } else {
                QueueSink sink(channel->mutex, channel->boxes, channel->levels);
                summary = run.pave(sink, &channel->stop);
                // Taken for whatever status pave() returned, so a run that ended early still hands
                // over what its list holds.
                proven = std::move(run.boxList);
            }
        }
    } catch (const std::exception& e) {
        summary = failedSummary(std::string("The test failed: ") + e.what() + ".");
    } catch (...) {
        summary = failedSummary("The test failed.");
    }
    // Outside the try block, so a refusal, a stop and an exception all arrive here. Without it the
    // next run would wait forever on previous.
    channel->finish(summary, std::move(proven));
}

TestWorker::~TestWorker() {
    // All stop flags are set before the first join. The current run may be waiting for a retired
    // one, so joining it first would otherwise last as long as the old run still had to go.
    for (auto& [thread, channel] : retired_) channel->stop.store(true);
    stop();
    if (thread_.joinable()) thread_.join();
    for (auto& [thread, channel] : retired_) thread.join();
}

unsigned TestWorker::start(TestInputs inputs, bool fitImage) {
    std::shared_future<void> previous;
    if (channel_) {
        channel_->stop.store(true);
        previous = channel_->done;
        // Moving the thread out leaves thread_ empty; assigning a new thread to a joinable
        // std::thread would terminate the program. The channel goes with it so that joinEnded()
        // can watch its done future.
        if (thread_.joinable()) retired_.emplace_back(std::move(thread_), channel_);
    }
    // The number is raised first, so the first run is 1 and does not match the 0 of an empty
    // RunBatch.
    auto channel = std::make_shared<Channel>(std::move(inputs), fitImage, ++runNumber_, std::move(previous));
    channel_ = channel;
    try {
        thread_ = std::thread(&TestWorker::work, channel);
    } catch (const std::system_error& e) {
        // Ending here also ends the wait of any later run on this one.
        channel->finish(failedSummary(std::string("The test could not be started: ") + e.what() + "."), {});
    }
    joinEnded();
    return runNumber_;
}

void TestWorker::stop() {
    if (channel_) channel_->stop.store(true);
}

void TestWorker::joinEnded() {
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (ready(it->second->done)) {
            // erase() returns the next element, so the iterator advances by itself on this branch.
            it->first.join();  // the thread has nothing left to do but return
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
}

RunBatch TestWorker::take() {
    joinEnded();
    RunBatch batch;
    if (!channel_) return batch;
    batch.run = channel_->run;
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        batch.prepared = std::move(channel_->prepared);
        // A moved-from optional still holds a value. Without the reset the next take() would hand
        // out an emptied PreparedRun again; the same goes for finished below.
        channel_->prepared.reset();
        batch.boxes.swap(channel_->boxes);
        batch.levels.swap(channel_->levels);
        batch.finished = std::move(channel_->finished);
        channel_->finished.reset();
        batch.boxList = std::move(channel_->boxList);
        channel_->boxList.clear();
    }
    if (batch.finished) {
        // This join is short: the summary is already published, so the thread has only to set its
        // future and return. It is not joinable if it could not be started.
        if (thread_.joinable()) thread_.join();
        channel_.reset();
    }
    return batch;
}
