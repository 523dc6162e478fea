#include "platform/text/FileText.h"

namespace platform
{
namespace
{
// The first bytes of a long value, cut where no UTF-8 character is split, and its length.
void Cut(const std::string& value, std::string* head, std::string* length)
{
    size_t end = kShownValueBytes;
    // Continuation bytes are 10xxxxxx: step back to the byte that starts their character.
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    *head = value.substr(0, end) + "...";
    *length = " (" + std::to_string(value.size()) + " bytes)";
}
} // namespace

size_t ByteOrderMarkLength(const char* data, size_t size)
{
    return size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF' ? 3 : 0;
}

void SkipByteOrderMark(std::istream& in)
{
    const std::istream::pos_type start = in.tellg();
    if (start == std::istream::pos_type(-1))
        return;
    char mark[3] = {};
    if (in.read(mark, sizeof mark) && ByteOrderMarkLength(mark, sizeof mark) != 0)
        return;
    // Not a mark (or a text shorter than one): the text is read from where it started.
    in.clear();
    in.seekg(start);
}

std::string ShownValue(const std::string& value)
{
    if (value.size() <= kShownValueBytes)
        return value;
    std::string head, length;
    Cut(value, &head, &length);
    return head + length;
}

std::string QuotedValue(const std::string& value)
{
    if (value.size() <= kShownValueBytes)
        return "\"" + value + "\"";
    std::string head, length;
    Cut(value, &head, &length);
    return "\"" + head + "\"" + length;
}
} // namespace platform
