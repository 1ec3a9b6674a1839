#pragma once

#include "sources/HealthSource.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>

namespace corvane::test {

// A health source in the test's own process, scripted per server (by name, unless the owner
// keys them otherwise): answer these bytes (read
// as the ssh source reads them), fail with this failure, hold every run until released. It
// counts the runs of each server. Like a process, a run ends in a later turn of the event loop,
// never inside the call that started it. A server nothing was scripted for fails to start.
// Runs still waiting when the source goes end as cancelled.
class FakeHealthSource : public HealthSource
{
public:
    using KeyOf = std::function<QString(const ServerProfile&)>;
    // keyOf: which server a profile is; its name by default.
    explicit FakeHealthSource(KeyOf keyOf = {});
    ~FakeHealthSource() override;
    FakeHealthSource(const FakeHealthSource&) = delete;
    FakeHealthSource& operator=(const FakeHealthSource&) = delete;

    [[nodiscard]] QCoro::Task<SourceOutcome> fetch(ServerProfile profile) const override;

    // What runs of this server bring from now on, also for runs already held.
    void answer(const QString& name, const QByteArray& bytes);
    void fail(const QString& name, const SourceFailure& failure);
    // Runs of this server wait from now on until release(); they count as started.
    void hold(const QString& name);
    // Lets the held runs of this server end (in a later turn of the event loop) and stops
    // holding new ones.
    void release(const QString& name);
    // Ends the held runs of this server at once as cancelled.
    void cancel(const QString& name);
    // Ends every run still waiting at once as cancelled.
    void cancelAll();

    [[nodiscard]] int runs(const QString& name) const { return m_state->runs.value(name); }
    [[nodiscard]] qsizetype held(const QString& name) const;
    // The profile of the latest run of this server.
    [[nodiscard]] ServerProfile lastProfile(const QString& name) const
    {
        return m_state->lastProfile.value(name);
    }

private:
    struct Waiter
    {
        QString name;
        bool held = false;
        std::coroutine_handle<> handle;
        bool cancelled = false;
        bool resumed = false;
    };
    // Shared with the runs, which may end after the source.
    struct State
    {
        KeyOf keyOf;
        QHash<QString, SourceOutcome> scripted;
        QHash<QString, int> runs;
        QHash<QString, ServerProfile> lastProfile;
        QSet<QString> holding;
        QList<std::shared_ptr<Waiter>> waiting;
    };
    // Points at the waiter only: g++ 12 may destroy a temporary awaiter with members of its own
    // twice.
    struct Hold
    {
        Waiter* waiter;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        [[nodiscard]] bool await_resume() const noexcept { return !waiter->cancelled; }
    };

    static QCoro::Task<SourceOutcome> run(std::shared_ptr<State> state, ServerProfile profile);
    void endHeld(const QString& name, bool cancelled, bool deferred);
    static void resume(const std::shared_ptr<State>& state, const std::shared_ptr<Waiter>& waiter,
                       bool cancelled);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace corvane::test
