#include "EditorWindowTestHelpers.h"

#include <atomic>
#include <thread>

// Hosts save and restore state from threads of their own (any LV2 save or
// restore may come from one) while audio runs, with the editor open or not.
// scripts/test.sh also runs this under ThreadSanitizer, where a data race fails.
class StateThreadTest : public EditorWindowTest {};

TEST_F (StateThreadTest, SavesAndRestoresFromAnotherThreadWhileAudioRuns)
{
    const auto folder = home.presetFolder();
    const float smashOf[] = { 9.0f, 3.0f };
    const juce::File files[] = { folder.getChildFile ("A.rcp"), folder.getChildFile ("B.rcp") };
    juce::MemoryBlock blocks[2];

    for (int i = 0; i < 2; ++i)
    {
        GuipluginAudioProcessor writer;
        setPlain (writer, ParameterIds::smash, smashOf[i]);
        ASSERT_TRUE (writer.presetManager->savePresetInternal (nullptr, files[i]));
        writer.getStateInformation (blocks[i]);
    }

    constexpr int blockSize = 256;
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    for (const auto editorOpen : { false, true })
    {
        const auto label = editorOpen ? "editor open" : "editor closed";
        std::unique_ptr<GuipluginAudioProcessorEditor> editor;
        std::atomic<int> boxCallsOffTheMessageThread { 0 };

        if (editorOpen)
        {
            editor = openEditor();

            // The box's own reaction, watched: it must only ever run on the message thread.
            auto& manager = *processor.presetManager;
            manager.onPresetStateChanged = [&, show = manager.onPresetStateChanged]
            {
                if (! juce::MessageManager::existsAndIsCurrentThread())
                    ++boxCallsOffTheMessageThread;

                show();
            };
        }

        std::atomic<bool> stop { false };
        std::atomic<bool> allFinite { true };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (5);

            while (! stop)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);

                processor.processBlock (buffer, midi);

                if (! std::isfinite (buffer.getMagnitude (0, blockSize)))
                    allFinite = false;
            }
        });

        constexpr int rounds = 100;
        std::atomic<int> done { 0 };

        std::thread host ([&]
        {
            juce::MemoryBlock saved;

            for (int i = 0; i < rounds; ++i)
            {
                processor.getStateInformation (saved);
                processor.setStateInformation (blocks[i % 2].getData(), (int) blocks[i % 2].getSize());
                ++done;

                // Spread over time, so that the message thread's work overlaps.
                juce::Thread::sleep (1);
            }
        });

        // Meanwhile the message thread runs the parameter tree's timer, the
        // editor's timers and attachments, and the preset box's updates.
        for (int tick = 0; done < rounds; ++tick)
        {
            runMessagesFor (1);

            if (editor != nullptr)
                snapshotOf (tick % 20 == 0 ? static_cast<juce::Component&> (*editor)
                                           : onlyChildOfType<PresetBox> (*editor));
        }

        host.join();
        stop = true;
        audio.join();
        pumpMessages();

        // The last restore stands, and names its file.
        EXPECT_EQ (boxCallsOffTheMessageThread.load(), 0) << label;
        EXPECT_TRUE (allFinite.load()) << label;
        EXPECT_FLOAT_EQ (plainValue (processor, ParameterIds::smash), smashOf[1]) << label;
        EXPECT_EQ (processor.presetManager->getCurrentPresetFile(), files[1]) << label;
        EXPECT_FALSE ((bool) processor.valueTreeState->state[PresetProperties::presetModified]) << label;

        if (editor != nullptr)
        {
            EXPECT_EQ (onlyChildOfType<PresetBox> (*editor).getText(), "B") << label;
        }
    }
}

// Some hosts make and destroy the plug-in on a thread of their own while the
// message thread runs (JUCE's LV2 host re-creates the instance in every
// prepareToPlay, and an LV2 plug-in on Linux has a message thread of its
// own): an update the restore posted may be running or queued just then.
TEST_F (StateThreadTest, ProcessorsDestroyedOffTheMessageThreadLeaveNoUpdateBehind)
{
    juce::MemoryBlock block;
    {
        GuipluginAudioProcessor writer;
        setPlain (writer, ParameterIds::smash, 9.0f);
        writer.getStateInformation (block);
    }

    constexpr int rounds = 300;
    std::atomic<int> done { 0 };

    std::thread host ([&]
    {
        juce::Random random (11);

        for (int i = 0; i < rounds; ++i)
        {
            auto made = std::make_unique<GuipluginAudioProcessor>();
            made->setStateInformation (block.getData(), (int) block.getSize());

            // Destroyed before, during or after the posted update runs.
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (400)));
            made.reset();
            ++done;
        }
    });

    while (done < rounds)
        runMessagesFor (1);

    host.join();

    // A fault here is a crash, or a report under the sanitizers.
    pumpMessages();
}
