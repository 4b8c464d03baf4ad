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

    // The whole file; an empty block when it is missing, not a plain file or
    // bigger than maxBytes.
    juce::MemoryBlock read (const juce::File& file, juce::int64 maxBytes);

    // Writes the block to a hidden temporary file beside the target (a name that
    // starts with a dot and does not end in the preset extension, so a crash
    // never leaves anything the preset box lists), flushes it to disk and
    // renames it over the target. The target is either the old file or the
    // whole new one. Returns true when the new one is in place.
    bool writeReplacing (const juce::File& file, const juce::MemoryBlock& block);

    // The user's trash, laid out as desktops on Linux share it:
    // $XDG_DATA_HOME/Trash (~/.local/share/Trash when unset), with an
    // info/NAME.trashinfo made exclusively before the file becomes files/NAME.
    // Returns false, leaving the file where it is, when the trash cannot be used.
    bool moveToTrash (const juce::File& file);

    // The trash folder moveToTrash uses.
    juce::File trashFolder();
}
