#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::core {

// Whether a text goes into a JSON string literal as it is: no quote,
// backslash, control character or byte outside ASCII.
bool isPlainJsonText(std::string_view text);
// The JSON string literal of any text, as the core's JSON writer gives it.
std::string jsonStringLiteral(std::string_view text);

// Appends text as a JSON string literal, byte for byte what the core's JSON
// writer gives: invalid UTF-8 becomes U+FFFD, control characters are escaped.
// Used where an answer is written as text instead of as a value tree.
template <class Text>
void appendJsonString(Text& out, std::string_view text) {
    // Nearly every name is plain ASCII: copied as is.
    if (!isPlainJsonText(text)) {
        const std::string literal = jsonStringLiteral(text);
        out.append(literal.data(), literal.size());
        return;
    }
    out.push_back('"');
    out.append(text.data(), text.size());
    out.push_back('"');
}

// Replaces spans of a text in place: spans[i] (members `at` and `length`, in
// order, apart) by values[i] where that is not empty. The text between the
// spans moves once and the text keeps its buffer, so a kept answer of
// megabytes stays in memory that is warm. Every span is moved to where it
// lies afterwards.
template <class Text, class Span>
void replaceSpans(Text& text, std::vector<Span>& spans, const std::vector<std::string>& values) {
    // The pieces between replaced spans; each moves by what the replaced
    // spans before it grew or shrank.
    struct Piece {
        std::size_t begin, end;
        std::ptrdiff_t shift;
    };
    std::vector<Piece> pieces;
    std::ptrdiff_t grown = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (values[i].empty()) continue;
        pieces.push_back({from, spans[i].at, grown});
        from = spans[i].at + spans[i].length;
        grown += std::ptrdiff_t(values[i].size()) - std::ptrdiff_t(spans[i].length);
    }
    if (pieces.empty()) return;
    const std::size_t oldSize = text.size();
    pieces.push_back({from, oldSize, grown});
    if (grown > 0) text.resize(oldSize + std::size_t(grown));
    char* data = text.data();
    auto move = [&](const Piece& piece) {
        std::memmove(data + std::ptrdiff_t(piece.begin) + piece.shift, data + piece.begin, piece.end - piece.begin);
    };
    // A piece moving left only lands where pieces before it were, and one
    // moving right where pieces after it were: the first kind goes from the
    // front, the second from the back, and nothing is overwritten unread.
    for (const Piece& piece : pieces)
        if (piece.shift < 0) move(piece);
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
        if (piece->shift > 0) move(*piece);
    std::ptrdiff_t shift = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        spans[i].at = std::size_t(std::ptrdiff_t(spans[i].at) + shift);
        if (values[i].empty()) continue;
        std::memcpy(data + spans[i].at, values[i].data(), values[i].size());
        shift += std::ptrdiff_t(values[i].size()) - std::ptrdiff_t(spans[i].length);
        spans[i].length = values[i].size();
    }
    if (grown < 0) text.resize(oldSize - std::size_t(-grown));
}

}  // namespace tessarin::core
