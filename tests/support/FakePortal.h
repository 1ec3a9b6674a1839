#pragma once

#include <QProcess>

namespace corvane::test {

// The desktop portal's appearance setting, played by tests/support/fake_portal.py on the test's
// session bus: it owns the portal's name from construction until stop() or destruction.
class FakePortal
{
public:
    // The portal's color-scheme value: 0 no preference, 1 dark, 2 light.
    explicit FakePortal(int colorScheme);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Sets the value and sends SettingChanged; false when the portal did not confirm it.
    [[nodiscard]] bool set(int colorScheme);
    void stop();

private:
    QProcess m_process;
};

} // namespace corvane::test
