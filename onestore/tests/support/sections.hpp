#pragma once

// Fixture store files as document models, for the tests that read every real section.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::testing {

// The document model of a store file's bytes: store, revision index, document.
[[nodiscard]] std::expected<document::Document, store::Error> document_of(
    std::vector<std::uint8_t> bytes);

struct SectionDocument {
    std::filesystem::path path;
    std::expected<document::Document, store::Error> document;
};

// Every .one file of `store_files` as a document; one that does not parse fails the test that
// asks (with the two known refusals left out, every real section parses).
std::vector<SectionDocument> section_documents();
// The same of the .one files among `files`.
std::vector<SectionDocument> section_documents(const std::vector<std::filesystem::path>& files);

struct RealPage {
    // "<section file> page <n>"
    std::string name;
    page::Page page;
};

// Every page of every section that reads, with its active revision, in page-list order.
std::vector<RealPage> real_pages();
// The same of the sections among `files`.
std::vector<RealPage> real_pages(const std::vector<std::filesystem::path>& files);

}  // namespace onestore::testing
