#include "monitor/RunQueue.h"

#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

void resumeLater(std::coroutine_handle<> handle)
{
    // Not inside the caller: it is a run that is ending, in the middle of storing its result.
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

} // namespace

RunQueue::RunQueue(qint64 limit) : m_limit(std::max<qint64>(1, limit)) {}

RunQueue::~RunQueue()
{
    for (const Waiter& waiter : std::as_const(m_waiting))
        resumeLater(waiter.handle);
}

void RunQueue::setLimit(qint64 limit)
{
    m_limit = std::max<qint64>(1, limit);
    startWaiting();
}

bool RunQueue::take()
{
    // A free place means nobody waits: every release hands places to the waiting first.
    if (m_running >= m_limit)
        return false;
    ++m_running;
    return true;
}

void RunQueue::wait(const QUuid& id, Turn turn, std::coroutine_handle<> handle)
{
    auto at = m_waiting.end();
    if (turn == Turn::ahead)
        at = std::find_if(m_waiting.begin(), m_waiting.end(),
                          [](const Waiter& w) { return w.turn == Turn::inOrder; });
    m_waiting.insert(at, Waiter{id, turn, handle});
}

void RunQueue::hurry(const QUuid& id)
{
    QList<Waiter> hurried;
    m_waiting.removeIf([&](const Waiter& w) {
        if (w.id != id || w.turn == Turn::ahead)
            return false;
        hurried.append(w);
        return true;
    });
    for (const Waiter& w : std::as_const(hurried))
        wait(w.id, Turn::ahead, w.handle);
}

void RunQueue::release()
{
    if (m_running > 0)
        --m_running;
    startWaiting();
}

void RunQueue::startWaiting()
{
    while (m_running < m_limit && !m_waiting.isEmpty()) {
        ++m_running;
        resumeLater(m_waiting.takeFirst().handle);
    }
}

} // namespace corvane
