// Replacing a file's whole content in one step, so that a failed save never leaves a file that
// is half old and half new.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace zelvo {

// A refused write. what() is "Unable to write to <file>"; reason() says what the system said.
class WriteError : public Error {
  public:
    WriteError(const std::filesystem::path& file, std::string reason);
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// Writes `bytes` to a new file in the target's folder, flushes it to disk and renames it over
// `target`. On success the target holds exactly `bytes`; on any failure the target is left as
// it was (absent or with its old content), the new file is removed, and WriteError is thrown.
// An existing target that is read-only is refused (WriteError) and left alone.
// A target that is a symbolic link keeps the link: the file it points to is replaced. An
// existing target's permission bits (and, where the system allows, its owner) carry over.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Saves `bytes` as the whole content of `target`: atomically as above where the folder lets a new
// file be made beside the target. When the folder refuses that (a program folder the user may
// not write to) but the target exists and may be written, the target is rewritten in place,
// as the system's profile routines do; a failure then may leave it partly written.
void saveFile(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zelvo
