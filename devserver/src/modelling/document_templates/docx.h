#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Reading the markers of a DOCX template: `{{KEY}}`, `{{row:KEY}}` and `{{KEY.COLUMN}}` in the
// texts of word/document.xml. Nothing of the package but that one part is ever inflated.
namespace modelling::document_templates {

inline constexpr std::size_t k_max_docx_entries = 512;
inline constexpr std::uint64_t k_max_document_part = 16 * 1024 * 1024;

enum class MarkerKind { value, row, cell };

std::string_view marker_kind_name(MarkerKind kind);

struct DocxMarker {
    std::string raw;  // the text between the braces, trimmed
    MarkerKind kind = MarkerKind::value;
    std::string key;
    std::string column;  // only for a cell

    friend bool operator==(const DocxMarker&, const DocxMarker&) = default;
};

// Why a file is no template; the message is the one the page shows under the file.
struct DocxError {
    std::string message;
};

// Whether the markers must sit where their kind needs them: a row marker inside a table, and a
// cell marker in a table row that holds the row marker of its table.
enum class Layout { checked, unchecked };

// The markers of the document in first-appearance order, one per raw text.
std::variant<std::vector<DocxMarker>, DocxError> read_docx_markers(std::string_view bytes,
                                                                   Layout layout = Layout::checked);

// The markers of texts as they stand in the file (XML escapes undone here), each text searched
// on its own.
std::vector<DocxMarker> markers_of_texts(const std::vector<std::string>& texts);

// A mapping the page sends with a new version.
struct ColumnMapping {
    std::string key;
    std::string column_id;
};
struct TableMapping {
    std::string key;
    std::string table_field_id;
    std::vector<ColumnMapping> columns;
};
struct PlaceholderMapping {
    std::string key;
    std::string source;
    bool required = false;
};
struct TemplateMapping {
    std::vector<PlaceholderMapping> placeholders;
    std::vector<TableMapping> tables;
};

// Why the mapping does not name exactly the markers of the file, or none: one placeholder per
// value key, one table per key of a row or cell marker, and per table one column per cell
// column, each with its id (a column given twice names one id); nothing more.
std::optional<std::string> mapping_mismatch(const std::vector<DocxMarker>& markers,
                                            const TemplateMapping& mapping);

}  // namespace modelling::document_templates
