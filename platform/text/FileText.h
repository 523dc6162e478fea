// What every reader of the show's text data files (config.txt, camera keys, effect sources,
// ASCII scene files) shares. An editor may save such a file with a UTF-8 byte-order mark: it is
// no part of the text, and a reader that kept it would refuse the first value for a reason the
// user cannot see. A value from a file that a message quotes is cut to a bounded length, so one
// huge token cannot push the file name and the reason out of a log entry of fixed size.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace platform
{
// Bytes of a UTF-8 byte-order mark (EF BB BF) at the start of data: 3, else 0.
size_t ByteOrderMarkLength(const char* data, size_t size);

// Moves in past a byte-order mark at its read position; anything else is left to be read. A
// stream that cannot tell its position (not a file or string) is left as it is.
void SkipByteOrderMark(std::istream& in);

// The longest part of a value a message shows, in bytes.
constexpr size_t kShownValueBytes = 80;

// value as written when it is at most kShownValueBytes long; else its first bytes (cut at a
// UTF-8 character boundary), "..." and its full length: 12345... (5242880 bytes).
std::string ShownValue(const std::string& value);

// ShownValue in double quotes: "abc", or "12345..." (5242880 bytes) for a long value.
std::string QuotedValue(const std::string& value);
} // namespace platform
