/*
 * Pulls word/document.xml out of a DOCX package, collects the {{...}} markers in its text and
 * compares a mapping with them. In read_docx_markers, document_part unzips the part within limits,
 * pugixml parses it, and a walk over the tree scans each w:t while tracking the enclosing table
 * row. Where asked, layout_problem then judges the positions. Repeated markers are dropped only
 * after that, and the first of each stays in document order. A refused file comes back as a
 * DocxError with a message in Portuguese. mapping_mismatch is a separate step over the resulting
 * markers.
 */
#include "modelling/document_templates/docx.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <pugixml.hpp>

namespace modelling::document_templates {
namespace {

constexpr std::string_view k_not_docx = "O arquivo enviado não é um DOCX válido.";
constexpr std::string_view k_package_unreadable = "O pacote DOCX não pode ser lido.";
constexpr std::string_view k_part_invalid =
    "A parte word/document.xml excede o tamanho permitido ou está inválida.";
// The message spells the limit out, so it has to change together with k_max_document_part.
constexpr std::string_view k_part_inflated =
    "A parte word/document.xml excede 16 MB descompactada.";
constexpr std::string_view k_unsupported_method =
    "O arquivo DOCX usa uma compactação não suportada.";
constexpr std::string_view k_no_document = "O DOCX não contém a parte word/document.xml.";
constexpr std::string_view k_doctype = "A parte word/document.xml não pode declarar um DOCTYPE.";
constexpr std::string_view k_bad_xml = "A parte word/document.xml não é um XML válido.";

// Just these six ASCII blanks are trimmed; a no-break space, for instance, stays part of a marker.
constexpr std::string_view k_blanks = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(k_blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // find_last_not_of cannot fail here, as a non-blank character was found above. For " ab "
    // first is 1 and last is 2, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(k_blanks) - first + 1);
}

// The search resumes after the inserted text, so a replacement that contains the search text does
// not loop for ever. The search text must not be empty, as that would match at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// The five escapes, ampersand last, so "&amp;lt;" stays "&lt;".
std::string unescape(std::string_view text) {
    std::string out{text};
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&apos;", "'");
    replace_all(out, "&amp;", "&");
    return out;
}

// Sorts the inside of a marker into its kind: "row:items" is a row with key "items", "items.price"
// a cell with column "price", and "total" a value. The prefix is tested before the dot, so
// "row:a.b" is a row with key "a.b". Only the first dot splits, so "a.b.c" has column "b.c". When
// a needed part is empty there is no marker, and the text is passed over without an error.
std::optional<DocxMarker> marker_of(std::string_view inner) {
    const std::string_view raw = trim(inner);
    if (raw.empty()) {
        return std::nullopt;
    }
    constexpr std::string_view row_prefix = "row:";
    if (raw.starts_with(row_prefix)) {
        const std::string_view key = trim(raw.substr(row_prefix.size()));
        if (key.empty()) {
            return std::nullopt;
        }
        // raw keeps the spacing inside the marker while the key is trimmed, so "row:a" and "row:
        // a" are two raws with one key.
        return DocxMarker{std::string{raw}, MarkerKind::row, std::string{key}, {}};
    }
    const std::size_t dot = raw.find('.');
    if (dot != std::string_view::npos) {
        const std::string_view key = trim(raw.substr(0, dot));
        const std::string_view column = trim(raw.substr(dot + 1));
        if (key.empty() || column.empty()) {
            return std::nullopt;
        }
        return DocxMarker{std::string{raw}, MarkerKind::cell, std::string{key},
                          std::string{column}};
    }
    return DocxMarker{std::string{raw}, MarkerKind::value, std::string{raw}, {}};
}

// Every `{{…}}` of one unescaped text whose inside holds no brace, left to right.
template <typename Found>
void scan_text(std::string_view text, Found&& found) {
    std::size_t from = 0;
    while ((from = text.find("{{", from)) != std::string_view::npos) {
        std::size_t end = from + 2;
        // Stops at the first brace of either kind or at the end of the text.
        while (end < text.size() && text[end] != '{' && text[end] != '}') {
            ++end;
        }
        // end may equal the size of the text; substr then gives an empty view, so an unclosed
        // marker just does not match.
        if (text.substr(end, 2) == "}}") {
            // For "{{ab}}" from is 0 and end is 4, so the inside starts at 2 and is 4 - 0 - 2 = 2
            // characters long.
            if (std::optional<DocxMarker> marker =
                    marker_of(text.substr(from + 2, end - from - 2))) {
                found(std::move(*marker));
            }
            from = end + 2;
        } else {
            // Moves on by one character only, so a marker may begin inside the failed try: in
            // "{{{a}}" the try at 0 stops at the third brace, and the one at 1 finds "a".
            ++from;
        }
    }
}

// Keeps the first marker of each raw text in order of arrival: the set recognises repeats and the
// vector holds the order.
class MarkerList {
  public:
    void add(DocxMarker marker) {
        // insert copies raw into the set, so the marker is still whole when it is moved on the
        // next line.
        if (m_raws.insert(marker.raw).second) {
            m_markers.push_back(std::move(marker));
        }
    }
    // Moves the markers out but leaves m_raws filled, so this should be the last call on a list.
    std::vector<DocxMarker> take() { return std::move(m_markers); }

  private:
    std::set<std::string, std::less<>> m_raws;
    std::vector<DocxMarker> m_markers;
};

// Discarding frees the archive without writing anything back, which fits one that is only read.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// word/document.xml of the package, inflated up to the limit and no further, whatever its
// headers declare.
std::variant<std::string, DocxError> document_part(std::string_view bytes) {
    if (bytes.empty()) {  // libzip takes no bytes for an empty archive
        return DocxError{std::string{k_not_docx}};
    }
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from the caller's bytes, so
    // these must stay alive until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return DocxError{std::string{k_not_docx}};
    }
    // ZIP_CHECKCONS makes the opening fail for a package whose headers contradict each other. An
    // opened archive owns the source and frees it; after a failure the source is still ours, hence
    // the zip_source_free below.
    std::unique_ptr<zip_t, ZipCloser> archive{
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)};
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return DocxError{std::string{k_not_docx}};
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > k_max_docx_entries) {
        return DocxError{std::string{k_package_unreadable}};
    }
    // With flags 0 the full name has to match, folder and letter case included.
    const zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", 0);
    if (index < 0) {
        return DocxError{std::string{k_no_document}};
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The valid bits say which fields libzip filled in, so size means something only with
    // ZIP_STAT_SIZE set. An entry that already declares too much is refused before any of it is
    // inflated.
    if (zip_stat_index(archive.get(), entry, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > k_max_document_part) {
        return DocxError{std::string{k_part_invalid}};
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
        return DocxError{std::string{k_unsupported_method}};
    }
    // Declared after the archive and therefore closed before it, as locals are destroyed in
    // reverse order.
    std::unique_ptr<zip_file_t, ZipFileCloser> file{zip_fopen_index(archive.get(), entry, 0)};
    if (!file) {
        return DocxError{std::string{k_part_invalid}};
    }
    std::string part;
    std::array<char, 64 * 1024> chunk{};
    while (true) {
        const zip_int64_t read = zip_fread(file.get(), chunk.data(), chunk.size());
        if (read < 0) {
            return DocxError{std::string{k_part_invalid}};
        }
        if (read == 0) {
            break;
        }
        // Counts the bytes that really came out, and does so before appending, so part never grows
        // beyond the limit. A part of exactly the limit is accepted.
        if (part.size() + static_cast<std::uint64_t>(read) > k_max_document_part) {
            return DocxError{std::string{k_part_inflated}};
        }
        part.append(chunk.data(), static_cast<std::size_t>(read));
    }
    return part;
}

// Says where one marker stands. The marker belongs to another container, which must not grow or
// move while the pointer is used.
struct Occurrence {
    const DocxMarker* marker;
    bool in_table;
    int row;  // the innermost table row, -1 for none
};

std::string spelled(const DocxMarker& marker) {
    return "{{" + marker.raw + "}}";
}

// Gives the message for the first misplaced marker, or nullopt; value markers may stand anywhere.
// It takes two passes because a cell may come before the row marker of its own row, so the row
// keys are gathered first. A row with {{row:items}} then admits {{items.price}} but not
// {{orders.price}}.
std::optional<std::string> layout_problem(const std::vector<Occurrence>& occurrences) {
    std::map<int, std::set<std::string, std::less<>>> row_keys;
    for (const Occurrence& occurrence : occurrences) {
        if (occurrence.marker->kind != MarkerKind::row) {
            continue;
        }
        // Both are tested because a w:tr outside any w:tbl would give a row number without a
        // table.
        if (!occurrence.in_table || occurrence.row < 0) {
            return "O marcador " + spelled(*occurrence.marker) +
                   " deve ficar dentro de uma linha de tabela.";
        }
        row_keys[occurrence.row].insert(occurrence.marker->key);
    }
    for (const Occurrence& occurrence : occurrences) {
        if (occurrence.marker->kind != MarkerKind::cell) {
            continue;
        }
        // The rows of a nested table have numbers of their own, so a row marker in the outer row
        // does not cover cells of the inner one.
        const auto keys = row_keys.find(occurrence.row);
        if (occurrence.row < 0 || keys == row_keys.end() ||
            !keys->second.contains(occurrence.marker->key)) {
            return "O marcador " + spelled(*occurrence.marker) +
                   " deve ficar na linha da tabela que contém {{row:" + occurrence.marker->key +
                   "}}.";
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view marker_kind_name(MarkerKind kind) {
    switch (kind) {
        case MarkerKind::row:
            return "row";
        case MarkerKind::cell:
            return "cell";
        // Leaves the switch for the final return, which also answers for a number outside the
        // enum.
        case MarkerKind::value:
            break;
    }
    return "value";
}

// Scans each text by itself, so a marker has to lie whole within one of them. A raw text met
// again, in the same text or a later one, is not listed twice.
std::vector<DocxMarker> markers_of_texts(const std::vector<std::string>& texts) {
    MarkerList list;
    for (const std::string& text : texts) {
        scan_text(unescape(text), [&](DocxMarker marker) { list.add(std::move(marker)); });
    }
    return list.take();
}

std::variant<std::vector<DocxMarker>, DocxError> read_docx_markers(std::string_view bytes,
                                                                   Layout layout) {
    std::variant<std::string, DocxError> part = document_part(bytes);
    if (auto* error = std::get_if<DocxError>(&part)) {
        return std::move(*error);
    }
    const std::string& xml = std::get<std::string>(part);

    // Escapes are left in the text and undone by unescape, as the page does; no entity of a
    // document type is ever expanded, and a DOCTYPE refuses the file.
    pugi::xml_document document;
    // parse_default skips a DOCTYPE silently, so parse_doctype is added to make it show up as a
    // node for the check below.
    const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_doctype;
    if (!document.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8)) {
        return DocxError{std::string{k_bad_xml}};
    }
    for (const pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_doctype) {
            return DocxError{std::string{k_doctype}};
        }
    }

    // Every marker found, with where it stands: the walk is iterative, as a document may nest
    // deeper than a stack would take.
    std::vector<std::pair<DocxMarker, Occurrence>> found;
    // Works as a stack because tables nest: inside row 0 an inner table may open row 1, and
    // leaving that returns to 0. Numbers from next_row are not reused, so two rows never share
    // one.
    std::vector<int> rows;  // the enclosing table rows, innermost last
    int tables = 0;
    int next_row = 0;
    const auto enter = [&](const pugi::xml_node& node) {
        const std::string_view name = node.name();
        if (name == "w:tbl") {
            ++tables;
        } else if (name == "w:tr") {
            rows.push_back(next_row++);
        } else if (name == "w:t") {
            // The pointer stays null during the walk, since found may reallocate as it grows; the
            // real address is filled in afterwards.
            const Occurrence where{nullptr, tables > 0, rows.empty() ? -1 : rows.back()};
            scan_text(unescape(node.child_value()),
                      [&](DocxMarker marker) { found.emplace_back(std::move(marker), where); });
        }
    };
    // Undoes what enter did. Each element entered must be left exactly once, or tables and rows
    // would be wrong for the rest of the document.
    const auto leave = [&](const pugi::xml_node& node) {
        const std::string_view name = node.name();
        if (name == "w:tbl") {
            --tables;
        } else if (name == "w:tr") {
            rows.pop_back();
        }
    };
    // Goes depth first: down to the first child, else across to the next sibling, else up until an
    // ancestor has a sibling.
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            enter(node);
        }
        // An element with children is left on the way back up; one without is left further down,
        // before the step to its sibling.
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs out of finished elements. From the last cell of a table row it leaves the cell
        // and moves to the w:tr; if another row follows, the loop ends and the code below leaves
        // the w:tr and steps across.
        while (node && !node.next_sibling()) {
            if (node.type() == pugi::node_element) {
                leave(node);
            }
            node = node.parent();
            // The document node is the parent of the top-level nodes, so reaching it means all is
            // visited; the null node ends both loops.
            if (node == document) {
                node = pugi::xml_node{};
            }
        }
        if (node) {
            if (node.type() == pugi::node_element) {
                leave(node);
            }
            node = node.next_sibling();
        }
    }

    // The layout is judged before repeats are dropped, because the same marker may stand well in
    // one place and badly in another.
    if (layout == Layout::checked) {
        std::vector<Occurrence> occurrences;
        occurrences.reserve(found.size());
        // found no longer grows, so the addresses of its markers hold until layout_problem
        // returns. The markers are moved out only after that.
        for (auto& [marker, where] : found) {
            occurrences.push_back(Occurrence{&marker, where.in_table, where.row});
        }
        if (std::optional<std::string> problem = layout_problem(occurrences)) {
            return DocxError{std::move(*problem)};
        }
    }
    MarkerList list;
    for (auto& entry : found) {
        list.add(std::move(entry.first));
    }
    return list.take();
}

// Returns nullopt when the mapping covers exactly what the markers name, else one of two messages.
// Each part is compared in both directions: the loops refuse entries that are unknown, incomplete
// or repeated, and the sizes then show whether something was left out.
std::optional<std::string> mapping_mismatch(const std::vector<DocxMarker>& markers,
                                            const TemplateMapping& mapping) {
    std::set<std::string, std::less<>> values;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> tables;
    for (const DocxMarker& marker : markers) {
        if (marker.kind == MarkerKind::value) {
            values.insert(marker.key);
        } else {
            // operator[] creates the table even for a row marker, so a table without cell markers
            // still has to be mapped, with no columns.
            std::set<std::string, std::less<>>& columns = tables[marker.key];
            if (marker.kind == MarkerKind::cell) {
                columns.insert(marker.column);
            }
        }
    }
    constexpr std::string_view values_message =
        "O mapeamento deve associar exatamente os marcadores de valor do arquivo.";
    constexpr std::string_view tables_message =
        "O mapeamento deve associar exatamente as tabelas e colunas do arquivo.";
    std::set<std::string, std::less<>> mapped_values;
    for (const PlaceholderMapping& placeholder : mapping.placeholders) {
        // insert comes last and reports a key that was mapped before.
        if (placeholder.source.empty() || !values.contains(placeholder.key) ||
            !mapped_values.insert(placeholder.key).second) {
            return std::string{values_message};
        }
    }
    // The mapped keys are known and distinct by now, so equal sizes mean equal sets. With a and b
    // in the file and only a mapped, 1 differs from 2 and the mapping is refused.
    if (mapped_values.size() != values.size()) {
        return std::string{values_message};
    }
    std::set<std::string, std::less<>> mapped_tables;
    for (const TableMapping& table : mapping.tables) {
        const auto wanted = tables.find(table.key);
        if (table.table_field_id.empty() || wanted == tables.end() ||
            !mapped_tables.insert(table.key).second) {
            return std::string{tables_message};
        }
        // A column may come twice when two cell markers differ only in spacing
        // ("{{a.b}}", "{{a. b}}"); both must then name the same column.
        std::map<std::string, std::string, std::less<>> mapped_columns;
        for (const ColumnMapping& column : table.columns) {
            if (column.column_id.empty() || !wanted->second.contains(column.key)) {
                return std::string{tables_message};
            }
            // emplace leaves an existing entry alone, so entry->second is still the first id
            // given: a repeat with the same id passes and one with another id is refused.
            const auto [entry, added] = mapped_columns.emplace(column.key, column.column_id);
            if (!added && entry->second != column.column_id) {
                return std::string{tables_message};
            }
        }
        // The map counts a repeated column once, as the set of wanted columns does, so the sizes
        // can be compared.
        if (mapped_columns.size() != wanted->second.size()) {
            return std::string{tables_message};
        }
    }
    // Catches a table of the file that the mapping does not mention at all.
    if (mapped_tables.size() != tables.size()) {
        return std::string{tables_message};
    }
    return std::nullopt;
}

}  // namespace modelling::document_templates
