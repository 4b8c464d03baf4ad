#include "OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
//==============================================================================
// The temporary file being written, for the signal handler and for exit():
// a plain buffer and a flag, the only things a signal handler may touch.
char pendingPath[PATH_MAX + 1] = {};
volatile std::sig_atomic_t hasPending = 0;

// SIGXFSZ: a write past the file-size limit (ulimit -f) ends the process
// unless it is ignored.
constexpr int terminatingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGXFSZ };

void removePending()
{
    if (hasPending != 0)
    {
        ::unlink (pendingPath);
        hasPending = 0;
    }
}

extern "C" void removePendingAtExit()
{
    removePending();
}

// Exiting by the same signal lets the shell see it (as 128 + its number in
// $?) and stop a loop of renders on Ctrl-C.
extern "C" void removePendingAndDie (int signalNumber)
{
    removePending();
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

sigset_t terminatingSignalSet()
{
    sigset_t set;
    sigemptyset (&set);

    for (const auto s : terminatingSignals)
        sigaddset (&set, s);

    return set;
}

// Keeps the terminating signals from arriving while the temporary file is
// created and registered, so none can leave it behind unregistered.
class ScopedSignalBlock
{
public:
    ScopedSignalBlock()
    {
        const auto set = terminatingSignalSet();
        pthread_sigmask (SIG_BLOCK, &set, &previous);
    }

    ~ScopedSignalBlock() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

void setPending (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto numBytes = std::min (path.getNumBytesAsUTF8(), sizeof (pendingPath) - 1);
    std::memcpy (pendingPath, path.toRawUTF8(), numBytes);
    pendingPath[numBytes] = 0;
    std::atomic_signal_fence (std::memory_order_seq_cst);
    hasPending = 1;
}

void clearPending()
{
    hasPending = 0;
}

//==============================================================================
// The kernel's rule for sticky world-writable folders such as /tmp
// (fs.protected_symlinks): a link there is followed only when it belongs to
// the one following it or to the folder's owner. Following links here
// sidesteps the kernel, so the rule is applied here too: otherwise another
// user's /tmp/out.wav pointing at ~/mix.wav gets ~/mix.wav replaced.
bool mayFollow (const juce::File& link)
{
    struct stat linkInfo, folderInfo;

    if (::lstat (link.getFullPathName().toRawUTF8(), &linkInfo) != 0
        || ::stat (link.getParentDirectory().getFullPathName().toRawUTF8(), &folderInfo) != 0)
        return true;   // nothing there to follow

    const auto shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
    return ! shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folderInfo.st_uid;
}

// Where writing to `file` lands: symlinks followed, a relative link taken
// from the folder that holds it. A link to a file that does not exist yet
// gives that file. Stops at a link that must not be followed, and names it
// in `planted`.
juce::File followSymlinks (juce::File file, juce::File& planted)
{
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
    {
        if (! mayFollow (file))
        {
            planted = file;
            break;
        }

        char buffer[PATH_MAX + 1];
        const auto numBytes = ::readlink (file.getFullPathName().toRawUTF8(), buffer, PATH_MAX);

        if (numBytes <= 0)
            break;

        file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (buffer, (int) numBytes));
    }

    return file;
}

juce::String errorText (int errorNumber)
{
    return juce::String::fromUTF8 (std::strerror (errorNumber));
}

//==============================================================================
// ".NAME.XXXXXXXX.tmp": the temporary files of the destination NAME.
juce::String temporaryPrefixFor (const juce::File& target)
{
    return "." + target.getFileName() + ".";
}

bool isTemporaryOf (const char* name, const std::string& prefix)
{
    const auto length = std::strlen (name);
    constexpr size_t randomLength = 8;
    constexpr char suffix[] = ".tmp";

    if (length != prefix.size() + randomLength + std::strlen (suffix)
        || prefix.compare (0, prefix.size(), name, prefix.size()) != 0
        || std::strcmp (name + prefix.size() + randomLength, suffix) != 0)
        return false;

    const auto* random = name + prefix.size();
    return std::all_of (random, random + randomLength, [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporary files of `target` whose lock nobody holds: a writer
// holds its lock until its file is renamed or removed, so these were left by
// one killed outright. A file this process cannot open or remove (another
// user's, in a shared folder) stays.
void removeAbandonedTemporaries (const juce::File& target)
{
    const auto folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
        return;

    std::vector<std::string> names;
    const auto prefix = temporaryPrefixFor (target).toStdString();

    const auto listed = ::fcntl (folder, F_DUPFD_CLOEXEC, 0);

    if (auto* listing = listed >= 0 ? ::fdopendir (listed) : nullptr)
    {
        while (const auto* entry = ::readdir (listing))
            if (isTemporaryOf (entry->d_name, prefix))
                names.emplace_back (entry->d_name);

        ::closedir (listing);
    }
    else if (listed >= 0)
    {
        ::close (listed);
    }

    for (const auto& name : names)
    {
        const auto file = ::openat (folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (file < 0)
            continue;

        struct stat opened, named;

        // Removed only while locked here and still under its name, so that a
        // writer that has just created it and not yet locked it notices.
        if (::fstat (file, &opened) == 0 && S_ISREG (opened.st_mode)
            && ::flock (file, LOCK_EX | LOCK_NB) == 0
            && ::fstatat (folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat (folder, name.c_str(), 0);

        ::close (file);
    }

    ::close (folder);
}

// True while `path` names the file open as `descriptor`.
bool stillNamed (int descriptor, const juce::File& path)
{
    struct stat opened, named;
    return ::fstat (descriptor, &opened) == 0
        && ::lstat (path.getFullPathName().toRawUTF8(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

//==============================================================================
// Writes to the temporary file's descriptor through a buffer, and keeps the
// first error for OutputFile, which reports it after the writer that owns
// this stream has gone.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream (int descriptorToUse, int& errorToSet)
        : descriptor (descriptorToUse), error (errorToSet) {}

    ~DescriptorOutputStream() override { flushBuffer(); }

    bool write (const void* data, size_t numBytes) override
    {
        if (numBytes > buffer.size() - used && ! flushBuffer())
            return false;

        if (numBytes >= buffer.size())
        {
            if (! writeAll (data, numBytes))
                return false;
        }
        else
        {
            std::memcpy (buffer.data() + used, data, numBytes);
            used += numBytes;
        }

        position += (juce::int64) numBytes;
        return error == 0;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! flushBuffer())
            return false;

        if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
        {
            error = errno;
            return false;
        }

        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }
    void flush() override { flushBuffer(); }

private:
    bool flushBuffer()
    {
        const auto ok = writeAll (buffer.data(), used);
        used = 0;
        return ok;
    }

    bool writeAll (const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0 && error == 0)
        {
            const auto written = ::write (descriptor, bytes, numBytes);

            if (written < 0)
            {
                if (errno != EINTR)
                    error = errno;

                continue;
            }

            bytes += written;
            numBytes -= (size_t) written;
        }

        return error == 0;
    }

    const int descriptor;
    int& error;
    std::vector<char> buffer = std::vector<char> (1 << 16);
    size_t used = 0;
    juce::int64 position = 0;
};
} // namespace

//==============================================================================
OutputFile::OutputFile (const juce::File& destinationToWrite)
    : destination (destinationToWrite), target (followSymlinks (destinationToWrite, plantedLink))
{
    struct stat info;

    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        modeToKeep = info.st_mode & 07777;

    static const bool atExitInstalled = std::atexit (removePendingAtExit) == 0;
    juce::ignoreUnused (atExitInstalled);
}

OutputFile::~OutputFile()
{
    discardTemporary();
}

juce::String OutputFile::checkDestination() const
{
    auto name = destination.getFullPathName();

    if (plantedLink != juce::File())
        return "cannot write " + destination.getFullPathName() + ": the link "
             + (plantedLink == destination ? juce::String() : plantedLink.getFullPathName() + " ")
             + "belongs to another user in the shared folder " + plantedLink.getParentDirectory().getFullPathName()
             + "; remove it or write elsewhere";

    if (target != destination)
        name << " (a link to " << target.getFullPathName() << ")";

    struct stat info;

    if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return {};   // a new file; creating it tells whether the folder takes one

    if (S_ISDIR (info.st_mode))
        return "cannot write " + name + ": it is a folder";

    if (! S_ISREG (info.st_mode))
        return "cannot write " + name + ": not a regular file";

    // Checked on the mode as well: access() grants root everything.
    if ((info.st_mode & 0222) == 0)
        return "cannot write " + name + ": the file is read-only";

    if (::access (target.getFullPathName().toRawUTF8(), W_OK) != 0)
        return "cannot write " + name + ": permission denied";

    return {};
}

bool OutputFile::isSameFileAs (const juce::File& other) const
{
    struct stat a, b;
    return ::stat (target.getFullPathName().toRawUTF8(), &a) == 0
        && ::stat (other.getFullPathName().toRawUTF8(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream (juce::String& error)
{
    jassert (descriptor < 0 && hasPending == 0);

    removeAbandonedTemporaries (target);

    const auto folder = target.getParentDirectory();
    const auto mode = modeToKeep.value_or (0666);
    int openError = EEXIST;

    for (int attempt = 0; attempt < 100 && (openError == EEXIST || openError == EWOULDBLOCK); ++attempt)
    {
        const ScopedSignalBlock block;
        temporary = folder.getChildFile (temporaryPrefixFor (target)
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8)
                                         + ".tmp");
        descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        openError = descriptor < 0 ? errno : 0;

        if (descriptor < 0)
            continue;

        setPending (temporary);

        // Another render cleaning up may have taken the new file for an
        // abandoned one between open() and flock(): then it holds the lock
        // or has removed the file, and this one tries another name.
        if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0 || ! stillNamed (descriptor, temporary))
        {
            openError = EWOULDBLOCK;

            if (stillNamed (descriptor, temporary))
                ::unlink (temporary.getFullPathName().toRawUTF8());

            ::close (descriptor);
            descriptor = -1;
            clearPending();
            continue;
        }

        // A second descriptor on the same open file keeps the lock after the
        // first is closed, until the file is renamed into place.
        lockDescriptor = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
    }

    if (descriptor < 0)
    {
        temporary = juce::File();
        const auto prefix = "cannot write " + destination.getFullPathName() + ": ";

        if (openError == ENOENT || openError == ENOTDIR)
            error = prefix + "folder " + folder.getFullPathName() + " does not exist";
        else if (openError == EACCES || openError == EPERM)
            error = prefix + "permission denied in folder " + folder.getFullPathName();
        else
            error = prefix + errorText (openError);

        return {};
    }

    // open() leaves out what the umask removes; the replaced file's mode comes back whole.
    if (modeToKeep.has_value())
        ::fchmod (descriptor, *modeToKeep);

    writeError = 0;
    return std::make_unique<DescriptorOutputStream> (descriptor, writeError);
}

juce::String OutputFile::describeWriteFailure() const
{
    return "writing " + destination.getFullPathName() + " failed"
         + (writeError != 0 ? ": " + errorText (writeError) : juce::String());
}

bool OutputFile::commit (juce::String& error)
{
    jassert (descriptor >= 0);

    if (writeError == 0 && ::fsync (descriptor) != 0)
        writeError = errno;

    if (writeError != 0)
    {
        error = describeWriteFailure();
        discardTemporary();
        return false;
    }

    // Closed here to see the error a network file system reports only on
    // close; the lock stays with lockDescriptor.
    const auto closed = ::close (descriptor) == 0;
    const auto closeError = errno;
    descriptor = -1;

    if (! closed)
    {
        error = "writing " + destination.getFullPathName() + " failed: " + errorText (closeError);
        discardTemporary();
        return false;
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot write " + destination.getFullPathName() + ": " + errorText (errno);
        discardTemporary();
        return false;
    }

    clearPending();
    temporary = juce::File();
    releaseLock();
    return true;
}

// Removed while still locked, so no other render takes it for abandoned.
void OutputFile::discardTemporary()
{
    if (temporary != juce::File())
    {
        const ScopedSignalBlock block;
        ::unlink (temporary.getFullPathName().toRawUTF8());
        clearPending();
        temporary = juce::File();
    }

    if (descriptor >= 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }

    releaseLock();
}

void OutputFile::releaseLock()
{
    if (lockDescriptor >= 0)
    {
        ::close (lockDescriptor);
        lockDescriptor = -1;
    }
}

void OutputFile::installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    action.sa_mask = terminatingSignalSet();

    // A signal ignored on entry stays ignored: nohup and a shell's background
    // jobs ask for that, and a caller that ignores SIGXFSZ wants a write past
    // the file-size limit to fail with EFBIG, reported in one line.
    for (const auto s : terminatingSignals)
    {
        struct sigaction previous {};

        if (sigaction (s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;

        sigaction (s, &action, nullptr);
    }
}
