#pragma once

#include <JuceHeader.h>

// An audio file opened for reading whose length can be cut to the audio the
// file really holds. JUCE's WAV reader takes the length from the header,
// which lies in files written to a pipe (a placeholder of 0x7FFFF000 or
// 0xFFFFFFFF bytes) and in cut-off files; past the end it reads silence.
class InputFile
{
public:
    InputFile (const juce::File& file, juce::AudioFormat& format);

    bool wasOpened() const noexcept { return opened; }

    // Null when the file cannot be opened or the format cannot read it.
    juce::AudioFormatReader* getReader() const noexcept { return reader.get(); }

    // Cuts the reader's length to the whole frames between the start of the
    // audio data and the end of the file, and returns the length the header
    // claims. Only WAV headers are checked. Call it once the channel count
    // is known to be one or two.
    juce::int64 limitLengthToFile();

private:
    class SeekRecordingStream;

    SeekRecordingStream* stream = nullptr;   // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool isWav = false, opened = false;
};
