/*
 * Checks a queue that runs tasks returning futures: a task added to an idle queue starts at once
 * and alone, and waiting tasks start in batches of at most ten. A new batch starts only when the
 * whole previous one has finished, even if some of its tasks failed. ManualTasks hands out tasks
 * whose promises stay open until the test completes them, so the test decides when a batch ends.
 * After completing tasks, the tests pump events before looking at what has started.
 */
#include "backend/ImageProcessor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Returns without a failure when the time runs out, so callers check the condition again with
// EXPECT.
void spinUntil(const std::function<bool()>& done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Gives the queue a chance to start something too early; used where the test expects that nothing
// happens.
void spinBriefly()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Tasks whose futures the test completes by hand; records the order of starts.
struct ManualTasks {
    std::vector<std::shared_ptr<QPromise<int>>> promises;
    std::vector<int> started;

    ImageProcessor<int>::Task task(int number)
    {
        // The lambda keeps a pointer to this object, so ManualTasks must stay alive and in place
        // while a task can still run.
        return [this, number] {
            started.push_back(number);
            auto promise = std::make_shared<QPromise<int>>();
            promise->start();
            // Keeping the promise holds the future open; destroying it unfinished would cancel the
            // future and end the task.
            promises.push_back(promise);
            return promise->future();
        };
    }

    // The index is the position in start order, not the task number. at() throws if that task has
    // not started yet.
    void complete(std::size_t index)
    {
        promises.at(index)->addResult(static_cast<int>(index));
        promises.at(index)->finish();
    }
    void completeRange(std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i)
            complete(i);
    }
};

std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

} // namespace

TEST(ImageProcessorTest, TaskOnAnIdleQueueStartsAtOnceInABatchOfItsOwn)
{
    ImageProcessor<int> processor;
    ManualTasks tasks;
    EXPECT_FALSE(processor.isProcessing());
    processor.addTask(tasks.task(1));
    // No events were pumped since addTask, so the first task must have started inside that call.
    EXPECT_EQ(tasks.started, std::vector<int>{1});
    EXPECT_TRUE(processor.isProcessing());

    tasks.complete(0);
    spinUntil([&] { return !processor.isProcessing(); });
    EXPECT_FALSE(processor.isProcessing());
    EXPECT_EQ(processor.queued(), 0);
}

TEST(ImageProcessorTest, ElevenTasksFirstAloneThenTenTogether)
{
    ImageProcessor<int> processor;
    ManualTasks tasks;
    for (int i = 1; i <= 11; ++i)
        processor.addTask(tasks.task(i));
    EXPECT_EQ(tasks.started, std::vector<int>{1});
    EXPECT_EQ(processor.queued(), 10);

    spinBriefly();
    EXPECT_EQ(tasks.started.size(), 1u) << "the next batch waits for the first task";

    tasks.complete(0);
    spinUntil([&] { return tasks.started.size() == 11; });
    EXPECT_EQ(tasks.started, range(1, 11));

    tasks.completeRange(1, 11);
    spinUntil([&] { return !processor.isProcessing(); });
    EXPECT_FALSE(processor.isProcessing());
}

TEST(ImageProcessorTest, TwelveWaitingTasksRunAsTenThenTwo)
{
    ImageProcessor<int> processor;
    ManualTasks tasks;
    processor.addTask(tasks.task(0));
    for (int i = 1; i <= 12; ++i)
        processor.addTask(tasks.task(i));
    tasks.complete(0);
    spinUntil([&] { return tasks.started.size() == 11; });
    EXPECT_EQ(tasks.started, range(0, 10));

    // Nine of the ten done: the place that became free is not taken.
    tasks.completeRange(1, 10);
    spinBriefly();
    EXPECT_EQ(tasks.started.size(), 11u);

    // A task added now queues behind the two.
    processor.addTask(tasks.task(13));
    // Task 10 was the last one open in its batch. Tasks 11, 12 and 13 then start together, which
    // makes 1 + 10 + 3 = 14.
    tasks.complete(10);
    spinUntil([&] { return tasks.started.size() == 14; });
    EXPECT_EQ(tasks.started, range(0, 13));
    tasks.completeRange(11, 14);
    spinUntil([&] { return !processor.isProcessing(); });
    EXPECT_FALSE(processor.isProcessing());
}

TEST(ImageProcessorTest, FailingTasksDoNotStopTheQueue)
{
    ImageProcessor<int> processor;
    ManualTasks tasks;
    processor.addTask(tasks.task(1));
    processor.addTask([]() -> QFuture<int> { throw std::runtime_error("cannot start"); });
    processor.addTask(tasks.task(3));
    processor.addTask([] {
        QPromise<int> promise;
        QFuture<int> future = promise.future();
        promise.start();
        promise.setException(std::make_exception_ptr(std::runtime_error("failed")));
        promise.finish();
        return future;
    });
    processor.addTask([] {
        // Dropped without a result: the future is cancelled.
        QPromise<int> promise;
        promise.start();
        return promise.future();
    });
    processor.addTask(tasks.task(6));

    tasks.complete(0);
    spinUntil([&] { return tasks.started.size() == 3; });
    // Only ManualTasks record a start, so the throwing, failed and cancelled tasks leave no number
    // here. Tasks 3 and 6 therefore sit at indexes 1 and 2.
    EXPECT_EQ(tasks.started, (std::vector<int>{1, 3, 6}));
    tasks.completeRange(1, 3);
    spinUntil([&] { return !processor.isProcessing(); });
    EXPECT_FALSE(processor.isProcessing());
}
