// Preset files as the user keeps them: a save keeps the file's permissions
// and its link, a delete never loses a preset, whatever file system the trash
// is on.

#include "TestHelpers.h"

#include "presets/PresetFiles.h"

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads the whole file into a block. The result of loadFileAsData is ignored, so callers compare
// contents only.
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

// The mask 07777 keeps the permission bits together with setuid, setgid and sticky, and drops the
// file-type bits. stat follows links, so a link reports its target's mode. If stat fails, the
// zeroed struct gives 0.
mode_t modeOf (const juce::File& f)
{
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

// The id of the device holding f, reached through links, or nothing if stat fails. Two paths are
// on the same file system when their ids are equal.
std::optional<dev_t> deviceOf (const juce::File& f)
{
    struct stat info {};

    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return info.st_dev;
}

// Four octal digits: mode 0640 (decimal 416) prints as "0640", so a failed comparison shows
// readable bits.
juce::String octal (mode_t mode)
{
    return juce::String::formatted ("%04o", (unsigned) mode);
}

// Sets the umask for the lifetime of the object.
class ScopedUmask
{
public:
    // umask returns the mask it replaces; the destructor puts that mask back, so tests that run
    // later see the process's usual mask.
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }

private:
    const mode_t previous;
};

// A fresh folder in /dev/shm, removed with everything in it; invalid where
// there is no /dev/shm or it is the temp folder's file system.
class ScopedShmFolder
{
public:
    ScopedShmFolder()
    {
        // mkdtemp replaces the XXXXXX in this buffer with a unique suffix and creates the folder
        // with mode 0700. On failure, folder stays a default File, which marks the object as
        // unusable.
        char pattern[] = "/dev/shm/quillon-test-XXXXXX";

        if (::mkdtemp (pattern) != nullptr)
            folder = juce::File (pattern);
    }

    ~ScopedShmFolder()
    {
        // Only a folder that this object made is removed.
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    // Why a test across file systems cannot run here; empty when it can.
    juce::String whyUnusable (const juce::File& other) const
    {
        if (folder == juce::File())
            return "no writable /dev/shm";

        // When the devices are equal, moving the preset would stay a plain rename, so the
        // cross-file-system path a test wants would never run.
        if (deviceOf (folder) == deviceOf (other))
            return "/dev/shm is on the same file system as " + other.getFullPathName();

        return {};
    }

    juce::File folder;
};

class PresetFileTest : public ProcessorTest
{
protected:
    // Members are built before the constructor body runs, so processor already exists here even
    // though it is declared below.
    PresetFileTest() { deleteFactoryPresets (processor); }

    // A preset with smash at `smashValue` and `mode`, saved by another instance.
    juce::File writePreset (const juce::String& relativePath, float smashValue, mode_t mode = 0644)
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();

        // A separate processor saves the preset, so the fixture's processor keeps its own
        // parameter values.
        GuipluginAudioProcessor other;
        setPlain (other, ParameterIds::smash, smashValue);
        // EXPECT is used because ASSERT needs a function that returns void. The chmod that follows
        // sets the exact mode whatever the umask is, since the umask applies only when a file is
        // created.
        EXPECT_TRUE (other.presetManager->savePresetInternal (nullptr, file));
        ::chmod (file.getFullPathName().toRawUTF8(), mode);
        return file;
    }

    juce::String currentName() { return manager.getStatus().name; }

    GuipluginAudioProcessor processor;
    // processor is declared before manager, so it is built first and manager can bind to its
    // presetManager; members are built in declaration order.
    ProcessorPresetManager& manager { *processor.presetManager };
    const juce::File folder { home.presetFolder() };
};

// The one entry of a trash folder, checked whole: the file with the bytes it
// had, its mode, and an info file naming where it came from.
void expectTrashed (const juce::File& trash, const juce::String& name, const juce::MemoryBlock& bytes, mode_t mode,
                    const juce::String& infoPath)
{
    // Follows the freedesktop trash layout: the file goes under files/, and its record goes under
    // info/ as name.trashinfo.
    const auto trashed = trash.getChildFile ("files").getChildFile (name);
    const auto info = trash.getChildFile ("info").getChildFile (name + ".trashinfo");

    ASSERT_TRUE (trashed.existsAsFile()) << trashed.getFullPathName();
    EXPECT_EQ (fileBytes (trashed), bytes) << name << ": the whole preset";
    EXPECT_EQ (octal (modeOf (trashed)), octal (mode)) << name;
    ASSERT_TRUE (info.existsAsFile()) << info.getFullPathName();

    // trim removes the final newline, so fromLines yields exactly three lines: the header, Path
    // and DeletionDate.
    const auto lines = juce::StringArray::fromLines (info.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "[Trash Info]");
    EXPECT_EQ (lines[1], "Path=" + infoPath);
    EXPECT_TRUE (lines[2].startsWith ("DeletionDate="));

    // No half-made copy or stray name beside it.
    EXPECT_EQ (trash.getChildFile ("files").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    // The first count ignores hidden entries and this one includes them, so a hidden temporary
    // file left next to the copy also fails.
    EXPECT_EQ (trash.getChildFile ("files").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
} // namespace

//==============================================================================
TEST_F (PresetFileTest, ASaveKeepsThePermissionsAndTheLinkTheUserSetUp)
{
    // With umask 027 a new file gets 0666 & ~027 = 0640, so a mode kept from the old file is told
    // apart from one made fresh.
    const ScopedUmask umask (027);
    const auto shared = home.folder.getChildFile ("Synced/Shared Lead.rcp");
    ASSERT_TRUE (shared.getParentDirectory().createDirectory());

    struct Case
    {
        const char* label;
        std::function<juce::File()> prepare;   // returns the file the bytes must land in
        const char* saveAs;
        mode_t mode;
    };

    const Case cases[] =
    {
        { "a new preset: 0666 less the umask", [] { return juce::File(); }, "New.rcp", 0640 },
        { "a replaced preset readable by all", [this] { return writePreset ("Open.rcp", 1.0f, 0644); }, "Open.rcp", 0644 },
        { "a replaced preset of odd bits", [this] { return writePreset ("Odd.rcp", 1.0f, 0604); }, "Odd.rcp", 0604 },
        { "a preset linked into a synced folder", [&]
          {
              writePreset ("Linked.rcp", 1.0f, 0664);
              // The preset moves into the synced folder and a link pointing there takes its place,
              // so a save by the link's name must write into shared.
              EXPECT_TRUE (folder.getChildFile ("Linked.rcp").moveFileTo (shared));
              EXPECT_TRUE (shared.createSymbolicLink (folder.getChildFile ("Linked.rcp"), true));
              return shared;
          }, "Linked.rcp", 0664 },
        { "a relative link to a link", [this]
          {
              const auto target = writePreset ("Sub/Target.rcp", 1.0f, 0660);
              // Relative.rcp points to Hop.rcp, which points to Sub/Target.rcp. Both targets are
              // relative, so each hop must be resolved from the link's own folder for the save to
              // reach Target.
              EXPECT_EQ (::symlink ("Sub/Target.rcp", folder.getChildFile ("Hop.rcp").getFullPathName().toRawUTF8()), 0);
              EXPECT_EQ (::symlink ("Hop.rcp", folder.getChildFile ("Relative.rcp").getFullPathName().toRawUTF8()), 0);
              return target;
          }, "Relative.rcp", 0660 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto saved = folder.getChildFile (c.saveAs);
        auto landsIn = c.prepare();

        // A default File from prepare stands for a new preset, whose bytes land under its own
        // name.
        if (landsIn == juce::File())
            landsIn = saved;

        // 9.0 differs from the 1.0 that writePreset stored, so the byte comparison shows the save
        // took place.
        setPlain (processor, ParameterIds::smash, 9.0f);
        ASSERT_TRUE (manager.savePresetInternal (nullptr, saved));

        EXPECT_EQ (fileBytes (landsIn), stateOf (processor)) << "the new bytes are where the name leads";
        EXPECT_EQ (octal (modeOf (landsIn)), octal (c.mode));
        // In the linked cases saved is a link and landsIn is its target; in the others they are
        // the same plain file.
        EXPECT_EQ (saved.isSymbolicLink(), landsIn != saved) << "a link stays a link";
        EXPECT_EQ (currentName(), saved.getFileNameWithoutExtension());
    }

    // Nothing but the presets and their links is left in the folders written to.
    for (const auto& f : { folder, folder.getChildFile ("Sub"), shared.getParentDirectory() })
        for (const auto& entry : juce::RangedDirectoryIterator (f, false, ".*", juce::File::findFiles))
            EXPECT_EQ (entry.getFile().getFileName(), FactoryPresets::markerFileName) << "left behind";
}

TEST_F (PresetFileTest, AReadOnlyPresetIsNotReplaced)
{
    // With mode 0444 the owner cannot write. Saving, whether by name or through the link, must
    // fail and leave the bytes, the mode, the link and the current name as they were.
    const auto readOnly = writePreset ("Keep.rcp", 3.0f, 0444);
    const auto linked = folder.getChildFile ("Link To Keep.rcp");
    ASSERT_TRUE (readOnly.createSymbolicLink (linked, true));
    const auto before = fileBytes (readOnly);

    for (const auto& target : { readOnly, linked })
    {
        SCOPED_TRACE (target.getFileName());
        setPlain (processor, ParameterIds::smash, 12.0f);
        EXPECT_FALSE (manager.savePresetInternal (nullptr, target));
        EXPECT_EQ (fileBytes (readOnly), before);
        EXPECT_EQ (octal (modeOf (readOnly)), "0444");
        EXPECT_TRUE (linked.isSymbolicLink());
        EXPECT_EQ (currentName(), "Default") << "a failed save names no new preset";
    }
}

//==============================================================================
TEST_F (PresetFileTest, ATrashOnAnotherFileSystemTakesACompleteCopyBeforeThePresetGoes)
{
    const ScopedShmFolder shm;

    if (const auto reason = shm.whyUnusable (home.folder); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    const auto dataHome = shm.folder.getChildFile ("data");
    // The user's trash lives under XDG_DATA_HOME, which now points into /dev/shm, so trashing the
    // preset from home has to cross file systems.
    const ScopedEnvironment xdg ("XDG_DATA_HOME", dataHome.getFullPathName());
    const auto trash = dataHome.getChildFile ("Trash");

    const auto preset = writePreset ("Sub Folder/b.rcp", 4.0f, 0640);
    const auto bytes = fileBytes (preset);
    ASSERT_TRUE (manager.loadPreset (preset));
    ASSERT_EQ (currentName(), "b");

    EXPECT_TRUE (manager.deletePreset (preset));
    EXPECT_FALSE (preset.exists());
    EXPECT_EQ (currentName(), "");
    // The Path line percent-encodes the space in "Sub Folder" as %20.
    expectTrashed (trash, "b.rcp", bytes, 0640, preset.getFullPathName().replace (" ", "%20"));

    // A namesake gets the next free name, and the first stays as it was.
    const auto again = writePreset ("Sub Folder/b.rcp", 6.0f, 0600);
    const auto againBytes = fileBytes (again);
    EXPECT_TRUE (manager.deletePreset (again));
    // The second b.rcp is stored as "b 2.rcp" with its own info file, and the first keeps its
    // bytes.
    EXPECT_EQ (fileBytes (trash.getChildFile ("files/b 2.rcp")), againBytes);
    EXPECT_EQ (fileBytes (trash.getChildFile ("files/b.rcp")), bytes);
    EXPECT_TRUE (trash.getChildFile ("info/b 2.rcp.trashinfo").existsAsFile());
}

TEST_F (PresetFileTest, WhereNoTrashTakesThePresetItStaysAndStaysCurrent)
{
    const auto dataHome = home.folder.getChildFile ("data home");
    const ScopedEnvironment xdg ("XDG_DATA_HOME", dataHome.getFullPathName());
    const auto trash = dataHome.getChildFile ("Trash");

    // Each puts a plain file where the trash needs a folder: nothing can be
    // written there, not even by root.
    const struct { const char* label; const char* inTheWay; } cases[] =
    {
        { "the trash cannot be made", "" },
        { "the trash's files folder cannot be made", "files" },
        { "the trash's info folder cannot be made", "info" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case starts with no data home, so the blocker from one case does not carry over to
        // the next.
        dataHome.deleteRecursively();
        // An empty inTheWay blocks Trash itself; otherwise it blocks Trash's files or info child.
        const auto blocked = juce::String (c.inTheWay).isEmpty() ? trash : trash.getChildFile (c.inTheWay);
        ASSERT_TRUE (blocked.getParentDirectory().createDirectory());
        ASSERT_TRUE (blocked.replaceWithText ("in the way"));

        const auto preset = writePreset ("b.rcp", 4.0f);
        const auto bytes = fileBytes (preset);
        ASSERT_TRUE (manager.loadPreset (preset));

        EXPECT_FALSE (manager.deletePreset (preset));
        EXPECT_EQ (fileBytes (preset), bytes) << "the preset is where it was";
        EXPECT_EQ (manager.getCurrentPresetFile(), preset);
        EXPECT_EQ (currentName(), "b");

        // The box keeps listing it, selected.
        PresetBox box (manager);
        EXPECT_GE (manager.presetFiles.indexOf (preset), 0);
        box.deleteClicked();
        EXPECT_TRUE (preset.existsAsFile());
        EXPECT_EQ (box.getText(), "b");
        EXPECT_EQ (box.getSelectedItemIndex(), manager.presetFiles.indexOf (preset));
    }
}

// Where the user's own trash cannot take a preset from another file system,
// the trash of that file system does. The preset folder is reached through a
// link into /dev/shm, whose top folder then holds the trash.
TEST_F (PresetFileTest, APresetOnAnotherFileSystemGoesToThatFileSystemsOwnTrash)
{
    const ScopedShmFolder shm;

    if (const auto reason = shm.whyUnusable (home.folder); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    const juce::File top ("/dev/shm");

    // If /dev/shm is on the same device as its parent, it is not the top of a mount, so no trash
    // for its file system would sit there.
    if (deviceOf (top) == deviceOf (top.getParentDirectory()))
        GTEST_SKIP() << "/dev/shm is not the top of its file system";

    if (top.getChildFile (".Trash").exists())
        GTEST_SKIP() << "/dev/shm has a shared .Trash, which this test must not write into";

    // The per-user .Trash-uid at the file system's top. trashExisted decides whether clean-up may
    // remove the folders.
    const auto userTrash = top.getChildFile (".Trash-" + juce::String ((juce::int64) ::getuid()));
    const auto trashExisted = userTrash.exists();

    // Documents on the other file system; the user's own trash blocked.
    ASSERT_TRUE (shm.folder.getChildFile ("Documents").createDirectory());
    // Documents in home is replaced by a link into /dev/shm, so the preset folder below it is on
    // the other file system.
    ASSERT_TRUE (home.folder.getChildFile ("Documents").deleteRecursively());
    ASSERT_TRUE (shm.folder.getChildFile ("Documents").createSymbolicLink (home.folder.getChildFile ("Documents"), true));
    const auto dataHome = home.folder.getChildFile ("data");
    const ScopedEnvironment xdg ("XDG_DATA_HOME", dataHome.getFullPathName());
    // A plain file at data/Trash stops the user's own trash from being made, which leaves only the
    // file system's trash.
    ASSERT_TRUE (dataHome.getChildFile ("Trash").create().wasOk());

    // A name no other run uses: the trash is shared by everything on /dev/shm.
    const auto name = shm.folder.getFileName() + ".rcp";
    const auto preset = writePreset (name, 4.0f, 0644);
    const auto bytes = fileBytes (preset);

    const auto trashed = userTrash.getChildFile ("files").getChildFile (name);
    const auto info = userTrash.getChildFile ("info").getChildFile (name + ".trashinfo");
    // The guard runs when the scope ends, including after a failed ASSERT returns early, so no
    // trashed file is left in the shared /dev/shm.
    const juce::ScopeGuard cleanUp { [&]
    {
        trashed.deleteFile();
        info.deleteFile();

        if (! trashExisted)
            for (const auto& f : { userTrash.getChildFile ("files"), userTrash.getChildFile ("info"), userTrash })
                ::rmdir (f.getFullPathName().toRawUTF8());   // only when empty: another run may be using it
    } };

    EXPECT_TRUE (manager.deletePreset (preset));
    EXPECT_FALSE (preset.exists());
    ASSERT_TRUE (trashed.existsAsFile());
    EXPECT_EQ (fileBytes (trashed), bytes);
    if (! trashExisted)
    {
        // This is checked only for a trash this run created, since an existing one keeps whatever
        // mode it had.
        EXPECT_EQ (octal (modeOf (userTrash) & 0777), "0700") << "a trash of the user's own, closed to others";
    }

    // The path is relative to the top folder.
    const auto lines = juce::StringArray::fromLines (info.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 3);
    // The path is relative to /dev/shm: the temp folder's name, then the path to the preset folder
    // under Documents.
    EXPECT_EQ (lines[1], "Path=" + shm.folder.getFileName() + "/Documents/Brightfold/Presets/QuillonV2/" + name);
}

TEST_F (PresetFileTest, AFileSystemsTrashIsUsedOnlyWhereItPassesTheChecks)
{
    const auto uid = juce::String ((juce::int64) ::getuid());
    const auto top = home.folder.getChildFile ("mount");
    const auto elsewhere = home.folder.getChildFile ("elsewhere");

    // chmod follows createDirectory because the mode given at creation is reduced by the umask.
    const auto makeFolder = [] (const juce::File& f, mode_t mode)
    {
        EXPECT_TRUE (f.createDirectory().wasOk());
        ::chmod (f.getFullPathName().toRawUTF8(), mode);
    };

    struct Case
    {
        const char* label;
        std::function<void()> prepare;
        const char* expected;   // relative to top; null: none is used
    };

    // The $uid placeholder in expected is replaced with the real uid; a null expected means
    // fileSystemTrash must return a default File.
    const Case cases[] =
    {
        { "none yet: a private one is made", [] {}, ".Trash-$uid" },
        { "a shared .Trash with the sticky bit", [&] { makeFolder (top.getChildFile (".Trash"), 01777); }, ".Trash/$uid" },
        { "a shared .Trash without the sticky bit is ignored", [&] { makeFolder (top.getChildFile (".Trash"), 0777); }, ".Trash-$uid" },
        { "a shared .Trash that is a link is ignored", [&]
          {
              makeFolder (elsewhere, 01777);
              EXPECT_TRUE (elsewhere.createSymbolicLink (top.getChildFile (".Trash"), true));
          }, ".Trash-$uid" },
        { "a private trash that is a link is refused", [&]
          {
              makeFolder (elsewhere, 0700);
              EXPECT_TRUE (elsewhere.createSymbolicLink (top.getChildFile (".Trash-" + uid), true));
          }, nullptr },
        { "a private trash whose files folder is a link is refused", [&]
          {
              makeFolder (elsewhere, 0700);
              makeFolder (top.getChildFile (".Trash-" + uid), 0700);
              EXPECT_TRUE (elsewhere.createSymbolicLink (top.getChildFile (".Trash-" + uid + "/files"), true));
          }, nullptr },
    };

    // Links first, so that no clean-up reaches through one.
    const auto clear = [&]
    {
        for (const auto& link : { top.getChildFile (".Trash"), top.getChildFile (".Trash-" + uid),
                                  top.getChildFile (".Trash-" + uid + "/files") })
            if (link.isSymbolicLink())
                link.deleteFile();

        top.deleteRecursively();
        elsewhere.deleteRecursively();
    };
    // Runs clear once the test ends, even when an ASSERT stops it early.
    const juce::ScopeGuard clearAtTheEnd { clear };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Every case starts from an empty top folder, so a folder or link from the previous case
        // cannot change the choice.
        clear();
        ASSERT_TRUE (top.createDirectory());
        c.prepare();

        const auto trash = PresetFiles::fileSystemTrash (top);

        if (c.expected == nullptr)
        {
            EXPECT_EQ (trash, juce::File());
            continue;
        }

        EXPECT_EQ (trash, top.getChildFile (juce::String (c.expected).replace ("$uid", uid)));
        // Whichever trash is chosen, whether private or the per-user folder inside a shared
        // .Trash, must have both its subfolders and be closed to others.
        EXPECT_TRUE (trash.getChildFile ("files").isDirectory());
        EXPECT_TRUE (trash.getChildFile ("info").isDirectory());
        EXPECT_EQ (octal (modeOf (trash) & 0777), "0700");
    }

    // Someone else's private trash is refused (only root can plant one here).
    if (::geteuid() == 0)
    {
        clear();
        const auto foreign = top.getChildFile (".Trash-" + uid);
        ASSERT_TRUE (foreign.createDirectory());
        // chown to a uid other than the test's own needs root, which is why this part is guarded.
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ (PresetFiles::fileSystemTrash (top), juce::File());
    }
}
