#pragma once

#include <QList>
#include <QUuid>

#include <coroutine>

namespace corvane {

// Lets at most `limit` ssh runs go at once; the others wait in the order they asked, except that
// a refresh a person asked for waits ahead of every run a sweep queued. A waiting run gets its
// place in a later turn of the event loop, never inside the call that freed it.
class RunQueue
{
public:
    enum class Turn
    {
        inOrder, // a sweep: the timer, start-up or "refresh all"
        ahead,   // one server a person asked for
    };

    explicit RunQueue(qint64 limit);
    // Runs still waiting are resumed later without a place; their owner is gone by then.
    ~RunQueue();
    RunQueue(const RunQueue&) = delete;
    RunQueue& operator=(const RunQueue&) = delete;

    [[nodiscard]] qint64 limit() const { return m_limit; }
    // Raising it starts waiting runs; lowering it lets the runs under way finish.
    void setLimit(qint64 limit);
    [[nodiscard]] qint64 running() const { return m_running; }
    [[nodiscard]] qsizetype waiting() const { return m_waiting.size(); }

    struct Awaiter
    {
        RunQueue* queue;
        QUuid id;
        Turn turn;
        [[nodiscard]] bool await_ready() const noexcept { return queue->take(); }
        void await_suspend(std::coroutine_handle<> waiter) { queue->wait(id, turn, waiter); }
        void await_resume() const noexcept {}
    };
    // co_await it before a run starts; the run then holds a place until release().
    [[nodiscard]] Awaiter place(const QUuid& id, Turn turn) { return Awaiter{this, id, turn}; }
    // Runs of this server still waiting move ahead, as if a person had asked for them.
    void hurry(const QUuid& id);
    void release();

private:
    struct Waiter
    {
        QUuid id;
        Turn turn;
        std::coroutine_handle<> handle;
    };

    [[nodiscard]] bool take();
    void wait(const QUuid& id, Turn turn, std::coroutine_handle<> handle);
    void startWaiting();

    QList<Waiter> m_waiting;
    qint64 m_limit;
    qint64 m_running = 0;
};

} // namespace corvane
