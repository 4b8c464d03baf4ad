#include "PresetFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace PresetFiles
{
bool isRegularFile (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info;
    return file != juce::File() && stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #else
    return file.existsAsFile();
   #endif
}

juce::String canonicalPathOf (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    if (auto* resolved = realpath (file.getFullPathName().toRawUTF8(), nullptr))
    {
        const juce::String path (juce::CharPointer_UTF8 { resolved });
        std::free (resolved);
        return path;
    }
   #endif

    return file.getFullPathName();
}

juce::File followSymlinks (const juce::File& file)
{
    auto result = file;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // 40 is the kernel's own limit; a loop of links ends there.
    for (int hops = 0; hops < 40 && result.isSymbolicLink(); ++hops)
    {
        char buffer[PATH_MAX + 1];
        const auto numBytes = ::readlink (result.getFullPathName().toRawUTF8(), buffer, PATH_MAX);

        if (numBytes <= 0)
            break;

        result = result.getParentDirectory().getChildFile (juce::String::fromUTF8 (buffer, (int) numBytes));
    }
   #endif

    return result;
}

juce::MemoryBlock read (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock block;

    if (! isRegularFile (file) || file.getSize() > maxBytes)
        return block;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return block;

    // One byte past the limit tells a file that grew meanwhile from one that fits.
    in.readIntoMemoryBlock (block, (ssize_t) maxBytes + 1);

    if ((juce::int64) block.getSize() > maxBytes)
        block.reset();

    return block;
}

//==============================================================================
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
namespace
{
    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    // Makes the file's creation or renaming itself durable.
    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    // A new file that did not exist before; -1 when it exists or cannot be
    // made. The umask applies to the mode.
    int createExclusively (const juce::File& file, mode_t mode)
    {
        return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    }
}
#endif

bool writeReplacing (const juce::File& file, const juce::MemoryBlock& block)
{
    if (block.isEmpty() || file == juce::File() || file.isDirectory())
        return false;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // Written through links, keeping the replaced file's permissions: deleting
    // the old file and creating a new one would turn a preset the user shares
    // or syncs through a link into a private copy, and reset what they chose
    // about who may read it.
    const auto target = followSymlinks (file);
    const auto folder = target.getParentDirectory();
    std::optional<mode_t> modeToKeep;
    struct stat info;

    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
    {
        // A read-only preset is how a user keeps it from changing; checked on
        // the mode as well, since access() lets root write anything.
        if (! S_ISREG (info.st_mode) || (info.st_mode & 0222) == 0
            || ::access (target.getFullPathName().toRawUTF8(), W_OK) != 0)
            return false;

        modeToKeep = info.st_mode & 0777;
    }

    juce::File temp;
    int fd = -1;

    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temp = folder.getChildFile ("." + target.getFileName() + "."
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
        fd = createExclusively (temp, 0666);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    // fchmod, unlike open, is not cut by the umask: the old mode comes back whole.
    const auto modeSet = ! modeToKeep.has_value() || ::fchmod (fd, *modeToKeep) == 0;
    const auto written = modeSet && writeAll (fd, block.getData(), block.getSize()) && ::fsync (fd) == 0;
    const auto closed = ::close (fd) == 0;

    if (! (written && closed) || ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        return false;
    }

    syncFolder (folder);
    return true;
   #else
    juce::TemporaryFile temp (file);

    if (! temp.getFile().replaceWithData (block.getData(), block.getSize()))
        return false;

    return temp.overwriteTargetFileWithTemporary();
   #endif
}

//==============================================================================
juce::File trashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // The base-directory rules: a relative path is invalid and ignored.
    const auto base = juce::File::isAbsolutePath (dataHome)
                        ? juce::File (dataHome)
                        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return base.getChildFile ("Trash");
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // The key "Path" holds the original location as an escaped URL path.
    juce::String percentEncodedPath (const juce::String& path)
    {
        static constexpr const char* hex = "0123456789ABCDEF";
        juce::String encoded;

        for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            const auto plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                            || std::strchr ("/-_.~!*'()", (int) c) != nullptr;

            if (plain)
                encoded << (char) c;
            else
                encoded << '%' << hex[c >> 4] << hex[c & 15];
        }

        return encoded;
    }

    std::optional<struct stat> lstatOf (const juce::File& file)
    {
        struct stat info;

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        return info;
    }

    // A folder of this user's, itself and not a link to one, made (private)
    // when missing. Another user's folder, or a link planted in its place,
    // could show or take what is trashed.
    bool isOwnFolderOrMade (const juce::File& folder)
    {
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
        const auto info = lstatOf (folder);
        return info.has_value() && S_ISDIR (info->st_mode) && info->st_uid == ::getuid();
    }

    // The user's own trash, made when missing; File() when it cannot be.
    // Links in it are the user's own business and followed.
    juce::File homeTrash()
    {
        const auto trash = trashFolder();

        const auto made = [] (const juce::File& folder)
        {
            return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
        };

        if (! trash.getParentDirectory().createDirectory().wasOk()
            || ! made (trash) || ! made (trash.getChildFile ("files")) || ! made (trash.getChildFile ("info")))
            return {};

        return trash;
    }

    // The device of the file system that holds `file`, or would hold it: its
    // nearest folder that exists.
    std::optional<dev_t> deviceHolding (juce::File file)
    {
        for (int depth = 0; depth < 256; ++depth)
        {
            struct stat info;

            if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
                return info.st_dev;

            if (file.isRoot())
                break;

            file = file.getParentDirectory();
        }

        return {};
    }

    // The top folder of the file system that holds `folder` (a real path).
    juce::File topFolderOf (const juce::File& folder)
    {
        const auto device = deviceHolding (folder);
        auto top = folder;

        while (device.has_value() && ! top.isRoot())
        {
            const auto parent = top.getParentDirectory();

            if (deviceHolding (parent) != device)
                break;

            top = parent;
        }

        return top;
    }

    enum class Outcome { trashed, otherFileSystem, failed, nameTaken };

    // A copy of the file (of the link itself, for a link) under a name that
    // must not exist yet, complete and on disk before this returns trashed.
    Outcome copyExclusively (const juce::File& file, const juce::File& copy)
    {
        const auto from = file.getFullPathName(), to = copy.getFullPathName();
        const auto source = lstatOf (file);

        if (! source.has_value())
            return Outcome::failed;

        if (S_ISLNK (source->st_mode))
        {
            // The same link, made absolute: a relative one would point
            // elsewhere from inside the trash.
            const auto target = file.getParentDirectory().getChildFile (file.getNativeLinkedTarget());

            if (::symlink (target.getFullPathName().toRawUTF8(), to.toRawUTF8()) == 0)
                return Outcome::trashed;

            return errno == EEXIST ? Outcome::nameTaken : Outcome::failed;
        }

        const auto in = ::open (from.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

        if (in < 0)
            return Outcome::failed;

        const auto out = createExclusively (copy, 0600);

        if (out < 0)
        {
            const auto error = errno;
            ::close (in);
            return error == EEXIST ? Outcome::nameTaken : Outcome::failed;
        }

        bool copied = true;
        char buffer[65536];

        for (;;)
        {
            const auto numRead = ::read (in, buffer, sizeof (buffer));

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead <= 0)
            {
                copied = numRead == 0;
                break;
            }

            if (! writeAll (out, buffer, (size_t) numRead))
            {
                copied = false;
                break;
            }
        }

        // The copy looks like the file it stands for: its permissions and times.
        const timespec times[] = { source->st_atim, source->st_mtim };
        ::fchmod (out, source->st_mode & 0777);
        ::futimens (out, times);

        copied = copied && ::fsync (out) == 0;
        copied = ::close (out) == 0 && copied;
        ::close (in);

        if (! copied)
        {
            ::unlink (to.toRawUTF8());
            return Outcome::failed;
        }

        return Outcome::trashed;
    }

    // Puts the file into one trash folder (files/ and info/ present), by
    // rename or by copy. `infoPath` is the original path as the info file
    // records it: absolute for the user's own trash, relative to the top
    // folder for a file system's own trash.
    Outcome putIntoTrash (const juce::File& file, const juce::File& trash, bool byCopy, const juce::String& infoPath)
    {
        const auto filesFolder = trash.getChildFile ("files");
        const auto infoFolder = trash.getChildFile ("info");
        const auto original = file.getFullPathName();
        const auto stem = file.getFileNameWithoutExtension();
        const auto extension = file.getFileExtension();

        const auto info = "[Trash Info]\nPath=" + percentEncodedPath (infoPath) + "\nDeletionDate="
                        + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

        for (int n = 1; n <= 1000; ++n)
        {
            const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String (n) + extension;
            const auto infoFile = infoFolder.getChildFile (name + ".trashinfo");
            const auto trashed = filesFolder.getChildFile (name);

            // The .trashinfo reserves the name: whoever creates it first owns it.
            const auto fd = createExclusively (infoFile, 0600);

            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;

                return Outcome::failed;
            }

            const auto infoWritten = writeAll (fd, info.toRawUTF8(), info.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
            const auto infoClosed = ::close (fd) == 0;

            if (! (infoWritten && infoClosed))
            {
                infoFile.deleteFile();
                return Outcome::failed;
            }

            auto outcome = Outcome::failed;

            if (byCopy)
            {
                outcome = copyExclusively (file, trashed);

                // Only a complete copy lets the original go; if it cannot go,
                // the copy goes instead, so the file is never in two places.
                if (outcome == Outcome::trashed && ::unlink (original.toRawUTF8()) != 0)
                {
                    ::unlink (trashed.getFullPathName().toRawUTF8());
                    outcome = Outcome::failed;
                }
            }
            else if (lstatOf (trashed).has_value())
            {
                outcome = Outcome::nameTaken;
            }
            else if (::rename (original.toRawUTF8(), trashed.getFullPathName().toRawUTF8()) == 0)
            {
                outcome = Outcome::trashed;
            }
            else
            {
                outcome = errno == EXDEV ? Outcome::otherFileSystem : Outcome::failed;
            }

            if (outcome == Outcome::trashed)
            {
                syncFolder (filesFolder);
                syncFolder (file.getParentDirectory());
                return outcome;
            }

            infoFile.deleteFile();

            if (outcome != Outcome::nameTaken)
                return outcome;
        }

        return Outcome::failed;
    }
}
#endif

#if JUCE_LINUX || JUCE_BSD
juce::File fileSystemTrash (const juce::File& top)
{
    const auto uid = juce::String ((juce::int64) ::getuid());
    const auto ready = [] (const juce::File& trash)
    {
        return isOwnFolderOrMade (trash) && isOwnFolderOrMade (trash.getChildFile ("files"))
            && isOwnFolderOrMade (trash.getChildFile ("info"));
    };

    const auto shared = top.getChildFile (".Trash");

    if (const auto info = lstatOf (shared); info.has_value() && S_ISDIR (info->st_mode) && (info->st_mode & S_ISVTX) != 0)
        if (const auto trash = shared.getChildFile (uid); ready (trash))
            return trash;

    if (const auto trash = top.getChildFile (".Trash-" + uid); ready (trash))
        return trash;

    return {};
}
#endif

bool moveToTrash (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD
    if (! lstatOf (file).has_value())
        return false;

    const auto home = homeTrash();

    if (home != juce::File())
    {
        const auto moved = putIntoTrash (file, home, false, file.getFullPathName());

        if (moved == Outcome::trashed)
            return true;

        if (moved == Outcome::failed)
            return false;   // the file cannot leave its folder, or the trash takes nothing

        if (putIntoTrash (file, home, true, file.getFullPathName()) == Outcome::trashed)
            return true;
    }

    // A file on the user's own file system goes to the user's own trash or
    // nowhere.
    const auto realFolder = juce::File (canonicalPathOf (file.getParentDirectory()));
    const auto device = deviceHolding (realFolder);

    if (! device.has_value() || device == deviceHolding (trashFolder()))
        return false;

    const auto top = topFolderOf (realFolder);
    const auto trash = fileSystemTrash (top);

    if (trash == juce::File())
        return false;

    // Relative to the top folder, so that the entry still names the file
    // where the file system is mounted elsewhere.
    const auto realPath = realFolder.getChildFile (file.getFileName()).getFullPathName();
    const auto relative = top.isRoot() ? realPath.substring (1) : realPath.substring (top.getFullPathName().length() + 1);

    return putIntoTrash (file, trash, false, relative) == Outcome::trashed;
   #else
    return file.moveToTrash() && ! file.exists();
   #endif
}
} // namespace PresetFiles
