// The XTF vocabulary: the element names, XML attribute names and values of the transfer
// format, shared by the writer and the reader. XML attribute names and values are UTF-16
// constants; element names and object-model names are tag ids, looked up once per tag
// registry (the ids are void after the registry is cleared at yox_end).
#pragma once

#include <xercesc/util/XercesDefs.hpp>

namespace yox {
namespace xtf {

// The INTERLIS 2.2 transfer namespace.
inline constexpr const XMLCh *NAMESPACE = u"http://www.interlis.ch/INTERLIS2.2";
inline constexpr const XMLCh *FORMAT_VERSION = u"2.2";
// The INTERLIS 2.3 transfer namespace and version.
inline constexpr const XMLCh *NAMESPACE_23 = u"http://www.interlis.ch/INTERLIS2.3";
inline constexpr const XMLCh *FORMAT_VERSION_23 = u"2.3";

// XML attribute names.
inline constexpr const XMLCh *A_XMLNS = u"xmlns";
inline constexpr const XMLCh *A_VERSION = u"VERSION";
inline constexpr const XMLCh *A_SENDER = u"SENDER";
inline constexpr const XMLCh *A_BID = u"BID";
inline constexpr const XMLCh *A_TOPICS = u"TOPICS";
inline constexpr const XMLCh *A_KIND = u"KIND";
inline constexpr const XMLCh *A_STARTSTATE = u"STARTSTATE";
inline constexpr const XMLCh *A_ENDSTATE = u"ENDSTATE";
inline constexpr const XMLCh *A_CONSISTENCY = u"CONSISTENCY";
inline constexpr const XMLCh *A_TID = u"TID";
inline constexpr const XMLCh *A_OPERATION = u"OPERATION";
inline constexpr const XMLCh *A_REF = u"REF";
inline constexpr const XMLCh *A_EXTREF = u"EXTREF";
inline constexpr const XMLCh *A_ORDER_POS = u"ORDER_POS";
inline constexpr const XMLCh *A_NAME = u"NAME";
inline constexpr const XMLCh *A_URI = u"URI";
inline constexpr const XMLCh *A_OID = u"OID";

// XML attribute values, indexed by their code in the object model.
inline constexpr const XMLCh *OPERATIONS[] = {u"INSERT", u"UPDATE", u"DELETE"};
inline constexpr const XMLCh *CONSISTENCIES[] = {u"COMPLETE", u"INCOMPLETE", u"INCONSISTENT",
                                                 u"ADAPTED"};
inline constexpr const XMLCh *KINDS[] = {u"FULL", u"UPDATE", u"INITIAL"};

// Code of a value in one of the tables above, or -1.
template <int N>
int codeOf(const XMLCh *const (&table)[N], const XMLCh *value);
// The word for a code, or nullptr for code 0 (the default, never written) and unknown
// codes.
template <int N>
const XMLCh *wordOf(const XMLCh *const (&table)[N], int code) {
    return code > 0 && code < N ? table[code] : nullptr;
}

// Tag ids of the element names and of the object-model names of geometry and the
// meta-model.
struct Tags {
    int TRANSFER, HEADERSECTION, ALIAS, COMMENT, DATASECTION;
    int COORD, C1, C2, C3, ARC, A1, A2, R, POLYLINE, LINEATTR, lineattr, sequence, SEGMENTS,
        segment, CLIPPED, SURFACE, MULTISURFACE, surface, BOUNDARY, boundary, polyline;
    int ViewableAttributesAndRoles, TransferDescription, viewable, attributesAndRoles, container,
        name;
};

// The ids in the current registry (registered on first use after each clear).
const Tags &tags();

}  // namespace xtf
}  // namespace yox
