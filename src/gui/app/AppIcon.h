#pragma once

#include <QString>

// The program's own icon where others draw it. Run from the build folder, the desktop's icon
// theme has no icon of that name, and a notification server given only the name shows its
// placeholder: there a file of the built-in icon goes along.
namespace corvane::appicon {

// True when the hicolor theme, which every icon theme falls back to, holds the icon in one of
// the data folders ($XDG_DATA_HOME, $XDG_DATA_DIRS), or the legacy pixmaps folder has it.
[[nodiscard]] bool installed();

// Where the file goes: $XDG_RUNTIME_DIR/corvane-monitor, else corvane-monitor in the cache
// folder.
[[nodiscard]] QString fileFolder();

// Writes the built-in icon as a PNG into folder (made if missing), unless the same picture is
// there already; its path, or empty with the reason in why.
[[nodiscard]] QString writeFile(const QString& folder, QString* why);

// The file notifications should carry: none when the theme has the icon, else the written copy
// (none when it could not be written; the reason goes to the log).
[[nodiscard]] QString notificationFile();

} // namespace corvane::appicon
