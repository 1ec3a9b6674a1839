#pragma once

#include <QString>

namespace corvane {

// An exclusive lock that never waits, on a file of ours beside what it guards: flock() on a
// regular file opened without following links and without blocking. Anything else at the path
// (a FIFO, a device, a folder, a symbolic link) is not ours: it is left alone and the lock fails
// at once, saying so. Two processes, or two LockFile objects in one, exclude each other. A lock
// dies with its holder, so a file left by a crash, empty or with an older version's content, is
// simply locked again. The file is removed on unlock.
class LockFile
{
public:
    enum class Outcome
    {
        locked,
        held,    // by another holder: error() says so
        notOurs, // something other than a regular file is at the path: error() says what to do
        failed   // the file cannot be opened or locked: error() says why
    };

    explicit LockFile(QString path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // One try, no waiting.
    Outcome tryLock();
    void unlock();

    [[nodiscard]] bool isLocked() const { return m_fd >= 0; }
    [[nodiscard]] const QString& path() const { return m_path; }
    // Why the last tryLock() did not lock, for a person; empty after one that did.
    [[nodiscard]] const QString& error() const { return m_error; }

private:
    Outcome refuse(Outcome outcome, const QString& why);

    QString m_path;
    int m_fd = -1;
    QString m_error;
};

} // namespace corvane
