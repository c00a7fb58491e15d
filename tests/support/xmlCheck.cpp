/*
 * Parses a document with libxml2 while a handler gathers the reported errors into one string.
 */
#include "support/xmlCheck.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace testing_support {
namespace {

void collect(void* sink, xmlErrorPtr error) {
    // Warnings are dropped; recoverable errors count as faults too.
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    auto& faults = *static_cast<std::string*>(sink);
    faults += "line " + std::to_string(error->line) + ": " + (error->message != nullptr ? error->message : "?");
    if (faults.back() != '\n') faults += '\n';
}

}  // namespace

std::string xmlFaults(const std::string& document) {
    std::string faults;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    xmlSetStructuredErrorFunc(&faults, collect);
    xmlDocPtr parsed = xmlCtxtReadMemory(context, document.data(), static_cast<int>(document.size()), "document.xml",
                                         nullptr, XML_PARSE_NONET);
    // The handler outlives this call unless reset, and would keep pointing at the local `faults`.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // Ensures that a failed parse never looks like success.
    if (parsed == nullptr && faults.empty()) faults = "not well-formed\n";
    xmlFreeDoc(parsed);
    xmlFreeParserCtxt(context);
    return faults;
}

}  // namespace testing_support
