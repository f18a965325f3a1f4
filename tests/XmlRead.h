// Reading a report back with libxml2, as a host's XML parser would.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace xmlread {

// The parsed document, or null when the text is not well-formed.
using Doc = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;
inline Doc parse(const std::string& text) {
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc);
}

// An attribute's value in UTF-8, "(none)" when the node has no such attribute.
inline std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string s = v ? reinterpret_cast<const char*>(v) : "(none)";
    xmlFree(v);
    return s;
}

}  // namespace xmlread
