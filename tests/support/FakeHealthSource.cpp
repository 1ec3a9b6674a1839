/*
 * An in-process health source whose fetches are coroutines that park until resumed. Each fetch
 * counts the run and parks a Waiter in shared state. It resumes in a later event-loop turn, or,
 * when its name was held at start, only on release or cancel. It then returns what answer or fail
 * last scripted for that name. All bookkeeping lives in a shared State captured by coroutines and
 * queued calls.
 */
#include "FakeHealthSource.h"

#include "sources/SshHealthSource.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace corvane::test {

namespace {

// In a later turn of the event loop. Posted to the application, so that a call still pending
// when it goes is dropped with it rather than leaked.
void later(std::function<void()> call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

} // namespace

FakeHealthSource::FakeHealthSource(KeyOf keyOf)
{
    // Without a key function, servers are known by profile name.
    m_state->keyOf = keyOf ? std::move(keyOf) : [](const ServerProfile& p) { return p.name; };
}

FakeHealthSource::~FakeHealthSource()
{
    cancelAll();
}

void FakeHealthSource::cancelAll()
{
    // Nothing might ever resume them, and their frames would leak.
    const QList<std::shared_ptr<Waiter>> waiting = m_state->waiting;
    for (const std::shared_ptr<Waiter>& waiter : waiting)
        resume(m_state, waiter, true);
}

QCoro::Task<SourceOutcome> FakeHealthSource::fetch(ServerProfile profile) const
{
    return run(m_state, std::move(profile));
}

QCoro::Task<SourceOutcome> FakeHealthSource::run(std::shared_ptr<State> state,
                                                 ServerProfile profile)
{
    const QString name = state->keyOf(profile);
    ++state->runs[name];
    state->lastProfile.insert(name, profile);
    auto waiter =
        std::make_shared<Waiter>(Waiter{name, state->holding.contains(name), {}, false, false});
    state->waiting.append(waiter);
    if (!waiter->held)
        later([state, waiter] { resume(state, waiter, false); });
    if (!co_await Hold{waiter.get()})
        co_return SourceFailure::of(SourceFailure::Kind::cancelled);
    // The outcome is read after resuming, so an answer scripted during a hold is what the released
    // run returns.
    const auto it = state->scripted.constFind(name);
    if (it == state->scripted.cend())
        co_return SourceFailure::of(
            SourceFailure::Kind::couldNotStart,
            QStringLiteral("Could not start %1: nothing scripted").arg(name));
    co_return *it;
}

void FakeHealthSource::resume(const std::shared_ptr<State>& state,
                              const std::shared_ptr<Waiter>& waiter, bool cancelled)
{
    // Resuming twice is a no-op, so a deferred resume queued before a cancel does nothing.
    if (waiter->resumed)
        return;
    waiter->resumed = true;
    waiter->cancelled = cancelled;
    state->waiting.removeOne(waiter);
    waiter->handle.resume();
}

void FakeHealthSource::answer(const QString& name, const QByteArray& bytes)
{
    m_state->scripted.insert(name, SshHealthSource::read(SSHOutcome(bytes)));
}

void FakeHealthSource::fail(const QString& name, const SourceFailure& failure)
{
    m_state->scripted.insert(name, failure);
}

void FakeHealthSource::hold(const QString& name)
{
    m_state->holding.insert(name);
}

void FakeHealthSource::release(const QString& name)
{
    m_state->holding.remove(name);
    // Release resumes in a later turn; cancel resumes at once, inside the caller.
    endHeld(name, false, true);
}

void FakeHealthSource::cancel(const QString& name)
{
    endHeld(name, true, false);
}

qsizetype FakeHealthSource::held(const QString& name) const
{
    return std::count_if(
        m_state->waiting.cbegin(), m_state->waiting.cend(),
        [&](const std::shared_ptr<Waiter>& w) { return w->held && w->name == name; });
}

void FakeHealthSource::endHeld(const QString& name, bool cancelled, bool deferred)
{
    QList<std::shared_ptr<Waiter>> ending;
    for (const std::shared_ptr<Waiter>& waiter : std::as_const(m_state->waiting))
        if (waiter->held && waiter->name == name)
            ending.append(waiter);
    for (const std::shared_ptr<Waiter>& waiter : std::as_const(ending)) {
        if (deferred)
            later([state = m_state, waiter, cancelled] { resume(state, waiter, cancelled); });
        else
            resume(m_state, waiter, cancelled);
    }
}

} // namespace corvane::test
