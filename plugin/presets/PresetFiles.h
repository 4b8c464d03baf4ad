#pragma once

#include <JuceHeader.h>

// Preset files on disk: reading untrusted files, replacing a file in one
// step, and the user's trash.
namespace PresetFiles
{
    // True for a plain file or a link to one; devices and pipes named like a
    // preset would block or never end a read.
    bool isRegularFile (const juce::File& file);

    // Where a file or folder really is, links followed; its own path when it
    // cannot be resolved.
    juce::String canonicalPathOf (const juce::File& file);

    // Where writing to `file` lands: its symlinks followed one by one, a
    // relative link taken from the folder that holds it. A link to a file that
    // does not exist yet gives that file.
    juce::File followSymlinks (const juce::File& file);

    // The whole file; an empty block when it is missing, not a plain file or
    // bigger than maxBytes.
    juce::MemoryBlock read (const juce::File& file, juce::int64 maxBytes);

    // Writes the block to a hidden temporary file beside the file the name
    // leads to (a name that starts with a dot and does not end in the preset
    // extension, so a crash never leaves anything the preset box lists),
    // flushes it to disk and renames it over that file. The target is either
    // the old file or the whole new one.
    //
    // A symlink is written through to its target; a replaced file keeps its
    // permission bits, a new one gets 0666 less the umask. A target that is
    // read-only or not a plain file is left unchanged and gives false.
    // Returns true when the new file is in place.
    bool writeReplacing (const juce::File& file, const juce::MemoryBlock& block);

    // Moves the file (or the link itself) into a trash as desktops on Linux
    // share it, each entry with an info/NAME.trashinfo made exclusively first:
    // the user's own trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash when
    // unset), by rename, or by copy when the file is on another file system;
    // failing that, the trash of the file's own file system
    // ($topdir/.Trash/$uid or $topdir/.Trash-$uid) where it passes the checks
    // that keep other users out. Returns false, leaving the file where it is,
    // when no trash can take it.
    bool moveToTrash (const juce::File& file);

    // The user's own trash folder that moveToTrash uses first.
    juce::File trashFolder();

   #if JUCE_LINUX || JUCE_BSD
    // The trash of the file system whose top folder is `topFolder`, made when
    // missing, with files/ and info/ ready; File() when none passes the
    // checks. An administrator's shared .Trash counts only as a real folder
    // (not a link) with the sticky bit, so that no user can remove another's
    // entries, and then holds one folder per user, named by the user's
    // number; otherwise each user has a .Trash-$uid. The user's folder counts
    // only as a real folder of their own, not a link planted in its place.
    juce::File fileSystemTrash (const juce::File& topFolder);
   #endif
}
