#pragma once

#include <string>
#include <string_view>

namespace tsim {

// Replaces the file at `path` by `content` so that a reader, or a run that stops at any moment,
// sees either the old file or the whole new one, never a part: the text goes to a temporary file
// in the same folder (".<name>.<process id>.tmp"), is flushed to the disk, and is renamed over
// `path`. The new file gets the ordinary permissions of a created file (0666 less the umask).
// Returns "" on success, otherwise one line naming the path and the failure; the temporary file
// is then removed and `path` left as it was.
std::string replaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace tsim
