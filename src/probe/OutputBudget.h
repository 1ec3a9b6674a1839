#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

namespace corvane {

// One run's part of the output budget: what it holds, and how to make it let go.
struct BudgetShare
{
    qsizetype held = 0;
    std::function<void()> stop;
};

// The output that all runs of one runner hold together. Forty servers printing 20 MiB each
// must not take 40 times the per-run cap: past the limit, the run holding the most is stopped
// (it drops what it read), however many runs there are.
class OutputBudget
{
public:
    explicit OutputBudget(qsizetype limit) : m_limit(limit) {}

    void join(BudgetShare& share) { m_shares.append(&share); }
    void leave(BudgetShare& share);
    void giveBack(BudgetShare& share);
    void add(BudgetShare& share, qsizetype bytes);

private:
    QList<BudgetShare*> m_shares;
    qsizetype m_limit;
    qsizetype m_held = 0;
};

} // namespace corvane
