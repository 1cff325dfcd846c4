// Error objects, the error list and the listener.
//
// Library code reports through the functions here, never through the public yox_issue*
// functions: those are thin wrappers for callers. A report never throws; one that cannot
// be made (memory ran out) is counted as lost (see memory.h).
#pragma once

#include "yox.h"

#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class XMLException;
class SAXException;
class SAXParseException;
XERCES_CPP_NAMESPACE_END

namespace yox {

// An Error with the message.
void issueError(const char *message) noexcept;
void issueError(const std::string &message) noexcept;
// A SemanticError: basketOid and objectOid may be nullptr (the attribute is then absent).
void issueSemanticError(const char *message, const char *basketOid, const char *objectOid) noexcept;
void issueSemanticError(const std::string &message, const char *basketOid,
                        const char *objectOid) noexcept;
// A problem found by checking data against its model: a SemanticError with message, bid
// and oid, and besides them, where given, "problem" (the message without the object's
// name in front), "file", "line", "col", "class" and "attribute".
struct ValidationProblem {
    const char *message = nullptr;
    const char *problem = nullptr;
    const char *basketOid = nullptr;
    const char *objectOid = nullptr;
    const char *file = nullptr;
    const char *className = nullptr;
    const char *attribute = nullptr;
    int line = 0, col = 0;
};
void issueValidationError(const ValidationProblem &p) noexcept;
// An XmlParseError; kind is one of YOX_PARSEERR_*.
void issueParseError(const char *message, int kind, int line, int col) noexcept;
void issueParseError(const std::string &message, int kind, int line, int col) noexcept;
// The XML library's message of e as an Error, or, for a SAXParseException, as an
// XmlParseError of kind YOX_PARSEERR_XML at the place it gives.
void issueXmlException(const xercesc::XMLException &e) noexcept;
void issueXmlException(const xercesc::SAXException &e) noexcept;
void issueXmlException(const xercesc::SAXParseException &e) noexcept;
// Hands an error object made by a caller to the list and the listener.
void issueErrorObject(yox_object error) noexcept;

// The UTF-8 rendering of an XML library message ("" for nullptr).
std::string xmlMessage(const XMLCh *message);

// Drops the error list (yox_clearerrors, yox_end).
void dropErrorList() noexcept;
// The number of error objects the list holds.
int errorListSize() noexcept;

}  // namespace yox
