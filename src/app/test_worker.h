// Runs an injectivity test on its own thread, behind the window.
//
// The thread prepares the run (formulas, derivatives, LaTeX files) and then
// paves the domain. What it produces goes into a channel under a mutex: first
// the prepared inputs, then every classified box in the engine's order, then
// the summary. The window takes it from the channel on its own thread, so it
// never reads anything the worker is still building.
//
// Each run has its own channel and its own number. Starting a run while
// another is going tells the old one to stop; the new thread waits for the
// old one to end before it begins, so runs never overlap (nor their LaTeX
// files), and nothing of the old run reaches the window. The window's thread
// never waits for a run that is still working: old threads are joined once
// they have ended.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "injectivity/test_run.h"

// What the window needs once the inputs of a run have been read and checked.
struct PreparedRun {
    bool accepted = false;
    std::string refusal;                // why the inputs were refused
    std::vector<std::string> warnings;  // LaTeX files that could not be written
    double xInf = 0, xSup = 0, yInf = 0, ySup = 0;
    double imageXInf = 0, imageXSup = 0, imageYInf = 0, imageYSup = 0;
    box domain;
    box imageWindow;    // the mode's fixed window, or the fitted one when asked for
    bool imageFitted = false;
    expression f1, f2;  // for the pointer probe
};

// A level of the paving started: its candidates, the paving's working memory
// and when it started. `boxIndex` is the number of boxes of the same batch
// classified before it.
struct LevelEvent {
    std::size_t level = 0;
    std::size_t candidates = 0;
    std::size_t memoryBytes = 0;
    std::size_t boxIndex = 0;
    std::chrono::steady_clock::time_point time;
};

// A classified box as plain bounds: millions of them pass from the run's
// thread to the window's, and a `box` would cost an allocation each.
struct ClassifiedBox {
    double xlo, xhi, ylo, yhi;
    BoxClass cls;
};

// What a run produced since the window last looked.
struct RunBatch {
    unsigned run = 0;
    std::optional<PreparedRun> prepared;  // once, before any box
    std::vector<ClassifiedBox> boxes;     // in the order classified
    std::vector<LevelEvent> levels;       // in order, placed among the boxes
    std::optional<RunSummary> finished;   // once, after the last box
    std::vector<box> boxList;             // the proven boxes, with `finished`
};

class TestWorker {
public:
    TestWorker() = default;
    TestWorker(const TestWorker&) = delete;
    TestWorker& operator=(const TestWorker&) = delete;
    // Stops the current run and waits for its thread.
    ~TestWorker();

    // Starts a new run of `inputs` and returns its number. A run still going
    // is told to stop and is forgotten. When no thread can be started, the
    // run ends at once with a Fault summary. With `fitImage` the image window
    // is fitted to the image of the domain instead of the mode's fixed one.
    unsigned start(TestInputs inputs, bool fitImage = false);
    // Asks the current run to stop; it ends soon after with a Stopped summary.
    void stop();
    // True from start() until the batch carrying the summary has been taken.
    bool active() const { return channel_ != nullptr; }
    unsigned currentRun() const { return runNumber_; }

    // Everything the current run produced since the last call. Once the
    // summary has been handed out, the run's thread is joined.
    RunBatch take();

private:
    struct Channel;
    static void work(const std::shared_ptr<Channel>& channel);
    void joinEnded();

    std::shared_ptr<Channel> channel_;
    std::thread thread_;
    // Threads of replaced runs, with their channels, until they have ended.
    std::vector<std::pair<std::thread, std::shared_ptr<Channel>>> retired_;
    unsigned runNumber_ = 0;
};
