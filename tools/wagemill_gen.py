#!/usr/bin/env python3
"""Wagemill binding generator: C++ classes from a vocabulary's XML Schema.

Run from anywhere; paths are resolved against the current directory:

  python3 tools/wagemill_gen.py                      every schemas/*.xsd into src/wagemill/
  python3 tools/wagemill_gen.py SCHEMA... [--out DIR]

Each schema is written into DIR/<folder>/, <folder> coming from the schema's b:vocabulary
annotation. Without --out, DIR is src/wagemill for the schemas in schemas/ and
<schema's folder>/wagemill for any other schema (the generator's golden test). Files that are
unchanged are not touched; files of an earlier run that carry the generator's banner and are
no longer produced are removed. Hand-written files in the folder are left alone.

For each schema the output is: a class per named complex type (a handle with eleven accessors
per child), the restricted simple types (facets and Validate()), a document class when the
schema declares the root element, the namespace and root-name constants, an umbrella header and
the folder's CMakeLists.txt. The output is deterministic, uses LF line ends and is laid out as
clang-format (the repository's .clang-format) lays it out, so that it passes
`clang-format --dry-run -Werror` without clang-format being run here.

Only what the vocabularies use is understood: named complex types holding one xs:sequence of
local xs:element declarations and any xs:attribute declarations, named simple types holding an
xs:restriction with the facets length, minLength, maxLength, fractionDigits and pattern, and
global elements. Anything else is refused with a message naming the construct.

Python 3 standard library only.
"""

import argparse
import keyword
import os
import re
import sys
import textwrap
import xml.etree.ElementTree as ET

XS = "http://www.w3.org/2001/XMLSchema"
BINDING = "http://www.wagemill.com/binding"
GENERATOR = "tools/wagemill_gen.py"
COLUMNS = 100
UNBOUNDED = 2147483647
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA_TYPES_HEADER = "wagemill/schema_types/schema_types.h"

# Facet operations of a restricted type, in the order of their virtual slots.
LENGTH_FACETS = [("length", "GetLength"), ("minLength", "GetMinLength"),
                 ("maxLength", "GetMaxLength")]
# Validate() checks, in order: facet, comparison that fails, message text after the class name.
LENGTH_CHECKS = [("length", "!=", "value length %d != length %d.\\n"),
                 ("minLength", "<", "value length %d < min length %d.\\n"),
                 ("maxLength", ">", "value length %d > max length %d.\\n")]


class SchemaError(Exception):
    pass


# ------------------------------------------------------------------------------------------
# Reading the schema


class Builtin:
    def __init__(self, cls, native):
        self.cls = cls
        self.native = native


class Child:
    def __init__(self):
        self.name = ""
        self.stem = ""
        self.is_attribute = False
        self.qualified = True
        self.type_text = ""      # the type as the schema writes it
        self.value_class = ""    # C++ class of the accessors' values
        self.default_class = ""  # the class of the type, before any b:child valueClass
        self.is_complex = False
        self.min = 1
        self.max = 1
        self.position = None     # place in the sequence, elements only


class ComplexType:
    def __init__(self, name, doc):
        self.name = name
        self.cls = "C" + name
        self.doc = doc
        self.children = []


class SimpleType:
    def __init__(self, name, doc):
        self.name = name
        self.cls = "C" + name
        self.doc = doc
        self.base_text = ""
        self.base_class = ""     # C++ base class
        self.base_local = None   # name of a restricted base type of the same schema
        self.native = None       # argument type of the constructor from a native value
        self.facets = {}
        self.pattern = None
        self.enumerated = False


class Vocabulary:
    def __init__(self):
        self.name = ""
        self.cpp_ns = ""
        self.folder = ""
        self.root_element = ""
        self.target_ns = ""
        self.schema_rel = ""
        self.doc = ""
        self.builtins = {}
        self.complex_types = []
        self.simple_types = []
        self.root_type = None


def read_schema(path):
    namespaces = {}
    events = ET.iterparse(path, events=("start-ns",))
    for _, (prefix, uri) in events:
        if namespaces.get(prefix, uri) != uri:
            raise SchemaError("%s: prefix '%s' is bound to two namespaces" % (path, prefix))
        namespaces[prefix] = uri
    root = events.root
    if root.tag != q(XS, "schema"):
        raise SchemaError("%s: the document element is not xs:schema" % path)
    return root, namespaces


def q(uri, local):
    return "{%s}%s" % (uri, local)


def where(node):
    name = node.get("name")
    tag = node.tag.split("}")[-1]
    return "xs:%s '%s'" % (tag, name) if name else "xs:%s" % tag


def resolve(qname, namespaces, context):
    prefix, _, local = qname.rpartition(":")
    if prefix not in namespaces:
        raise SchemaError("%s: prefix '%s' of '%s' is not declared" % (context, prefix, qname))
    return namespaces[prefix], local


def documentation(node):
    ann = node.find(q(XS, "annotation"))
    if ann is None:
        return ""
    texts = [" ".join((d.text or "").split()) for d in ann.findall(q(XS, "documentation"))]
    return " ".join(t for t in texts if t)


def appinfo(node, local):
    """The b:<local> annotations of node."""
    ann = node.find(q(XS, "annotation"))
    found = []
    if ann is not None:
        for info in ann.findall(q(XS, "appinfo")):
            found.extend(info.findall(q(BINDING, local)))
    return found


def one_appinfo(node, local):
    found = appinfo(node, local)
    if len(found) > 1:
        raise SchemaError("%s: more than one b:%s" % (where(node), local))
    return found[0] if found else None


def expect_children(node, allowed):
    for child in node:
        if child.tag not in [q(XS, a) for a in allowed]:
            raise SchemaError("%s: %s is not supported here" % (where(node), where(child)))


def identifier(text, context):
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", text) or keyword.iskeyword(text):
        raise SchemaError("%s: '%s' is not usable as a C++ name" % (context, text))
    return text


def occurs(node, attr, default):
    text = node.get(attr)
    if text is None:
        return default
    if text == "unbounded" and attr == "maxOccurs":
        return UNBOUNDED
    if not re.fullmatch(r"[0-9]+", text) or int(text) > UNBOUNDED:
        raise SchemaError("%s: %s='%s' is not supported" % (where(node), attr, text))
    return int(text)


def parse(path):
    root, namespaces = read_schema(path)
    voc = Vocabulary()
    voc.schema_rel = os.path.relpath(os.path.abspath(path), REPO).replace(os.sep, "/")
    voc.target_ns = root.get("targetNamespace", "")
    if not voc.target_ns:
        raise SchemaError("%s: the schema has no targetNamespace" % path)
    voc.doc = documentation(root)
    elements_qualified = root.get("elementFormDefault") == "qualified"
    attributes_qualified = root.get("attributeFormDefault") == "qualified"

    info = one_appinfo(root, "vocabulary")
    if info is None:
        raise SchemaError("%s: b:vocabulary is missing" % path)
    for attr in ("name", "cppNamespace", "folder", "rootElement"):
        if not info.get(attr):
            raise SchemaError("%s: b:vocabulary has no %s" % (path, attr))
    voc.name = info.get("name")
    voc.cpp_ns = identifier(info.get("cppNamespace"), "b:vocabulary")
    voc.folder = info.get("folder")
    if not re.fullmatch(r"[a-z][a-z0-9_]*", voc.folder):
        raise SchemaError("%s: folder '%s' is not lower_snake_case" % (path, voc.folder))
    voc.root_element = info.get("rootElement")
    for b in appinfo(root, "builtin"):
        uri, local = resolve(b.get("type", ""), namespaces, "b:builtin")
        if uri != XS or not b.get("class"):
            raise SchemaError("%s: b:builtin needs an xs: type and a class" % path)
        voc.builtins[local] = Builtin(b.get("class"), b.get("native"))

    expect_children(root, ["annotation", "element", "complexType", "simpleType"])
    complex_nodes = root.findall(q(XS, "complexType"))
    simple_nodes = root.findall(q(XS, "simpleType"))
    complex_names = {n.get("name") for n in complex_nodes}
    simple_names = {n.get("name") for n in simple_nodes}

    def type_of(node, allow_complex):
        text = node.get("type")
        if text is None:
            raise SchemaError("%s: a declaration without a named type is not supported"
                              % where(node))
        uri, local = resolve(text, namespaces, where(node))
        if uri == XS:
            if local not in voc.builtins:
                raise SchemaError("%s: no b:builtin names the class of xs:%s" % (where(node), local))
            return text, voc.builtins[local].cls, False
        if uri != voc.target_ns:
            raise SchemaError("%s: type '%s' is from another namespace" % (where(node), text))
        if local in complex_names and allow_complex:
            return text, "C" + local, True
        if local in simple_names:
            return text, "C" + local, False
        raise SchemaError("%s: type '%s' is not declared" % (where(node), text))

    def child_annotations(node, child):
        ann = one_appinfo(node, "child")
        if ann is not None:
            if ann.get("stem"):
                child.stem = identifier(ann.get("stem"), where(node))
            if ann.get("valueClass"):
                if child.is_complex:
                    raise SchemaError("%s: a complex child keeps its class" % where(node))
                child.value_class = ann.get("valueClass")

    for node in root.findall(q(XS, "element")):
        expect_children(node, ["annotation"])
        name = node.get("name")
        text, cls, is_complex = type_of(node, True)
        if name != voc.root_element:
            raise SchemaError("%s: only the root element '%s' may be global"
                              % (where(node), voc.root_element))
        if not is_complex:
            raise SchemaError("%s: the root element needs a complex type" % where(node))
        voc.root_type = cls

    for node in complex_nodes:
        name = identifier(node.get("name") or "", "xs:complexType")
        ctype = ComplexType(name, documentation(node))
        expect_children(node, ["annotation", "sequence", "attribute"])
        for attr in node.findall(q(XS, "attribute")):
            expect_children(attr, ["annotation"])
            child = Child()
            child.name = identifier(attr.get("name") or "", where(attr))
            child.is_attribute = True
            form = attr.get("form")
            child.qualified = form == "qualified" if form else attributes_qualified
            child.type_text, child.value_class, _ = type_of(attr, False)
            child.default_class = child.value_class
            use = attr.get("use", "optional")
            if use not in ("optional", "required"):
                raise SchemaError("%s: use='%s' is not supported" % (where(attr), use))
            child.min = 1 if use == "required" else 0
            child.max = 1
            child_annotations(attr, child)
            ctype.children.append(child)
        sequences = node.findall(q(XS, "sequence"))
        if len(sequences) > 1:
            raise SchemaError("%s: more than one xs:sequence" % where(node))
        for seq in sequences:
            if seq.get("minOccurs") or seq.get("maxOccurs"):
                raise SchemaError("%s: occurrence bounds on xs:sequence" % where(node))
            expect_children(seq, ["annotation", "element"])
            for position, elem in enumerate(seq.findall(q(XS, "element")), 1):
                expect_children(elem, ["annotation"])
                if elem.get("ref"):
                    raise SchemaError("%s: element references are not supported" % where(node))
                child = Child()
                child.name = identifier(elem.get("name") or "", where(elem))
                form = elem.get("form")
                child.qualified = form == "qualified" if form else elements_qualified
                child.type_text, child.value_class, child.is_complex = type_of(elem, True)
                child.default_class = child.value_class
                child.min = occurs(elem, "minOccurs", 1)
                child.max = occurs(elem, "maxOccurs", 1)
                if child.min > 1 or child.max not in (1, UNBOUNDED):
                    raise SchemaError("%s: bounds other than 0 or 1 .. 1 or unbounded"
                                      % where(elem))
                child.position = position
                child_annotations(elem, child)
                ctype.children.append(child)
        stems = [c.stem or c.name for c in ctype.children]
        if len(set(stems)) != len(stems):
            raise SchemaError("%s: two children share an accessor stem" % where(node))
        voc.complex_types.append(ctype)

    for node in simple_nodes:
        name = identifier(node.get("name") or "", "xs:simpleType")
        stype = SimpleType(name, documentation(node))
        expect_children(node, ["annotation", "restriction"])
        restriction = node.find(q(XS, "restriction"))
        if restriction is None:
            raise SchemaError("%s: only xs:restriction is supported" % where(node))
        stype.base_text = restriction.get("base", "")
        uri, local = resolve(stype.base_text, namespaces, where(node))
        if uri == XS:
            if local not in voc.builtins:
                raise SchemaError("%s: no b:builtin names the class of xs:%s" % (where(node), local))
            stype.base_class = voc.builtins[local].cls
            stype.native = voc.builtins[local].native
        elif uri == voc.target_ns and local in simple_names:
            stype.base_class = "C" + local
            stype.base_local = local
        else:
            raise SchemaError("%s: base '%s' is not a simple type" % (where(node), stype.base_text))
        for facet in restriction:
            kind = facet.tag.split("}")[-1]
            value = facet.get("value", "")
            if facet.tag == q(XS, "annotation"):
                continue
            if kind in ("length", "minLength", "maxLength", "fractionDigits"):
                if not re.fullmatch(r"[0-9]+", value) or kind in stype.facets:
                    raise SchemaError("%s: bad or repeated %s" % (where(node), kind))
                stype.facets[kind] = int(value)
            elif kind == "pattern":
                if stype.pattern is not None:
                    raise SchemaError("%s: more than one pattern" % where(node))
                stype.pattern = value
            elif kind == "enumeration":
                raise SchemaError("%s: enumeration values are not part of the binding; declare a"
                                  " plain restriction with b:enumeration" % where(node))
            else:
                raise SchemaError("%s: facet xs:%s is not supported" % (where(node), kind))
        stype.enumerated = one_appinfo(node, "enumeration") is not None
        voc.simple_types.append(stype)

    by_name = {s.name: s for s in voc.simple_types}
    for stype in voc.simple_types:
        seen = {stype.name}
        base = stype
        while base.base_local:
            base = by_name[base.base_local]
            if base.name in seen:
                raise SchemaError("xs:simpleType '%s': circular restriction" % stype.name)
            seen.add(base.name)
        stype.native = base.native
        if stype.native is None:
            raise SchemaError("xs:simpleType '%s': b:builtin of %s gives no native class"
                              % (stype.name, base.base_text))
        if "fractionDigits" in stype.facets and stype.base_local is None \
                and stype.base_class != "nexloS::CSchemaDecimal":
            raise SchemaError("xs:simpleType '%s': fractionDigits needs a decimal base"
                              % stype.name)
    voc.simple_types = bases_first(voc.simple_types)
    return voc


def bases_first(types):
    """Schema order, except that every type follows its restricted base."""
    done, ordered = set(), []
    by_name = {t.name: t for t in types}

    def visit(t):
        if t.name in done:
            return
        if t.base_local:
            visit(by_name[t.base_local])
        done.add(t.name)
        ordered.append(t)

    for t in types:
        visit(t)
    return ordered


# ------------------------------------------------------------------------------------------
# Layout: the lines clang-format would produce for the few shapes the generator writes


def fits(line):
    return len(line) <= COLUMNS


def pack(indent, head, items, tail):
    """head(items...)tail with the items bin-packed after the bracket, as clang-format does:
    aligned after the bracket, or else on the lines after it, indented by four. A function
    whose name does not leave room for that gets its return type on a line of its own."""
    lines = try_pack(indent, head, items, tail)
    result, _, name = head.partition(" ")
    if lines is None and name and result not in ("static", "return", "while", "virtual"):
        rest = try_pack(indent, name, items, tail)
        if rest is not None and fits(indent + result):
            lines = [indent + result] + rest
    if lines is None:
        raise SchemaError("cannot lay out: %s" % (indent + head + ", ".join(items) + tail).strip())
    return lines


def special_member(indent, head, param, keyword):
    """A declaration ending in '= default' or '= delete': clang-format breaks after the '='."""
    one = "%s%s(%s) = %s;" % (indent, head, param, keyword)
    if fits(one):
        return [one]
    first = "%s%s(%s) =" % (indent, head, param)
    if fits(first):
        return [first, "%s    %s;" % (indent, keyword)]
    return pack(indent, head + "(", [param], ") = %s;" % keyword)


def try_pack(indent, head, items, tail):
    one = indent + head + ", ".join(items) + tail
    if fits(one) or not items:
        return [one] if fits(one) else None
    aligned = " " * (len(indent) + len(head))
    lines = bin_pack(indent + head, aligned, items, tail)
    if all(fits(x) for x in lines):
        return lines
    indented = indent + "    "
    lines = [indent + head] + bin_pack(indented, indented, items, tail)
    if all(fits(x) for x in lines):
        return lines
    return None


def bin_pack(first, rest, items, tail):
    lines, line = [], first
    for i, item in enumerate(items):
        piece = item + ("," if i + 1 < len(items) else tail)
        if i == 0:
            line += piece
        elif fits(line + " " + piece):
            line += " " + piece
        else:
            lines.append(line)
            line = rest + piece
    return lines + [line]


def class_head(cls, base):
    one = "class WAGEMILL_EXPORT %s : public %s {" % (cls, base)
    if fits(one):
        return [one]
    return ["class WAGEMILL_EXPORT %s" % cls, "    : public %s {" % base]


def wrap_comment(text, indent=""):
    width = COLUMNS - len(indent) - 3
    return [indent + "// " + line for line in textwrap.wrap(text, width, break_on_hyphens=False)]


def definition(head, params, body):
    """A function definition: on one line when it fits, else the signature, the body, '}'."""
    signature = pack("", head + "(", params, ")")
    if len(signature) == 1:
        inline = signature[0] + (" { %s }" % " ".join(s.strip() for s in body) if body else " {}")
        if len(body) <= 1 and fits(inline):
            return [inline]
    if not body:
        return pack("", head + "(", params, ") {}")
    return pack("", head + "(", params, ") {") + body + ["}"]


def statement(indent, call, args, tail=");"):
    return pack(indent, call + "(", args, tail)


# ------------------------------------------------------------------------------------------
# Writing C++


def snake(name):
    s = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name)
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", s)
    return s.lower()


def banner(voc, comment="//"):
    return ["%s Generated by %s from %s; do not edit." % (comment, GENERATOR, voc.schema_rel),
            "%s Regenerate with: python3 %s %s" % (comment, GENERATOR, voc.schema_rel)]


def guard(voc, file_name):
    return "WAGEMILL_%s_%s_" % (voc.folder.upper(), re.sub(r"[^A-Za-z0-9]", "_", file_name).upper())


def header_path(voc, file_name):
    return "wagemill/%s/%s" % (voc.folder, file_name)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def includes(paths):
    return ['#include "%s"' % p for p in sorted(set(paths))]


def header_file(voc, file_name, overview, include_lines, body):
    g = guard(voc, file_name)
    lines = banner(voc)
    if overview:
        lines += ["//"] + overview
    lines += ["#ifndef " + g, "#define " + g, ""]
    if include_lines:
        lines += include_lines + [""]
    lines += ["namespace %s {" % voc.cpp_ns, ""] + body + ["}  // namespace %s" % voc.cpp_ns, "",
                                                           "#endif  // " + g]
    return lines


def source_file(voc, own_header, include_blocks, body):
    lines = banner(voc) + ['#include "%s"' % header_path(voc, own_header), ""]
    for block in include_blocks:
        if block:
            lines += block + [""]
    return lines + ["namespace %s {" % voc.cpp_ns, ""] + body + ["", "}  // namespace %s" % voc.cpp_ns]


def bounds(child):
    return "%d..%s" % (child.min, "unbounded" if child.max == UNBOUNDED else child.max)


def row_comment(voc, child):
    if child.is_attribute:
        where_text = "attribute in %s" % ("the vocabulary's namespace" if child.qualified
                                         else "no namespace")
        text = "%s, %s of type %s" % (child.name, where_text, child.type_text)
    else:
        text = "#%d %s, element%s of type %s" % (child.position, child.name,
                                                 "" if child.qualified else " in no namespace",
                                                 child.type_text)
    if child.value_class != child.default_class:
        text += ", read as %s" % child.value_class
    text += ", %s" % bounds(child)
    if child.stem:
        text += "; accessors named %s" % child.stem
    return wrap_comment(text + ".", "  ")


def child_order(ctype):
    """Attributes first, then the elements in sequence order."""
    return [c for c in ctype.children if c.is_attribute] + \
        [c for c in ctype.children if not c.is_attribute]


def complex_header(voc, ctype):
    cls = ctype.cls
    body = []
    if ctype.doc:
        body += wrap_comment(ctype.doc)
    body += class_head(cls, "nexloS::CNode") + [" public:"]
    body += ["  // A handle on the node that creates nodes in the parent's document; a copy, sharing",
             "  // the node; a handle on the document's root element (how a loaded document is",
             "  // wrapped); a new element in the shared fragment, to be attached or saved."]
    body += pack("  ", cls + "(", ["nexloS::CNode& rParentNode", "nexloS::IXMLDOMNodePtr spThisNode"],
                 ");")
    body += pack("  ", cls + "(", ["const %s& rOther" % cls], ");")
    body += pack("  ", cls + "(", ["nexloS::IXMLDOMDocumentPtr spDocument"], ");")
    body += ["  %s();" % cls, "  ~%s() override;" % cls]
    body += pack("  ", "%s& operator=(" % cls, ["const %s& rOther" % cls], ");")
    body += ["  // 0 for every class.",
             "  static EGroupType GetGroupType();"]
    for child in child_order(ctype):
        x = child.stem or child.name
        v = child.value_class
        arg = "%s& rNode" % v if child.is_complex else "%s value" % v
        body += [""] + row_comment(voc, child)
        body += pack("  ", "static int Get%sMinCount(" % x, [], ");")
        body += pack("  ", "static int Get%sMaxCount(" % x, [], ");")
        body += pack("  ", "int Get%sCount(" % x, [], ");")
        body += pack("  ", "bool Has%s(" % x, [], ");")
        body += pack("  ", "void Add%s(" % x, [arg], ");")
        body += pack("  ", "void Insert%sAt(" % x, [arg, "int nIndex"], ");")
        body += pack("  ", "void Replace%sAt(" % x, [arg, "int nIndex"], ");")
        body += pack("  ", "%s Get%sAt(" % (v, x), ["int nIndex"], ");")
        body += pack("  ", "%s Get%s(" % (v, x), [], ");")
        body += pack("  ", "void Remove%sAt(" % x, ["int nIndex"], ");")
        body += pack("  ", "void Remove%s(" % x, [], ");")
    body += ["};", ""]
    paths = ["wagemill/module/export.h", "wagemill/runtime/dom.h", "wagemill/runtime/node.h"]
    for child in ctype.children:
        if child.is_complex:
            paths.append(header_path(voc, snake(child.value_class[1:]) + ".h"))
        elif child.value_class in [s.cls for s in voc.simple_types]:
            paths.append(header_path(voc, "restricted_types.h"))
        else:
            paths.append(SCHEMA_TYPES_HEADER)
    return header_file(voc, snake(ctype.name) + ".h", [], includes(paths), body)


def complex_source(voc, ctype):
    cls = ctype.cls
    q_cls = cls + "::" + cls
    body = constructor(q_cls, ["nexloS::CNode& rParentNode", "nexloS::IXMLDOMNodePtr spThisNode"],
                       "nexloS::CNode(rParentNode, spThisNode)")
    body += constructor(q_cls, ["const %s& rOther" % cls], "nexloS::CNode(rOther)")
    body += constructor(q_cls, ["nexloS::IXMLDOMDocumentPtr spDocument"],
                        "nexloS::CNode(spDocument)")
    body += constructor(q_cls, [], "nexloS::CNode()")
    body += ["%s::~%s() = default;" % (cls, cls)]
    body += definition("%s& %s::operator=" % (cls, cls), ["const %s& rOther" % cls],
                       ["  nexloS::CNode::operator=(rOther);", "  return *this;"])
    body += definition("nexloS::CNode::EGroupType %s::GetGroupType" % cls, [],
                       ["  return Sequence;"])
    uses_namespace = False
    for child in child_order(ctype):
        x = child.stem or child.name
        v = child.value_class
        kind = "Attribute" if child.is_attribute else "Element"
        ns = "kNamespaceURI" if child.qualified else '""'
        uses_namespace = uses_namespace or child.qualified
        n = cpp_string(child.name)
        f = cls + "::"
        body += [""]
        body += definition("int %sGet%sMinCount" % (f, x), [], ["  return %d;" % child.min])
        body += definition("int %sGet%sMaxCount" % (f, x), [], ["  return %d;" % child.max])
        body += definition("int %sGet%sCount" % (f, x), [],
                           statement("  ", "return ChildCount", [kind, ns, n]))
        body += definition("bool %sHas%s" % (f, x), [],
                           statement("  ", "return HasChild", [kind, ns, n]))
        if child.is_complex:
            arg = "%s& rNode" % v
            body += definition("void %sAdd%s" % (f, x), [arg],
                               statement("  ", "AppendChildElement",
                                         [ns, n, "rNode", "nexloS::IXMLDOMNodePtr()"]))
            body += definition("void %sInsert%sAt" % (f, x), [arg, "int nIndex"],
                               statement("  ", "InsertChildElementAt", [ns, n, "nIndex", "rNode"]))
            body += definition("void %sReplace%sAt" % (f, x), [arg, "int nIndex"],
                               statement("  ", "ReplaceChildElementAt", [ns, n, "nIndex", "rNode"]))
            get = statement("  ", "return %s" % v,
                            ["*this", "GetChildAt(%s)" % ", ".join([kind, ns, n, "nIndex"])])
        else:
            arg = "%s value" % v
            text = "nexloS::CString(value)"
            body += definition("void %sAdd%s" % (f, x), [arg],
                               statement("  ", "AppendChild", [kind, ns, n, text]))
            body += definition("void %sInsert%sAt" % (f, x), [arg, "int nIndex"],
                               statement("  ", "InsertChildAt", [kind, ns, n, "nIndex", text]))
            body += definition("void %sReplace%sAt" % (f, x), [arg, "int nIndex"],
                               statement("  ", "ReplaceChildAt", [kind, ns, n, "nIndex", text]))
            get = statement("  ", "return %s" % v,
                            ["GetChildAt(%s)->text()" % ", ".join([kind, ns, n, "nIndex"])])
        body += definition("%s %sGet%sAt" % (v, f, x), ["int nIndex"], get)
        body += definition("%s %sGet%s" % (v, f, x), [], ["  return Get%sAt(0);" % x])
        body += definition("void %sRemove%sAt" % (f, x), ["int nIndex"],
                           statement("  ", "RemoveChildAt", [kind, ns, n, "nIndex"]))
        loop = pack("  ", "while (HasChild(", [kind, ns, n], ")) {")
        body += definition("void %sRemove%s" % (f, x), [],
                           loop + statement("    ", "RemoveChildAt", [kind, ns, n, "0"]) + ["  }"])
    blocks = [includes([header_path(voc, "constants.h")]) if uses_namespace else []]
    return source_file(voc, snake(ctype.name) + ".h", blocks, body)


def constructor(head, params, initializer, body=()):
    """A constructor definition; the initialiser goes on a line of its own when the whole does not
    fit on one."""
    body = list(body)
    sig = pack("", head + "(", params, ")")
    opened = " : %s {" % initializer if body else " : %s {}" % initializer
    closing = ["}"] if body else []
    if len(sig) == 1:
        inline = sig[0] + " : %s { %s }" % (initializer, " ".join(b.strip() for b in body))
        if len(body) == 1 and fits(inline):
            return [inline]
        if fits(sig[0] + opened):
            return [sig[0] + opened] + body + closing
    return sig + ["    :" + opened[2:]] + body + closing


def restricted_header(voc):
    body = []
    for s in voc.simple_types:
        facets = ["%s %d" % (k, s.facets[k]) for k in ("length", "minLength", "maxLength",
                                                       "fractionDigits") if k in s.facets]
        if s.pattern is not None:
            facets.append("pattern %s" % s.pattern)
        row = "%s: a restriction of %s" % (s.name, s.base_text)
        if facets:
            row += " with " + ", ".join(facets)
        if s.enumerated:
            row += ", an enumeration whose values are not part of the library"
        row += "."
        if s.doc and not s.enumerated:
            row += " " + s.doc
        body += wrap_comment(row)
        body += class_head(s.cls, s.base_class) + [" public:"]
        body += special_member("  ", s.cls, "const %s& rOther" % s.cls, "default")
        body += pack("  ", s.cls + "(", ["const nexloS::CString& text"], ");")
        body += pack("  ", s.cls + "(", ["%s value" % s.native], ");")
        if s.native == "bool":
            body += wrap_comment("A string literal would convert to bool; write %s(nexloS::CString("
                                 "...))." % s.cls, "  ")
            body += special_member("  ", s.cls, "const char* text", "delete")
        body += special_member("  ", "%s& operator=" % s.cls, "const %s& rOther" % s.cls, "default")
        body += [""]
        for facet, op in LENGTH_FACETS + [("fractionDigits", "GetFractionDigits")]:
            if facet in s.facets:
                body += ["  virtual int %s();" % op]
        if s.pattern is not None:
            body += ["  nexloS::CString GetPattern();"]
        if s.enumerated:
            body += ["  // The empty text.", "  nexloS::CString GetEnumerationValues();"]
        checks = [LENGTH_FACETS[i][1] for i in range(3) if LENGTH_FACETS[i][0] in s.facets]
        if checks:
            body += wrap_comment("Throws nexloS::CXmlException (code 0) when the length of the"
                                 " text breaks %s; patterns and enumerations are not checked."
                                 % " or ".join(c + "()" for c in checks), "  ")
        else:
            body += ["  // Does nothing: the type has no length facets."]
        body += ["  void Validate();", "};", ""]
    overview = wrap_comment(
        "The restricted simple types of %s. Each keeps the value of its base class and adds its"
        " facets as operations that return constants. Validate() checks the length facets only"
        " and throws nexloS::CXmlException with a message that ends in a line feed; no accessor"
        " calls it, so a value that breaks its facets is written and read back unchanged."
        % voc.name)
    paths = ["wagemill/module/export.h", "wagemill/platform/cstring.h", SCHEMA_TYPES_HEADER]
    return header_file(voc, "restricted_types.h", overview, includes(paths), body)


def restricted_source(voc):
    body = []
    checking = any(k in s.facets for s in voc.simple_types for k, _ in LENGTH_FACETS)
    if checking:
        body += ["namespace {", "",
                 "// The message as the C library's formatted print writes it, the length first.",
                 "[[noreturn]] void ThrowValidationError(const char* szFormat, int nLength,"
                 " int nFacet) {",
                 "  char szMessage[256];",
                 "  std::snprintf(szMessage, sizeof szMessage, szFormat, nLength, nFacet);",
                 "  throw nexloS::CXmlException(0, szMessage);", "}", "", "}  // namespace", ""]
    for s in voc.simple_types:
        q_cls = s.cls + "::" + s.cls
        digits = s.facets.get("fractionDigits")
        for param in ("const nexloS::CString& text", "%s value" % s.native):
            arg = param.rpartition(" ")[2]
            init = "%s(%s)" % (s.base_class, arg)
            if digits is None:
                body += constructor(q_cls, [param], init)
            else:
                # The count of the decimal base fixes how many fraction digits are written.
                body += constructor(q_cls, [param], init, ["  m_nFractionDigits = %d;" % digits])
        for facet, op in LENGTH_FACETS + [("fractionDigits", "GetFractionDigits")]:
            if facet in s.facets:
                body += definition("int %s::%s" % (s.cls, op), [],
                                   ["  return %d;" % s.facets[facet]])
        if s.pattern is not None:
            body += definition("nexloS::CString %s::GetPattern" % s.cls, [],
                               ["  return %s;" % cpp_string(s.pattern)])
        if s.enumerated:
            body += definition("nexloS::CString %s::GetEnumerationValues" % s.cls, [],
                               ["  return nexloS::CString();"])
        checks = [c for c in LENGTH_CHECKS if c[0] in s.facets]
        lines = []
        if checks:
            lines.append("  const int nLength = static_cast<int>(nexloS::CString(*this).size());")
        for facet, op, message in checks:
            getter = dict(LENGTH_FACETS)[facet] + "()"
            lines += ["  if (nLength %s %s) {" % (op, getter)]
            lines += statement("    ", "ThrowValidationError",
                               ['"VALIDATION ERROR: %s %s"' % (s.cls, message), "nLength", getter])
            lines += ["  }"]
        body += definition("void %s::Validate" % s.cls, [], lines)
        body += [""]
    blocks = [["#include <cstdio>"] if checking else [],
              includes(["wagemill/runtime/xml_exception.h"]) if checking else []]
    return source_file(voc, "restricted_types.h", blocks, body[:-1])


def doc_class_name(voc):
    return "C%sDoc" % voc.root_element


def doc_header(voc):
    cls = doc_class_name(voc)
    body = wrap_comment(
        "The document class of %s: loads documents and saves a root built with %s's default"
        " constructor under the root element name and namespace set with SetRootElementName."
        % (voc.name, voc.root_type))
    body += class_head(cls, "nexloS::CDoc") + [" public:",
             "  // No root element name, namespace or schema location: the caller sets them.",
             "  %s();" % cls]
    body += pack("  ", cls + "(", ["const %s& rOther" % cls], ");")
    body += pack("  ", cls + "(", ["%s&& rOther" % cls], ");")
    body += pack("  ", "%s& operator=(" % cls, ["const %s& rOther" % cls], ");")
    body += pack("  ", "%s& operator=(" % cls, ["%s&& rOther" % cls], ");")
    body += ["  ~%s();" % cls, "", " protected:",
             "  // Does nothing: the vocabulary declares no namespace prefixes of its own.",
             "  void DeclareNamespaces(nexloS::CNode& rNode) override;", "};", ""]
    paths = ["wagemill/module/export.h", "wagemill/runtime/doc.h", "wagemill/runtime/node.h"]
    return header_file(voc, snake(voc.root_element) + "_doc.h", [], includes(paths), body)


def doc_source(voc):
    cls = doc_class_name(voc)
    body = ["%s::%s() = default;" % (cls, cls),
            "%s::%s(const %s& rOther) = default;" % (cls, cls, cls),
            "%s::%s(%s&& rOther) = default;" % (cls, cls, cls),
            "%s& %s::operator=(const %s& rOther) = default;" % (cls, cls, cls),
            "%s& %s::operator=(%s&& rOther) = default;" % (cls, cls, cls),
            "%s::~%s() = default;" % (cls, cls), ""]
    body += definition("void %s::DeclareNamespaces" % cls, ["nexloS::CNode&"], [])
    return source_file(voc, snake(voc.root_element) + "_doc.h", [], body)


def constants_header(voc):
    body = ["// The namespace of every element of the vocabulary.",
            "inline constexpr char kNamespaceURI[] = %s;" % cpp_string(voc.target_ns),
            "// The local name of the root element.",
            "inline constexpr char kRootElementName[] = %s;" % cpp_string(voc.root_element), ""]
    return header_file(voc, "constants.h", [], [], body)


def umbrella_header(voc, headers):
    overview = wrap_comment("Namespace %s, the %s vocabulary. %s" % (voc.cpp_ns, voc.name, voc.doc))
    if voc.complex_types:
        overview += ["//"] + wrap_comment(
            "Each complex type is a class CXType, a handle on one element of that type: copies"
            " share the element. For each child X the class has GetXMinCount, GetXMaxCount,"
            " GetXCount, HasX, AddX, InsertXAt, ReplaceXAt, GetXAt, GetX, RemoveXAt and RemoveX;"
            " none checks a value or a count. Children are found only in the vocabulary's"
            " namespace and without a prefix. Reading an absent child throws"
            " nexloS::CXmlException (\"Not found\", \"Index out of range\"), and so do the other"
            " accessors given an index that designates no child. AddX, InsertXAt and ReplaceXAt"
            " of a complex child move the content of the object passed in into the new child"
            " element and point the object at it. Objects made with the default constructor live"
            " in a shared document until they are attached or saved; use the library from one"
            " thread at a time.")
    g = guard(voc, voc.folder + ".h")
    return banner(voc) + ["//"] + overview + ["#ifndef " + g, "#define " + g, ""] + \
        includes(header_path(voc, h) for h in headers) + ["", "#endif  // " + g]


def cmake_lists(voc, headers, sources):
    lines = banner(voc, "#")
    lines += cmake_call("wagemill_public_headers(", headers)
    lines += cmake_call("target_sources(wagemill PRIVATE", sources)
    return lines


def cmake_call(head, words):
    one = head + ("" if head.endswith("(") else " ") + " ".join(words) + ")"
    if fits(one):
        return [one]
    lines, line = [], head
    for w in words:
        if line.endswith("("):
            line += w
        elif fits(line + " " + w):
            line += " " + w
        else:
            lines.append(line)
            line = "  " + w
    return lines + [line + ")"]


def generate(voc):
    """{file name: text} for the vocabulary's folder."""
    files = {}

    def put(name, lines):
        for line in lines:
            if not fits(line):
                raise SchemaError("generated line longer than %d columns in %s: %s"
                                  % (COLUMNS, name, line))
        files[name] = "\n".join(lines) + "\n"

    headers, sources = ["constants.h"], []
    put("constants.h", constants_header(voc))
    if voc.simple_types:
        put("restricted_types.h", restricted_header(voc))
        put("restricted_types.cpp", restricted_source(voc))
        headers.append("restricted_types.h")
        sources.append("restricted_types.cpp")
    for ctype in voc.complex_types:
        base = snake(ctype.name)
        put(base + ".h", complex_header(voc, ctype))
        put(base + ".cpp", complex_source(voc, ctype))
        headers.append(base + ".h")
        sources.append(base + ".cpp")
    if voc.root_type:
        base = snake(voc.root_element) + "_doc"
        put(base + ".h", doc_header(voc))
        put(base + ".cpp", doc_source(voc))
        headers.append(base + ".h")
        sources.append(base + ".cpp")
    if voc.folder + ".h" in files:
        raise SchemaError("a generated file is named like the umbrella header %s.h" % voc.folder)
    put(voc.folder + ".h", umbrella_header(voc, sorted(headers)))
    all_headers = sorted(headers + [voc.folder + ".h"])
    put("CMakeLists.txt", cmake_lists(voc, all_headers, sorted(sources)))
    return files


# ------------------------------------------------------------------------------------------
# Files


def is_generated(path):
    try:
        with open(path, "rb") as f:
            first = f.readline()
    except OSError:
        return False
    return first.startswith(b"// Generated by " + GENERATOR.encode()) or \
        first.startswith(b"# Generated by " + GENERATOR.encode())


def write_folder(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name not in files and os.path.isfile(path) and is_generated(path):
            os.remove(path)
    for name, text in sorted(files.items()):
        path = os.path.join(folder, name)
        data = text.encode("utf-8")
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except OSError:
            pass
        with open(path, "wb") as f:
            f.write(data)


def default_out(schema):
    schema_dir = os.path.dirname(os.path.abspath(schema))
    if schema_dir == os.path.join(REPO, "schemas"):
        return os.path.join(REPO, "src", "wagemill")
    return os.path.join(schema_dir, "wagemill")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("schemas", nargs="*", help="XSD files (default: schemas/*.xsd)")
    parser.add_argument("--out", help="folder that receives <folder>/ of each schema")
    args = parser.parse_args(argv)
    schemas = args.schemas
    if not schemas:
        schema_dir = os.path.join(REPO, "schemas")
        schemas = sorted(os.path.join(schema_dir, n) for n in os.listdir(schema_dir)
                         if n.endswith(".xsd"))
    try:
        for schema in schemas:
            voc = parse(schema)
            out = args.out or default_out(schema)
            write_folder(os.path.join(out, voc.folder), generate(voc))
    except (SchemaError, ET.ParseError, OSError) as e:
        print("wagemill_gen.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
