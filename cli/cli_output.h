// What torv-cli prints: the status facts, the tree and the two lists of a
// Document, as aligned text (marks as colours or tags) or as JSON.
#pragma once

#include <string>

#include "cli/output_writer.h"
#include "dispatch/navigation.h"
#include "document/document.h"

namespace torv::cli {

enum class MarkStyle { Tags, AnsiColours };

std::string FormatStatus(const Document& doc);
std::string FormatTree(const Document& doc);
// One list as aligned text: a line of titles, then a line per visible row.
void WriteList(const Document& doc, ListId list, MarkStyle style, OutputWriter& out);
std::string FormatList(const Document& doc, ListId list, MarkStyle style);
// One list as a JSON object: {"columns": [...], "rows": [...]}.
void WriteJsonList(const Document& doc, ListId list, OutputWriter& out);
std::string FormatJsonList(const Document& doc, ListId list);
// A text as a JSON string literal.
std::string JsonText(std::u16string_view text);
// The six status-bar facts as one JSON object {"file": ..., "imageBase": ...}.
void WriteJsonStatus(const Document& doc, OutputWriter& out);
// Everything above as one JSON object; lists only when `withLists`.
void WriteJson(const Document& doc, bool withLists, OutputWriter& out);
std::string FormatJson(const Document& doc, bool withLists);
// "grey", "red", "orange" or the colour in hexadecimal.
std::string MarkName(Colour colour);
// The file-information report as {"report": TEXT}.
std::string FormatReportJson(std::u16string_view report);

}  // namespace torv::cli
