/*
 * Checks that a byte block holds exactly one serialised value tree, without building the tree or
 * allocating. A Reader moves one cursor forward through borrowed bytes. readTree reads a non-empty
 * type name, then a property count with a name and a var per property, then a child count, and
 * recurses once per child. readVar checks each var's length prefix against its marker and recurses
 * into arrays. Every read tests the bytes left first, counts are capped by the bytes each item
 * needs, and trees and arrays together nest at most maxDepth deep, so the walk always ends inside
 * the block.
 */
#include "StateBlock.h"

#include <cstdint>
#include <cstring>

namespace
{
// Stream markers of the framework's var serialisation.
enum Marker : std::uint8_t
{
    markerInt = 1, markerBoolTrue = 2, markerBoolFalse = 3, markerDouble = 4,
    markerString = 5, markerInt64 = 6, markerArray = 7, markerBinary = 8, markerUndefined = 9
};

// Bounds recursion on the call stack; readTree and readVar both pass depth + 1 downward, so trees,
// their properties and nested arrays share this one limit.
constexpr int maxDepth = 32;

struct Reader
{
    const std::uint8_t* data;
    size_t size;
    // pos only moves forward and never passes size, because each read checks what is left before
    // it advances; remaining depends on that.
    size_t pos = 0;

    size_t remaining() const { return size - pos; }

    bool readByte (std::uint8_t& b)
    {
        if (pos >= size)
            return false;

        b = data[pos++];
        return true;
    }

    // Compressed ints: a size byte (bit 7 = sign, low bits = byte count 0..4)
    // followed by that many little-endian bytes.
    bool readCompressedInt (std::int64_t& value)
    {
        std::uint8_t sizeByte = 0;

        if (! readByte (sizeByte))
            return false;

        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > remaining())
            return false;

        std::uint32_t n = 0;

        for (size_t i = 0; i < numBytes; ++i)
            n |= (std::uint32_t) data[pos + i] << (8 * i);

        pos += numBytes;
        // The bytes are read as a 32-bit pattern, made signed, then negated when bit 7 of the size
        // byte is set: size byte 0x81 followed by 0x05 gives -5, and a size byte of 0 reads no
        // bytes and gives 0.
        const auto magnitude = (std::int64_t) (std::int32_t) n;
        value = (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
        return true;
    }

    // Rejects a negative count. With 10 bytes left after the count and 3 bytes per item, at most 3
    // items pass, so a loop over the count cannot run far past the block.
    bool readCount (size_t& count, size_t minBytesPerItem)
    {
        std::int64_t n = 0;

        if (! readCompressedInt (n) || n < 0)
            return false;

        // Each item needs some bytes of its own, which caps a damaged count.
        if ((std::uint64_t) n > remaining() / minBytesPerItem)
            return false;

        count = (size_t) n;
        return true;
    }

    // A zero-terminated UTF-8 string; returns its length without the terminator.
    bool readString (size_t& length)
    {
        const auto* start = data + pos;
        // memchr only searches the bytes that are left, so a string without its terminator, or a
        // read at the very end of the block, fails without moving pos.
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));

        if (end == nullptr)
            return false;

        length = (size_t) (end - start);
        pos += length + 1;
        return true;
    }

    bool readVar (int depth)
    {
        std::int64_t numBytes = 0;

        // The prefix counts the marker byte plus the payload, and it must fit in what is left, so
        // end below never passes size.
        if (! readCompressedInt (numBytes) || numBytes < 0 || (std::uint64_t) numBytes > remaining())
            return false;

        if (numBytes == 0)
            return true; // a void var

        const auto end = pos + (size_t) numBytes;
        std::uint8_t marker = 0;
        // Cannot fail here: numBytes is at least 1 and no more than what is left.
        readByte (marker);
        const auto payload = (size_t) numBytes - 1;

        switch (marker)
        {
            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined:  if (payload != 0) return false; break;
            // For example, an int is stored as 0x01 0x05, then marker 1 and four bytes: numBytes
            // is 5 and payload 4, so the read ends exactly at end.
            case markerInt:        if (payload != 4) return false; pos += 4; break;
            case markerInt64:
            case markerDouble:     if (payload != 8) return false; pos += 8; break;
            case markerString:
            // The contents are skipped by length alone.
            case markerBinary:     pos += payload; break;

            case markerArray:
            {
                if (depth >= maxDepth)
                    return false;

                size_t count = 0;

                // Each element needs at least its own length byte. The count is checked against
                // the whole block's remainder, not the array's, so the loop also checks that no
                // element runs past the array's end.
                if (! readCount (count, 1))
                    return false;

                for (size_t i = 0; i < count; ++i)
                    if (! readVar (depth + 1) || pos > end)
                        return false;

                break;
            }

            default: return false;
        }

        // The declared length must match exactly what the marker used; an array whose elements
        // stop short of end fails here.
        return pos == end;
    }

    bool readTree (int depth)
    {
        if (depth >= maxDepth)
            return false;

        size_t typeLength = 0;

        if (! readString (typeLength) || typeLength == 0)
            return false;

        size_t numProperties = 0;

        // 2 and 3 are lower bounds on the bytes a property (its name and terminator) and a child
        // tree take.
        if (! readCount (numProperties, 2))
            return false;

        for (size_t i = 0; i < numProperties; ++i)
        {
            size_t nameLength = 0;

            if (! readString (nameLength) || nameLength == 0 || ! readVar (depth + 1))
                return false;
        }

        size_t numChildren = 0;

        if (! readCount (numChildren, 3))
            return false;

        for (size_t i = 0; i < numChildren; ++i)
            if (! readTree (depth + 1))
                return false;

        return true;
    }
};
} // namespace

bool isWellFormedStateBlock (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    Reader reader { static_cast<const std::uint8_t*> (data), numBytes };
    // Any bytes left after the root tree make the block fail.
    return reader.readTree (0) && reader.remaining() == 0;
}
