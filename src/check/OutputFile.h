#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane::check {

// Replaces path with bytes so that a reader (the node exporter's textfile collector, a script)
// sees either the old file or the whole new one, never a part: the bytes go to a temporary file
// beside it, reach the disk, and are renamed over it. The file is left 0644, readable by a
// collector running as another user. Returns why it failed, in one line that says what to do;
// the old file is then untouched and no temporary file is left.
[[nodiscard]] std::optional<QString> writeOutputFile(const QString& path, const QByteArray& bytes);

} // namespace corvane::check
