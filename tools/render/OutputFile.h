#pragma once

#include <JuceHeader.h>

#include <optional>
#include <sys/types.h>

// Writes a file so that only a complete one ever appears under its name. The
// data goes to a hidden temporary file beside the destination (".NAME.XXXXXXXX.tmp",
// which no audio browser takes for a render); once written and synced it
// replaces the destination in one rename, keeping the replaced file's
// permissions. A symlink is written through to its target. The temporary
// file is removed on every failure, at exit and on SIGINT, SIGTERM and SIGHUP.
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
    // a device), as one line starting "cannot write"; empty when it may.
    juce::String checkDestination() const;

    // True when the destination exists and is the same file as `other`
    // (same device and inode: any path, hard link or symlink to it).
    bool isSameFileAs (const juce::File& other) const;

    // Creates the temporary file and returns a stream writing into it, or
    // null with the reason in `error`. The stream may outlive this call but
    // not this object.
    std::unique_ptr<juce::OutputStream> createStream (juce::String& error);

    // Syncs and closes the temporary file and moves it into place. On failure
    // (a write, the sync or the rename) the temporary file is removed, the
    // destination is left as it was, and `error` says why in one line.
    bool commit (juce::String& error);

    // Why a write through the stream failed, as one line: call it when a
    // writer reports a failure.
    juce::String describeWriteFailure() const;

    // Removes the temporary file of the OutputFile being written, if any, and
    // then exits by the same signal; installed for SIGINT, SIGTERM and SIGHUP.
    static void installSignalHandlers();

private:
    void discardTemporary();

    juce::File destination, target, temporary;
    std::optional<mode_t> modeToKeep;
    int descriptor = -1;
    int writeError = 0;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
