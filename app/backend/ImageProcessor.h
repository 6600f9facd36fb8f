#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QList>
#include <QPromise>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

// A queue of asynchronous tasks, run in batches of at most `batchSize`.
// Each queued element is a function that starts one task and returns the
// future of its result. A batch takes up to ten functions from the head of
// the queue, starting each as it is taken, and the next batch begins only when
// every task of this one has completed (successfully, with an error or
// cancelled). Tasks start in the order they were added.
//
// Use on the UI thread: batches are started there, whichever thread completes
// a task's future.
template <typename T>
class ImageProcessor {
public:
    using Task = std::function<QFuture<T>()>;
    static constexpr int batchSize = 10;

    ImageProcessor() : _state(std::make_shared<State>()) {}

    // Appends the task and starts the batch loop unless it runs already; an
    // idle queue starts the task at once, in a batch of its own.
    void addTask(Task task)
    {
        _state->queue.push_back(std::move(task));
        _processQueue(_state);
    }

    // True while a batch loop runs.
    bool isProcessing() const { return _state->isProcessing; }
    // Tasks waiting for a later batch.
    int queued() const { return static_cast<int>(_state->queue.size()); }

private:
    struct State {
        std::deque<Task> queue;
        bool isProcessing = false;
    };

    static void _processQueue(const std::shared_ptr<State>& state)
    {
        if (state->isProcessing || state->queue.empty())
            return;
        state->isProcessing = true;
        _runBatch(state);
    }

    static void _runBatch(std::shared_ptr<State> state)
    {
        if (state->queue.empty()) {
            state->isProcessing = false;
            return;
        }
        QList<QFuture<T>> batch;
        while (!state->queue.empty() && batch.size() < batchSize) {
            Task task = std::move(state->queue.front());
            state->queue.pop_front();
            batch.append(_start(task));
        }
        auto next = [state](const QList<QFuture<T>>&) { _runBatch(state); };
        QObject* context = QCoreApplication::instance();
        if (context)
            QtFuture::whenAll(batch.begin(), batch.end()).then(context, next);
        else
            QtFuture::whenAll(batch.begin(), batch.end()).then(QtFuture::Launch::Sync, next);
    }

    // A task that throws while being started counts as completed with that error.
    static QFuture<T> _start(const Task& task)
    {
        try {
            if (task)
                return task();
        } catch (...) {
            QPromise<T> failed;
            QFuture<T> future = failed.future();
            failed.start();
            failed.setException(std::current_exception());
            failed.finish();
            return future;
        }
        QPromise<T> empty;
        QFuture<T> future = empty.future();
        empty.start();
        empty.finish();
        return future;
    }

    std::shared_ptr<State> _state;
};
