#pragma once

#include <JuceHeader.h>

#include <optional>
#include <sys/types.h>

// Writes a file so that only a complete one ever appears under its name. The
// data goes to a hidden temporary file beside the destination (".NAME.XXXXXXXX.tmp",
// which no audio browser takes for a render); once written and synced it
// replaces the destination in one rename, keeping the replaced file's
// permissions. A symlink is written through to its target, unless someone
// else planted it in a shared folder such as /tmp. The temporary file is
// removed on every failure, at exit and on SIGINT, SIGTERM, SIGHUP and SIGXFSZ.
// The writer holds a lock on it (flock) while it lives, so a temporary file
// nobody holds was left by a writer killed outright: the next OutputFile to
// the same destination removes it.
//
// One OutputFile writes at a time: the signal handler knows one temporary file.
class OutputFile
{
public:
    explicit OutputFile (const juce::File& destination);
    ~OutputFile();

    // The file that will be replaced or created: the destination with its
    // symlinks followed.
    const juce::File& getTarget() const noexcept { return target; }

    // Why the destination must not be replaced (a folder, a read-only file,
    // a device, a link planted by another user), as one line starting
    // "cannot write"; empty when it may.
    juce::String checkDestination() const;

    // True when the destination exists and is the same file as `other`
    // (same device and inode: any path, hard link or symlink to it).
    bool isSameFileAs (const juce::File& other) const;

    // Removes the destination's abandoned temporary files, creates its own
    // and returns a stream writing into it, or null with the reason in
    // `error`. The stream may outlive this call but not this object.
    std::unique_ptr<juce::OutputStream> createStream (juce::String& error);

    // Syncs and closes the temporary file and moves it into place. On failure
    // (a write, the sync or the rename) the temporary file is removed, the
    // destination is left as it was, and `error` says why in one line.
    bool commit (juce::String& error);

    // Why a write through the stream failed, as one line: call it when a
    // writer reports a failure.
    juce::String describeWriteFailure() const;

    // Removes the temporary file of the OutputFile being written, if any, and
    // then exits by the same signal; installed for SIGINT, SIGTERM, SIGHUP and
    // SIGXFSZ, except where the signal is ignored (nohup, a background job, a
    // caller that wants EFBIG from a write past the file-size limit).
    static void installSignalHandlers();

private:
    void discardTemporary();
    void releaseLock();

    // plantedLink: a link on the way to the target that must not be followed;
    // set while `target` is found, so declared before it.
    juce::File destination, plantedLink, target, temporary;
    std::optional<mode_t> modeToKeep;
    int descriptor = -1, lockDescriptor = -1;
    int writeError = 0;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
