/*
 * Builds small WordprocessingML documents as strings and packs them into ZIP bytes. The helpers
 * nest: paragraphs go into a row, rows into a table, and docx_of wraps the result with
 * document_xml and passes it to zip_of, which tests also call directly for other packages. Text is
 * inserted without XML escaping, so callers can pass markup or unbalanced tags on purpose.
 */
#pragma once

// DOCX packages built in memory for the document template tests.

#include <zip.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace document_templates_zip {

struct Entry {
    std::string name;
    std::string bytes;
    bool stored = false;
};

// A ZIP package built in memory by libzip.
inline std::string zip_of(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's reference to the buffer. The extra one taken here keeps the
    // written bytes readable afterwards, until zip_source_free drops it.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open_from_source");
    }
    for (const Entry& entry : entries) {
        // The final 0 leaves ownership with the caller. libzip reads the bytes during zip_close,
        // so entries has to stay alive until then.
        zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            throw std::runtime_error("zip_file_add");
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close");
    }
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

inline std::string document_xml(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
           "<w:body>" +
           body + "</w:body></w:document>";
}

inline std::string paragraph(const std::string& text, bool with_attribute = false) {
    return std::string{"<w:p><w:r>"} +
           (with_attribute ? R"(<w:t xml:space="preserve">)" : "<w:t>") + text +
           "</w:t></w:r></w:p>";
}

inline std::string row(const std::string& cells) {
    return "<w:tr><w:tc>" + cells + "</w:tc></w:tr>";
}

inline std::string table(const std::string& rows) {
    return "<w:tbl>" + rows + "</w:tbl>";
}

// The stored flag applies to the document part alone.
inline std::string docx_of(const std::string& body, bool stored = false) {
    return zip_of(
        {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document_xml(body), stored}});
}

}  // namespace document_templates_zip
