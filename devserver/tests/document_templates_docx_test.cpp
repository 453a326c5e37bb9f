/*
 * Tests the reader that finds markers in a DOCX and the check that a mapping names them. The
 * reader's tests join paragraph, row and table fragments into packages, pass the bytes to
 * read_docx_markers through markers_of or refusal_of, and compare the markers as JSON or the exact
 * refusal message. Size and entry count are tried on both sides of their limits. The mapping test
 * needs no package, since it takes its markers straight from strings.
 */
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "document_templates_zip.h"
#include "modelling/document_templates/docx.h"

namespace {

using modelling::document_templates::DocxError;
using modelling::document_templates::DocxMarker;
using modelling::document_templates::Layout;
using modelling::document_templates::MarkerKind;
using modelling::document_templates::read_docx_markers;
using nlohmann::json;
using namespace document_templates_zip;

// A refusal is a non-fatal failure and gives an empty list, so the calling test goes on and its
// own comparison is reported as well.
std::vector<DocxMarker> markers_of(const std::string& bytes, Layout layout = Layout::checked) {
    auto read = read_docx_markers(bytes, layout);
    if (const auto* error = std::get_if<DocxError>(&read)) {
        ADD_FAILURE() << "refused: " << error->message;
        return {};
    }
    return std::get<std::vector<DocxMarker>>(std::move(read));
}

// The text returned for an accepted package equals none of the expected messages, so a package
// that gets through fails the comparison instead of throwing.
std::string refusal_of(const std::string& bytes) {
    auto read = read_docx_markers(bytes);
    if (const auto* error = std::get_if<DocxError>(&read)) {
        return error->message;
    }
    return "(accepted)";
}

// Only cell markers get a column. The JSON comparisons are exact, so an empty column on a value or
// row marker would make them fail.
json marker_json(const DocxMarker& marker) {
    json out{{"raw", marker.raw},
             {"kind", std::string{modelling::document_templates::marker_kind_name(marker.kind)}},
             {"key", marker.key}};
    if (marker.kind == MarkerKind::cell) {
        out["column"] = marker.column;
    }
    return out;
}

json markers_json(const std::vector<DocxMarker>& markers) {
    json out = json::array();
    for (const DocxMarker& marker : markers) {
        out.push_back(marker_json(marker));
    }
    return out;
}

TEST(DocxMarkers, ConformanceTable) {
    std::ifstream file(std::string{VARNEL_CONFORMANCE_DIR} + "/docx/markers.json");
    ASSERT_TRUE(file.good());
    const json cases = json::parse(file);
    // An empty table would let the loop pass without testing anything.
    ASSERT_FALSE(cases.empty());
    for (const json& item : cases) {
        SCOPED_TRACE(item.at("name").get<std::string>());
        const std::vector<std::string> runs = item.at("runs").get<std::vector<std::string>>();
        std::string body;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // Runs at odd positions get the xml:space attribute, so a case with two or more runs
            // covers both forms of the text element.
            body += paragraph(runs[i], i % 2 == 1);
        }
        // The layout stays unchecked because these paragraphs stand outside any table, where the
        // checked layout refuses row and cell markers. The second expectation sends the same runs
        // through markers_of_texts, so both ways of reading have to agree.
        EXPECT_EQ(markers_json(markers_of(docx_of(body), Layout::unchecked)), item.at("markers"));
        EXPECT_EQ(markers_json(modelling::document_templates::markers_of_texts(runs)),
                  item.at("markers"));
    }
}

TEST(DocxMarkers, TableLayoutAccepted) {
    // A row marker and its cells in one row of a table nested in a cell of another, a value in a
    // paragraph, and a second table whose row holds its own marker.
    const std::string inner =
        table(row(paragraph("{{row:itens}}") + paragraph("{{itens.valor}} {{ itens.qtd }}")));
    const std::string body = paragraph("{{cliente}}") + table(row(paragraph("x") + inner)) +
                             table(row(paragraph("{{row:b}}{{b.c}}")));
    // The checked layout applies here by default. The expected list follows document order,
    // entering the nested table before the second one, and raw has lost the spaces inside the
    // braces.
    const std::vector<DocxMarker> markers = markers_of(docx_of(body));
    EXPECT_EQ(markers_json(markers), json::parse(R"([
        {"raw":"cliente","kind":"value","key":"cliente"},
        {"raw":"row:itens","kind":"row","key":"itens"},
        {"raw":"itens.valor","kind":"cell","key":"itens","column":"valor"},
        {"raw":"itens.qtd","kind":"cell","key":"itens","column":"qtd"},
        {"raw":"row:b","kind":"row","key":"b"},
        {"raw":"b.c","kind":"cell","key":"b","column":"c"}])"));
}

TEST(DocxMarkers, DeepNestingIsWalkedWithoutRecursion) {
    // Far deeper than a recursive walk's stack would take; the marker sits at the bottom.
    constexpr int depth = 300000;
    // Each level adds 15 bytes of tags, so the body is about 4.5 MB, below the 16 MB limit on the
    // part.
    std::string body;
    for (int i = 0; i < depth; ++i) {
        body += "<w:sdt>";
    }
    body += paragraph("{{fundo}}");
    for (int i = 0; i < depth; ++i) {
        body += "</w:sdt>";
    }
    EXPECT_EQ(markers_json(markers_of(docx_of(body))),
              json::parse(R"([{"raw":"fundo","kind":"value","key":"fundo"}])"));
}

TEST(DocxMarkers, DocumentPartStoredWithoutCompression) {
    const std::string bytes = docx_of(paragraph("Olá {{ nome }}"), true);
    // The text is in the package as it is, so the part was not deflated.
    ASSERT_NE(bytes.find("Olá {{ nome }}"), std::string::npos);
    EXPECT_EQ(markers_json(markers_of(bytes)),
              json::parse(R"([{"raw":"nome","kind":"value","key":"nome"}])"));
}

TEST(DocxMarkers, LargePackageWithinLimits) {
    // 20 MiB of incompressible media beside a small document part, and 512 entries in all.
    std::string media(20 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char& byte : media) {
        byte = static_cast<char>(random());
    }
    std::vector<Entry> entries{{"word/document.xml", document_xml(paragraph("{{a}}"))},
                               {"word/media/image1.bin", media, true}};
    // Two entries exist already, so the loop adds 510. The Refusals test builds 513 and expects an
    // error, which puts the two tests on either side of the entry limit.
    for (int i = 0; entries.size() < 512; ++i) {
        entries.push_back({"word/extra" + std::to_string(i) + ".xml", "<x/>"});
    }
    const std::string bytes = zip_of(entries);
    // The media was not squeezed, so the package as a whole is larger than the 16 MB allowed to
    // the document part and still has to be read.
    ASSERT_GT(bytes.size(), 20U * 1024 * 1024);
    EXPECT_EQ(markers_json(markers_of(bytes)),
              json::parse(R"([{"raw":"a","kind":"value","key":"a"}])"));
}

// Rewrites the uncompressed size of every header of the package's entries, as a bomb would.
std::string with_declared_size(std::string bytes, std::uint32_t size) {
    // Writes the least significant byte first, as ZIP headers store numbers: 1000 is 0x3E8, so the
    // bytes become E8 03 00 00.
    const auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFFU);
        }
    };
    // Looks for signatures instead of parsing the package. The uncompressed size lies 22 bytes
    // into a local file header and 24 bytes into a central directory header, and both are changed
    // so that they agree. The bound of 46, the fixed length of a central header, keeps the four
    // written bytes inside the string.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0) {
            put(at + 22);
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0) {
            put(at + 24);
        }
    }
    return bytes;
}

TEST(DocxMarkers, Refusals) {
    const std::string not_docx = "O arquivo enviado não é um DOCX válido.";
    const std::string inflated = "A parte word/document.xml excede 16 MB descompactada.";
    const std::string part_invalid =
        "A parte word/document.xml excede o tamanho permitido ou está inválida.";
    const std::string doctype = "A parte word/document.xml não pode declarar um DOCTYPE.";

    std::vector<Entry> many{{"word/document.xml", document_xml(paragraph("{{a}}"))}};
    for (int i = 0; many.size() < 513; ++i) {
        many.push_back({"e" + std::to_string(i), "x"});
    }
    // 17 MiB of one letter deflates to a small package, so it is the inflated size of the part
    // that gets it refused.
    const std::string big_text(17 * 1024 * 1024, 'a');
    const std::string big_part = zip_of({{"word/document.xml", document_xml(paragraph(big_text))}});
    std::string truncated = docx_of(paragraph("{{a}}"));
    // The cut takes away the central directory, which a ZIP keeps at its end.
    truncated.resize(truncated.size() / 2);
    const std::string cell_message_b =
        "O marcador {{b.c}} deve ficar na linha da tabela que contém {{row:b}}.";

    // Each pair holds the package and its exact message, going from bytes that are no ZIP to
    // well-formed documents with a marker out of place. The DOCTYPE case is refused for the
    // declaration itself, before its entity could supply a marker.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", not_docx},
        {"PK\x05\x06 not a package at all", not_docx},
        {truncated, not_docx},
        {zip_of(many), "O pacote DOCX não pode ser lido."},
        {zip_of({{"word/other.xml", "<x/>"}}), "O DOCX não contém a parte word/document.xml."},
        {big_part, part_invalid},
        {docx_of("<w:p>"), "A parte word/document.xml não é um XML válido."},
        {zip_of(
             {{"word/document.xml",
               R"(<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY a "{{x}}">]>)"
               R"(<w:document><w:body><w:p><w:r><w:t>&a;</w:t></w:r></w:p></w:body></w:document>)"}}),
         doctype},
        {docx_of(paragraph("{{row:b}}")),
         "O marcador {{row:b}} deve ficar dentro de uma linha de tabela."},
        {docx_of(table(paragraph("{{row:b}}"))),
         "O marcador {{row:b}} deve ficar dentro de uma linha de tabela."},
        {docx_of(paragraph("{{b.c}}")), cell_message_b},
        {docx_of(table(row(paragraph("{{row:b}}")) + row(paragraph("{{b.c}}")))), cell_message_b},
        {docx_of(table(row(paragraph("{{row:a}}{{b.c}}")))), cell_message_b},
        // The row marker of an outer row does not cover a row of a table nested in it.
        {docx_of(table(row(paragraph("{{row:b}}") + table(row(paragraph("{{b.c}}")))))),
         cell_message_b},
        // A second occurrence out of place refuses the file, even though the first stands well.
        {docx_of(table(row(paragraph("{{row:b}}{{b.c}}"))) + paragraph("{{b.c}}")), cell_message_b},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(refusal_of(cases[i].first), cases[i].second);
    }

    // A part that declares a few bytes and inflates past the limit is read up to the limit only.
    const std::string bomb = with_declared_size(big_part, 1000);
    const std::string message = refusal_of(bomb);
    EXPECT_EQ(message, inflated);
}

TEST(DocxMarkers, MappingMustNameExactlyTheMarkers) {
    using modelling::document_templates::ColumnMapping;
    using modelling::document_templates::mapping_mismatch;
    using modelling::document_templates::PlaceholderMapping;
    using modelling::document_templates::TableMapping;
    using modelling::document_templates::TemplateMapping;
    // Gives the value cliente, the table itens with columns valor and qtd, and the table vazia,
    // which has a row marker but no cells.
    const std::vector<DocxMarker> markers = modelling::document_templates::markers_of_texts(
        {"{{cliente}} {{row:itens}} {{itens.valor}}", "{{ itens.qtd }} {{row:vazia}}"});
    // Returns a fresh mapping on each call, so a change made for one case does not reach the next.
    const auto good = [] {
        return TemplateMapping{{{"cliente", "campo_cliente", true}},
                               {{"itens", "tabela", {{"valor", "col_valor"}, {"qtd", "col_qtd"}}},
                                {"vazia", "outra", {}}}};
    };
    EXPECT_EQ(mapping_mismatch(markers, good()), std::nullopt);
    // A column named twice is accepted while both entries carry the same id; two different ids for
    // it are a mismatch below.
    TemplateMapping repeated = good();
    repeated.tables[0].columns.push_back({"valor", "col_valor"});
    EXPECT_EQ(mapping_mismatch(markers, repeated), std::nullopt);

    // Each change spoils one thing in a good mapping. The lambdas capture nothing, which lets them
    // convert to plain function pointers. Removing the last table drops vazia, so a table without
    // cells has to be mapped too.
    const std::vector<std::pair<std::string, void (*)(TemplateMapping&)>> broken{
        {"value missing", [](TemplateMapping& m) { m.placeholders.clear(); }},
        {"value unknown",
         [](TemplateMapping& m) {
             m.placeholders.push_back({"outro", "f", false});
         }},
        {"value twice", [](TemplateMapping& m) { m.placeholders.push_back(m.placeholders[0]); }},
        {"value without source", [](TemplateMapping& m) { m.placeholders[0].source.clear(); }},
        {"table missing", [](TemplateMapping& m) { m.tables.pop_back(); }},
        {"table unknown",
         [](TemplateMapping& m) {
             m.tables.push_back({"x", "t", {}});
         }},
        {"table without field", [](TemplateMapping& m) { m.tables[0].table_field_id.clear(); }},
        {"column missing", [](TemplateMapping& m) { m.tables[0].columns.pop_back(); }},
        {"column unknown",
         [](TemplateMapping& m) {
             m.tables[1].columns.push_back({"z", "c"});
         }},
        {"column twice with two ids",
         [](TemplateMapping& m) {
             m.tables[0].columns.push_back({"valor", "outra"});
         }},
        {"column without id", [](TemplateMapping& m) { m.tables[0].columns[1].column_id.clear(); }},
        {"a value key named as a table",
         [](TemplateMapping& m) {
             m.tables.push_back({"cliente", "t", {}});
         }},
    };
    for (const auto& [name, change] : broken) {
        SCOPED_TRACE(name);
        TemplateMapping mapping = good();
        change(mapping);
        // Checks that some mismatch is reported, not which one.
        EXPECT_NE(mapping_mismatch(markers, mapping), std::nullopt);
    }
}

}  // namespace
