// Whether a document is well-formed XML, as a real XML parser (libxml2) reads it.
#pragma once

#include <string>

namespace testing_support {

// The parser's complaints, one per line; empty when the document is well-formed.
std::string xmlFaults(const std::string& document);

}  // namespace testing_support
