#include "app/test_worker.h"

#include <exception>
#include <mutex>

struct TestWorker::Channel {
    explicit Channel(TestInputs in, unsigned number) : inputs(std::move(in)), run(number) {}

    const TestInputs inputs;
    const unsigned run;
    std::atomic<bool> stop{false};

    std::mutex mutex;  // guards everything below
    std::optional<PreparedRun> prepared;
    std::vector<ClassifiedBox> boxes;
    std::optional<RunSummary> finished;
    std::vector<box> boxList;
};

namespace {

// Queues every classified box for the window.
class QueueSink : public BoxSink {
public:
    explicit QueueSink(std::mutex& mutex, std::vector<ClassifiedBox>& queue) : mutex_(mutex), queue_(queue) {}
    void classified(const box& b, BoxClass cls) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({b, cls});
    }

private:
    std::mutex& mutex_;
    std::vector<ClassifiedBox>& queue_;
};

RunSummary stoppedSummary() {
    RunSummary s;
    s.status = RunStatus::Stopped;
    s.message = "The test was stopped.";
    return s;
}

}  // namespace

TestWorker::~TestWorker() {
    stop();
    if (thread_.joinable()) thread_.join();
}

unsigned TestWorker::start(TestInputs inputs) {
    if (channel_) channel_->stop.store(true);
    auto channel = std::make_shared<Channel>(std::move(inputs), ++runNumber_);
    channel_ = channel;

    // The new thread takes over the previous one and waits for it to end
    // first, so the window never blocks on a run that is winding down.
    std::thread previous = std::move(thread_);
    thread_ = std::thread([channel, previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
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
                }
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
                    QueueSink sink(channel->mutex, channel->boxes);
                    summary = run.pave(sink, &channel->stop);
                    proven = std::move(run.boxList);
                }
            }
        } catch (const std::exception& e) {
            summary = RunSummary{};
            summary.status = RunStatus::Fault;
            summary.message = std::string("The test failed: ") + e.what() + ".";
        } catch (...) {
            summary = RunSummary{};
            summary.status = RunStatus::Fault;
            summary.message = "The test failed.";
        }
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->boxList = std::move(proven);
        channel->finished = summary;
    });
    return runNumber_;
}

void TestWorker::stop() {
    if (channel_) channel_->stop.store(true);
}

RunBatch TestWorker::take() {
    RunBatch batch;
    if (!channel_) return batch;
    batch.run = channel_->run;
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        batch.prepared = std::move(channel_->prepared);
        channel_->prepared.reset();
        batch.boxes.swap(channel_->boxes);
        batch.finished = std::move(channel_->finished);
        channel_->finished.reset();
        batch.boxList = std::move(channel_->boxList);
        channel_->boxList.clear();
    }
    if (batch.finished) {
        // The thread has nothing left to do but return.
        if (thread_.joinable()) thread_.join();
        channel_.reset();
    }
    return batch;
}
