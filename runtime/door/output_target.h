// Where a write goes: standard output ("-"), a FIFO or character device
// written in place, or a regular file (or the file a symlink points to, the
// link kept) replaced safely: everything goes to a temporary file in the
// target's folder that replaces the target only once complete. The temporary
// has no name while it is written (O_TMPFILE), so even kill -9 leaves nothing;
// it is linked under a short name just before the rename. Where the
// filesystem cannot make unnamed files, a short named one is used, so any
// target name the filesystem accepts works. A failure, or Ctrl-C, leaves an
// existing target untouched. Input and output may be the same file.
#pragma once

#include <string>

namespace zefrt::door {

// What an output side writes into.
struct OutputFile {
    int fd = -1;            // open for writing
    bool seekable = false;  // a regular file: rows may go to their place
    std::string name;       // the target as the user named it, for messages
};

class OutputTarget {
  public:
    OutputTarget() = default;
    ~OutputTarget();  // drops the temporary file unless committed
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Opens `target`; false with `error` set (the reason, without the name).
    bool Open(const std::string& target, std::string* error);
    const OutputFile& file() const { return file_; }
    // A regular target: gives the temporary file the target's mode (an
    // existing target's, else the usual mode of a new file) and renames it
    // over the target. Otherwise closes what was written in place.
    // The new file reaches the disk before the rename only where that keeps
    // something safe: an existing file it replaces, or always with SetSync.
    // What is written in place is not flushed, unless with SetSync.
    bool Commit(std::string* error);
    // Flushes every target to the disk before Commit returns: a regular one
    // before it takes its name, one written in place where it can be flushed.
    void SetSync(bool always) { syncAlways_ = always; }

  private:
    bool OpenReplacement(const std::string& path, std::string* error);

    OutputFile file_;
    bool ownsFd_ = false;
    bool named_ = false;     // the temporary has a name (no O_TMPFILE)
    std::string replaced_;   // the regular file to replace
    std::string temporary_;  // its temporary's name, when named
    bool committed_ = false;
    bool replacesFile_ = false;  // the target existed: a crash must leave it whole
    bool syncAlways_ = false;
};

}  // namespace zefrt::door
