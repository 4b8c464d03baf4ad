/*
 * Turns bytes from a host or a preset file into a value tree that every parameter can take.
 * readUsableState lets the framework parse the bytes only after isWellFormedStateBlock accepts
 * them. It then hands the tree to makeParameterValuesUsable, which rewrites in place each PARAM
 * child of the root whose stored value is not a finite number inside its parameter's range. When
 * asked, it also records each value it replaced.
 */
#include "StateRestore.h"

#include "StateBlock.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
    const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    // The number a stored value stands for, if it is one. The framework would
    // read any text as a number ("loud" as 0, the loudest output gain), so
    // text counts only when the whole of it is a number.
    std::optional<double> numberIn (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (double) value;

        if (value.isString())
        {
            const auto text = value.toString().trim();

            if (text.isEmpty())
                return {};

            const auto* start = text.toRawUTF8();
            char* end = nullptr;
            // strtod must consume the whole trimmed text. "12dB" stops at the d and is rejected,
            // while " 3.5 " passes as 3.5; "inf" and "nan" pass here and are then caught by the
            // caller as not finite.
            const auto number = std::strtod (start, &end);

            if (end != nullptr && *end == 0)
                return number;
        }

        return {};
    }
}

namespace StateRestore
{
    juce::ValueTree readUsableState (const void* data, size_t numBytes,
                                     juce::AudioProcessorValueTreeState& parameters,
                                     ReplacedValues* replaced)
    {
        // A damaged block is ignored as a whole rather than half-applied.
        if (data == nullptr || ! isWellFormedStateBlock (data, numBytes))
            return {};

        // If the parse still gives an invalid tree, it is returned untouched.
        auto tree = juce::ValueTree::readFromData (data, numBytes);

        if (tree.isValid())
            makeParameterValuesUsable (tree, parameters, replaced);

        return tree;
    }

    void makeParameterValuesUsable (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters,
                                    ReplacedValues* replaced)
    {
        // Only direct children of the root are looked at. A child without a value, or whose id
        // names no parameter, is left alone.
        for (auto child : state)
        {
            if (! child.hasType (paramType) || ! child.hasProperty (valueProperty))
                continue;

            auto* parameter = parameters.getParameter (child[idProperty].toString());

            if (parameter == nullptr)
                continue;

            const auto& range = parameter->getNormalisableRange();
            const auto number = numberIn (child[valueProperty]);
            double usable = 0.0;
            const char* reason = nullptr;

            if (! number.has_value())
            {
                // The default is normalised, so it is mapped back into the range. For a range of 0
                // to 10, a stored "-inf" gets the default and a stored 12 becomes 10, above the
                // range.
                usable = (double) range.convertFrom0to1 (parameter->getDefaultValue());
                reason = "not a number";
            }
            else if (! std::isfinite (*number))
            {
                usable = (double) range.convertFrom0to1 (parameter->getDefaultValue());
                reason = "not finite";
            }
            else if (*number < (double) range.start)
            {
                usable = (double) range.start;
                reason = "below the range";
            }
            else if (*number > (double) range.end)
            {
                usable = (double) range.end;
                reason = "above the range";
            }
            else
            {
                // A usable value is neither rewritten nor reported, so it keeps the type it was
                // stored with.
                continue;
            }

            if (replaced != nullptr)
                replaced->push_back ({ parameter->paramID, child[valueProperty].toString(), reason, usable });

            child.setProperty (valueProperty, usable, nullptr);
        }
    }
}
