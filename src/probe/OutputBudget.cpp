/*
 * Keeps the total held by all joined shares at or under the limit by stopping whichever share
 * holds the most, until the total fits.
 */
#include "probe/OutputBudget.h"

#include <algorithm>

namespace corvane {

void OutputBudget::leave(BudgetShare& share)
{
    giveBack(share);
    m_shares.removeOne(&share);
}

void OutputBudget::giveBack(BudgetShare& share)
{
    m_held -= share.held;
    share.held = 0;
}

void OutputBudget::add(BudgetShare& share, qsizetype bytes)
{
    share.held += bytes;
    m_held += bytes;
    while (m_held > m_limit) {
        BudgetShare* largest = *std::max_element(
            m_shares.cbegin(), m_shares.cend(),
            [](const BudgetShare* a, const BudgetShare* b) { return a->held < b->held; });
        // Zeroed before stop, so the total drops now and the loop ends once enough shares are let
        // go.
        giveBack(*largest);
        largest->stop();
    }
}

} // namespace corvane
